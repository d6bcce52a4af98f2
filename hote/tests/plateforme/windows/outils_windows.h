#pragma once
// What the Windows backend's tests share: knowing whether Wine runs them, a scratch folder, a
// scratch APPDATA, and files held open the way another program would hold them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavisen::essais {

// Wine implements neither the POSIX-semantics rename and delete nor every check of DPAPI's
// header: the tests of those run on a real Windows only.
bool sous_wine();

std::vector<std::uint8_t> octets(std::string_view texte);
std::vector<std::uint8_t> contenu_fichier(const std::filesystem::path& chemin);
void ecrire_fichier(const std::filesystem::path& chemin, std::string_view contenu);
void rendre_lecture_seule(const std::filesystem::path& chemin);

// A fresh folder under the system's temporary folder, removed with all it holds (read-only
// files included) when it goes.
class DossierTemporaire {
 public:
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::filesystem::path chemin_;
};

// Sets APPDATA (or removes it, with nothing) for the life of the object, then puts the previous
// value back.
class AppdataTemporaire {
 public:
  explicit AppdataTemporaire(const std::optional<std::wstring>& valeur);
  ~AppdataTemporaire();
  AppdataTemporaire(const AppdataTemporaire&) = delete;
  AppdataTemporaire& operator=(const AppdataTemporaire&) = delete;

 private:
  std::optional<std::wstring> precedente_;
};

// A handle on a file, as another program holding it open would have: `partage` is the
// FILE_SHARE_* mask it lets others use.
class FichierTenu {
 public:
  FichierTenu(const std::filesystem::path& chemin, unsigned long partage);
  ~FichierTenu();
  FichierTenu(const FichierTenu&) = delete;
  FichierTenu& operator=(const FichierTenu&) = delete;
  bool ouvert() const { return handle_ != nullptr; }
  // Everything the handle reads from the start of the file.
  std::string lire_tout() const;

 private:
  void* handle_ = nullptr;
};

}  // namespace tavisen::essais
