#include "plateforme/fichiers.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "plateforme/erreur_systeme.h"

namespace tavisen::plateforme {

namespace {

// MinGW-w64 10 leaves these out of its headers; the values are Windows' documented ones
// (FILE_INFO_BY_HANDLE_CLASS and the flags of FILE_RENAME_INFO / FILE_DISPOSITION_INFO_EX).
// Systems older than Windows 10 answer the two classes as not supported.
constexpr auto classe_suppression_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto classe_renommage_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD renommage_remplacer = 0x1;     // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD renommage_posix = 0x2;         // FILE_RENAME_FLAG_POSIX_SEMANTICS
constexpr DWORD suppression_supprimer = 0x1;   // FILE_DISPOSITION_FLAG_DELETE
constexpr DWORD suppression_posix = 0x2;       // FILE_DISPOSITION_FLAG_POSIX_SEMANTICS
constexpr DWORD suppression_lecture_seule = 0x10;  // ..._IGNORE_READONLY_ATTRIBUTE

struct FermetureHandle {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, FermetureHandle>;

Handle ouvrir(const std::filesystem::path& chemin, DWORD acces, DWORD partage, DWORD creation,
              DWORD options) {
  HANDLE h = CreateFileW(chemin.c_str(), acces, partage, nullptr, creation, options, nullptr);
  return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

Echec echec_code(DWORD code) { return echec(texte_erreur_systeme(static_cast<int>(code))); }

Echec echec_dernier() { return echec(texte_derniere_erreur_systeme()); }

// FILE_DISPOSITION_INFO_EX, absent from MinGW-w64 10 as well.
struct InfoSuppressionEx {
  DWORD Flags;
};

// A replacing rename with POSIX semantics: the target's name is taken over even while another
// program holds the target open with delete sharing, which the classic move refuses. Answers
// the Win32 code of its failure, or ERROR_SUCCESS.
DWORD renommer_posix(const std::filesystem::path& source, const std::filesystem::path& cible) {
  Handle h = ouvrir(source, DELETE | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h) return GetLastError();
  const std::wstring& nom = cible.native();
  const std::size_t octets_nom = nom.size() * sizeof(wchar_t);
  if (octets_nom > MAXDWORD - sizeof(FILE_RENAME_INFO)) return ERROR_FILENAME_EXCED_RANGE;
  // FILE_RENAME_INFO ends in a one-character array: the name and its terminator follow it.
  const std::size_t taille = sizeof(FILE_RENAME_INFO) + octets_nom;
  auto tampon = std::make_unique<std::uint64_t[]>(taille / sizeof(std::uint64_t) + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(tampon.get());
  // The Flags member shares its place with ReplaceIfExists; MinGW only declares the latter.
  const DWORD drapeaux = renommage_remplacer | renommage_posix;
  std::memcpy(info, &drapeaux, sizeof drapeaux);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(octets_nom);
  std::memcpy(info->FileName, nom.c_str(), octets_nom + sizeof(wchar_t));
  if (!SetFileInformationByHandle(h.get(), classe_renommage_ex, info,
                                  static_cast<DWORD>(taille))) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

// A delete with POSIX semantics (the name goes at once, even while others hold the file open
// with delete sharing) that also ignores the read-only attribute.
DWORD supprimer_posix(const std::filesystem::path& chemin) {
  Handle h = ouvrir(chemin, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h) return GetLastError();
  InfoSuppressionEx info{};
  info.Flags = suppression_supprimer | suppression_posix | suppression_lecture_seule;
  if (!SetFileInformationByHandle(h.get(), classe_suppression_ex, &info, sizeof info)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

}  // namespace

Resultat<Presence> fichier_presence(const std::filesystem::path& chemin) {
  WIN32_FILE_ATTRIBUTE_DATA donnees;
  if (GetFileAttributesExW(chemin.c_str(), GetFileExInfoStandard, &donnees)) {
    return Presence::presente;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Presence::absente;
  return echec_code(code);
}

Resultat<std::vector<std::uint8_t>> fichier_lire(const std::filesystem::path& chemin) {
  Handle h = ouvrir(chemin, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
  if (!h) return echec_dernier();
  std::vector<std::uint8_t> contenu;
  LARGE_INTEGER taille{};
  if (GetFileSizeEx(h.get(), &taille) && taille.QuadPart > 0) {
    if (static_cast<std::uint64_t>(taille.QuadPart) > taille_fichier_max) return echec_code(ERROR_FILE_TOO_LARGE);
    contenu.reserve(static_cast<std::size_t>(taille.QuadPart));
  }
  // Read to the end rather than trusting the size: the file may change meanwhile.
  std::vector<std::uint8_t> morceau(64 * 1024);
  for (;;) {
    DWORD lus = 0;
    if (!ReadFile(h.get(), morceau.data(), static_cast<DWORD>(morceau.size()), &lus, nullptr)) {
      return echec_dernier();
    }
    if (lus == 0) break;
    if (contenu.size() + lus > taille_fichier_max) return echec_code(ERROR_FILE_TOO_LARGE);
    contenu.insert(contenu.end(), morceau.begin(), morceau.begin() + lus);
  }
  return contenu;
}

Resultat<Rien> fichier_ecrire(const std::filesystem::path& chemin,
                              std::span<const std::uint8_t> octets) {
  if (octets.size() > taille_fichier_max) return echec_code(ERROR_FILE_TOO_LARGE);
  // No sharing while it is written: nobody reads half a blob.
  Handle h = ouvrir(chemin, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (!h) return echec_dernier();
  std::size_t ecrits = 0;
  while (ecrits < octets.size()) {
    const DWORD morceau =
        static_cast<DWORD>(std::min<std::size_t>(octets.size() - ecrits, 1u << 30));
    DWORD fait = 0;
    if (!WriteFile(h.get(), octets.data() + ecrits, morceau, &fait, nullptr)) {
      return echec_dernier();
    }
    if (fait == 0) return echec_code(ERROR_WRITE_FAULT);
    ecrits += fait;
  }
  if (!FlushFileBuffers(h.get())) return echec_dernier();
  if (!CloseHandle(h.release())) return echec_dernier();
  return Rien{};
}

Resultat<Rien> fichier_remplacer(const std::filesystem::path& source,
                                 const std::filesystem::path& cible) {
  if (MoveFileExW(source.c_str(), cible.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Rien{};
  }
  const DWORD premier = GetLastError();
  if (premier != ERROR_ACCESS_DENIED) return echec_code(premier);
  const DWORD second = renommer_posix(source, cible);
  if (second == ERROR_SUCCESS) return Rien{};
  // Where the retry cannot be made (older systems and Wine answer the Ex class with invalid
  // parameter, not supported or invalid function) or fails, the first refusal stands; only a
  // non-empty folder in the target's place says more than it.
  return echec_code(second == ERROR_DIR_NOT_EMPTY ? second : premier);
}

Resultat<Rien> dossier_synchroniser(const std::filesystem::path&) {
  // MOVEFILE_WRITE_THROUGH has already made the move durable.
  return Rien{};
}

Resultat<Rien> fichier_supprimer(const std::filesystem::path& chemin) {
  if (DeleteFileW(chemin.c_str())) return Rien{};
  const DWORD premier = GetLastError();
  if (premier != ERROR_ACCESS_DENIED) return echec_code(premier);
  if (supprimer_posix(chemin) == ERROR_SUCCESS) return Rien{};
  // Whatever kept the retry from working, the user is better served by the first refusal.
  return echec_code(premier);
}

}  // namespace tavisen::plateforme
