#include "plateforme/dossier_donnees.h"

#include <windows.h>

#include <string>

#include "plateforme/erreur_systeme.h"
#include "plateforme/windows/conversion.h"

namespace tavisen::plateforme {

namespace {

bool est_dossier(const std::filesystem::path& chemin) {
  const DWORD attributs = GetFileAttributesW(chemin.c_str());
  return attributs != INVALID_FILE_ATTRIBUTES && (attributs & FILE_ATTRIBUTE_DIRECTORY);
}

// Parents first, each only when missing. The answer is the Win32 code of the first failure.
DWORD creer_avec_parents(const std::filesystem::path& dossier) {
  if (est_dossier(dossier)) return ERROR_SUCCESS;
  if (CreateDirectoryW(dossier.c_str(), nullptr)) return ERROR_SUCCESS;
  DWORD code = GetLastError();
  if (code == ERROR_PATH_NOT_FOUND) {
    const auto parent = dossier.parent_path();
    if (parent.empty() || parent == dossier) return code;
    if (const DWORD du_parent = creer_avec_parents(parent); du_parent != ERROR_SUCCESS) {
      return du_parent;
    }
    if (CreateDirectoryW(dossier.c_str(), nullptr)) return ERROR_SUCCESS;
    code = GetLastError();
  }
  // Created meanwhile by someone else: fine. A file of that name: the system's "already exists".
  if (code == ERROR_ALREADY_EXISTS && est_dossier(dossier)) return ERROR_SUCCESS;
  return code;
}

}  // namespace

std::optional<std::filesystem::path> racine_donnees() {
  std::wstring valeur(MAX_PATH, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD taille =
        GetEnvironmentVariableW(L"APPDATA", valeur.data(), static_cast<DWORD>(valeur.size()));
    // An empty APPDATA would put the data folder in whatever the current folder is.
    if (taille == 0) return std::nullopt;
    if (taille < valeur.size()) {
      valeur.resize(taille);
      break;
    }
    valeur.resize(taille);
  }
  // A lone surrogate cannot be a Unicode path; such a value is treated as no value at all.
  if (!windows::vers_utf8(valeur)) return std::nullopt;
  return std::filesystem::path(valeur);
}

Resultat<Rien> dossier_creer(const std::filesystem::path& dossier) {
  if (const DWORD code = creer_avec_parents(dossier); code != ERROR_SUCCESS) {
    return echec(texte_erreur_systeme(static_cast<int>(code)));
  }
  return Rien{};
}

Resultat<std::filesystem::path> dossier_prive(const std::filesystem::path& dossier) {
  if (auto cree = dossier_creer(dossier); !cree) return echec(cree.erreur());
  return dossier;
}

}  // namespace tavisen::plateforme
