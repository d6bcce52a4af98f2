/*
 * Helpers for the Windows backend's tests: byte and file helpers that throw std::runtime_error on
 * failure, a Wine check, and three guards tied to object lifetime. DossierTemporaire builds a
 * uniquely named folder under the temporary path, then clears every entry's attributes before
 * removing the tree, because rendre_lecture_seule can leave read-only files inside.
 * AppdataTemporaire reads APPDATA before overwriting or removing it and restores it in its
 * destructor. FichierTenu opens an existing file with a chosen share mask, and lire_tout rereads
 * it from the start on each call.
 */
#include "outils_windows.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tavisen::essais {

bool sous_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Only Wine's ntdll exports wine_get_version; a missing module also gives false.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::vector<std::uint8_t> octets(std::string_view texte) {
  // Copies each char as one byte, so UTF-8 text keeps its encoded bytes; an empty view gives an
  // empty vector.
  return std::vector<std::uint8_t>(texte.begin(), texte.end());
}

std::vector<std::uint8_t> contenu_fichier(const std::filesystem::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) throw std::runtime_error("fichier illisible : " + chemin.string());
  // The braces build the default end-of-stream iterator, so the whole file is read.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(flux), {});
}

void ecrire_fichier(const std::filesystem::path& chemin, std::string_view contenu) {
  std::ofstream flux(chemin, std::ios::binary | std::ios::trunc);
  flux.write(contenu.data(), static_cast<std::streamsize>(contenu.size()));
  // Checked after the write: a failed open leaves the stream failed, and write then does nothing,
  // so one test covers both failures.
  if (!flux) throw std::runtime_error("écriture impossible : " + chemin.string());
}

void rendre_lecture_seule(const std::filesystem::path& chemin) {
  // Replaces all attributes with READONLY only; DossierTemporaire's destructor resets them so
  // removal can succeed.
  if (!SetFileAttributesW(chemin.c_str(), FILE_ATTRIBUTE_READONLY)) {
    throw std::runtime_error("attribut impossible : " + chemin.string());
  }
}

DossierTemporaire::DossierTemporaire() {
  // Shared by all instances in the process: with the process id and tick count, two folders made
  // in the same tick still get distinct names.
  static std::atomic<unsigned> compteur{0};
  wchar_t base[MAX_PATH + 1];
  const DWORD longueur = GetTempPathW(MAX_PATH + 1, base);
  // Zero means failure; a value above MAX_PATH is the size the buffer would have needed, so the
  // path did not fit.
  if (longueur == 0 || longueur > MAX_PATH) throw std::runtime_error("GetTempPathW");
  // Gives names such as tavisen-essai-4242-0-123456789 (process, counter, ticks).
  chemin_ = std::filesystem::path(std::wstring(base, longueur)) /
            (L"tavisen-essai-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(compteur++) + L"-" + std::to_wstring(GetTickCount64()));
  std::filesystem::create_directories(chemin_);
}

DossierTemporaire::~DossierTemporaire() {
  std::error_code ignore;
  // Windows refuses to delete read-only files, so every entry is set back to normal first; errors
  // are swallowed because a destructor must not throw.
  for (auto it = std::filesystem::recursive_directory_iterator(chemin_, ignore);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignore)) {
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(chemin_, ignore);
}

namespace {

std::optional<std::wstring> lire_appdata() {
  // 32768 characters is the largest environment value Windows allows, so one call always fits.
  std::wstring valeur(32768, L'\0');
  // Both a missing variable and an empty one return 0; clearing the last error first lets the next
  // line tell them apart.
  SetLastError(ERROR_SUCCESS);
  const DWORD taille =
      GetEnvironmentVariableW(L"APPDATA", valeur.data(), static_cast<DWORD>(valeur.size()));
  if (taille == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  // On success the size excludes the terminator, so this trims the padding; an empty but set
  // variable gives an empty string, not nullopt.
  valeur.resize(taille);
  return valeur;
}

void poser_appdata(const std::optional<std::wstring>& valeur) {
  // A null value deletes the variable, so nullopt removes APPDATA instead of setting it empty.
  SetEnvironmentVariableW(L"APPDATA", valeur ? valeur->c_str() : nullptr);
}

}  // namespace

AppdataTemporaire::AppdataTemporaire(const std::optional<std::wstring>& valeur)
    : precedente_(lire_appdata()) {
  poser_appdata(valeur);
}

AppdataTemporaire::~AppdataTemporaire() { poser_appdata(precedente_); }

FichierTenu::FichierTenu(const std::filesystem::path& chemin, unsigned long partage) {
  HANDLE h = CreateFileW(chemin.c_str(), GENERIC_READ, partage, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // INVALID_HANDLE_VALUE is not null, so it is mapped to nullptr, which ouvert() and the
  // destructor test.
  handle_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
}

FichierTenu::~FichierTenu() {
  if (handle_) CloseHandle(handle_);
}

std::string FichierTenu::lire_tout() const {
  std::string contenu;
  if (!handle_) return contenu;
  // Rewinds so that each call reads the whole file, whatever earlier reads did.
  SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
  char morceau[4096];
  DWORD lus = 0;
  // Stops at end of file (zero bytes read) or on a read error; after an error, what was read so
  // far is returned.
  while (ReadFile(handle_, morceau, sizeof morceau, &lus, nullptr) && lus > 0) {
    contenu.append(morceau, lus);
  }
  return contenu;
}

}  // namespace tavisen::essais
