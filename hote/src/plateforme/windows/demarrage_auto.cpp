#include "plateforme/demarrage_auto.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "plateforme/erreur_systeme.h"
#include "plateforme/windows/conversion.h"

namespace tavisen::plateforme {

namespace {

constexpr const wchar_t* cle_run = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* cle_approbation =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Explorer's own "enabled" mark: 02 00 00 00, then a zero time stamp.
constexpr std::array<BYTE, 12> approuve{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

struct FermetureCle {
  void operator()(HKEY cle) const { RegCloseKey(cle); }
};
using Cle = std::unique_ptr<std::remove_pointer_t<HKEY>, FermetureCle>;

Echec echec_code(LSTATUS code) { return echec(texte_erreur_systeme(static_cast<int>(code))); }

// The keys belong to the system and are opened, never created: a missing Run key means a
// profile we should not be writing into.
LSTATUS ouvrir(const wchar_t* chemin, REGSAM acces, Cle& cle) {
  HKEY brute = nullptr;
  const LSTATUS code = RegOpenKeyExW(HKEY_CURRENT_USER, chemin, 0, acces, &brute);
  if (code == ERROR_SUCCESS) cle.reset(brute);
  return code;
}

// The entry's name in UTF-16 and the Run key, opened with `acces`: the first step of all three
// operations, whose failure is theirs.
struct EntreeRun {
  std::wstring nom;
  Cle run;
};

Resultat<EntreeRun> ouvrir_run(std::string_view nom, REGSAM acces) {
  auto large = windows::vers_utf16(nom);
  if (!large) return echec_code(ERROR_NO_UNICODE_TRANSLATION);
  EntreeRun entree{std::move(*large), nullptr};
  if (const LSTATUS code = ouvrir(cle_run, acces, entree.run); code != ERROR_SUCCESS) {
    return echec_code(code);
  }
  return entree;
}

bool est_texte(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Whether the user's start-up list leaves the entry on: no value, a short one, or a zero time
// stamp in its last eight bytes. A value that exists but cannot be read is none of these: it
// counts as disabled.
bool approbation_permet(HKEY cle, const std::wstring& nom) {
  std::vector<BYTE> donnees(16);
  for (;;) {
    DWORD taille = static_cast<DWORD>(donnees.size());
    const LSTATUS code = RegQueryValueExW(cle, nom.c_str(), nullptr, nullptr, donnees.data(),
                                          &taille);
    if (code == ERROR_FILE_NOT_FOUND) return true;
    if (code == ERROR_MORE_DATA) {
      donnees.resize(std::max<std::size_t>(taille, donnees.size() * 2));
      continue;
    }
    if (code != ERROR_SUCCESS) return false;
    if (taille < 8) return true;
    return std::all_of(donnees.begin() + (taille - 8), donnees.begin() + taille,
                       [](BYTE octet) { return octet == 0; });
  }
}

}  // namespace

Resultat<std::filesystem::path> chemin_programme() {
  std::wstring chemin(MAX_PATH, L'\0');
  for (;;) {
    const DWORD taille =
        GetModuleFileNameW(nullptr, chemin.data(), static_cast<DWORD>(chemin.size()));
    if (taille == 0) return echec(texte_derniere_erreur_systeme());
    // A path that fills the buffer has been cut short.
    if (taille < chemin.size()) {
      chemin.resize(taille);
      return std::filesystem::path(chemin);
    }
    if (chemin.size() >= 32768) return echec_code(ERROR_INSUFFICIENT_BUFFER);
    chemin.resize(chemin.size() * 2);
  }
}

Resultat<Rien> demarrage_auto_activer(std::string_view nom,
                                      const std::filesystem::path& programme) {
  auto ouverte = ouvrir_run(nom, KEY_SET_VALUE);
  if (!ouverte) return echec(ouverte.erreur());
  const EntreeRun& entree = ouverte.valeur();
  // Quoted: unquoted, a path with spaces ("C:\Program Files\...") lets the system start
  // C:\Program.exe instead, if anyone put one there.
  const std::wstring commande = L"\"" + programme.native() + L"\"";
  const DWORD octets = static_cast<DWORD>((commande.size() + 1) * sizeof(wchar_t));
  if (const LSTATUS code =
          RegSetValueExW(entree.run.get(), entree.nom.c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(commande.c_str()), octets);
      code != ERROR_SUCCESS) {
    return echec_code(code);
  }
  Cle approbation;
  if (ouvrir(cle_approbation, KEY_SET_VALUE, approbation) != ERROR_SUCCESS) return Rien{};
  if (const LSTATUS code =
          RegSetValueExW(approbation.get(), entree.nom.c_str(), 0, REG_BINARY, approuve.data(),
                         static_cast<DWORD>(approuve.size()));
      code != ERROR_SUCCESS) {
    return echec_code(code);
  }
  return Rien{};
}

Resultat<Rien> demarrage_auto_desactiver(std::string_view nom) {
  auto ouverte = ouvrir_run(nom, KEY_SET_VALUE);
  if (!ouverte) return echec(ouverte.erreur());
  const EntreeRun& entree = ouverte.valeur();
  if (const LSTATUS code = RegDeleteValueW(entree.run.get(), entree.nom.c_str());
      code != ERROR_SUCCESS) {
    return echec_code(code);
  }
  return Rien{};
}

Resultat<bool> demarrage_auto_est_actif(std::string_view nom) {
  auto ouverte = ouvrir_run(nom, KEY_QUERY_VALUE);
  if (!ouverte) return echec(ouverte.erreur());
  const EntreeRun& entree = ouverte.valeur();
  DWORD type = REG_NONE;
  if (RegQueryValueExW(entree.run.get(), entree.nom.c_str(), nullptr, &type, nullptr, nullptr) !=
          ERROR_SUCCESS ||
      !est_texte(type)) {
    return false;
  }
  Cle approbation;
  if (ouvrir(cle_approbation, KEY_QUERY_VALUE, approbation) != ERROR_SUCCESS) return true;
  return approbation_permet(approbation.get(), entree.nom);
}

}  // namespace tavisen::plateforme
