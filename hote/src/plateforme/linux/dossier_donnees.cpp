#include "plateforme/dossier_donnees.h"

#include <sys/stat.h>

#include <cerrno>

#include "plateforme/erreur_systeme.h"
#include "plateforme/linux/xdg.h"

namespace tavisen::plateforme {

namespace {

// 0 or the errno of the failure.
int creer(const std::filesystem::path& dossier) {
  if (::mkdir(dossier.c_str(), 0700) == 0) {
    // mkdir's mode passes through the umask; the folder must be the user's alone whatever it is.
    return ::chmod(dossier.c_str(), 0700) == 0 ? 0 : errno;
  }
  const int erreur = errno;
  if (erreur == EEXIST) {
    struct stat etat {};
    return (::stat(dossier.c_str(), &etat) == 0 && S_ISDIR(etat.st_mode)) ? 0 : EEXIST;
  }
  if (erreur == ENOENT && dossier.has_relative_path() && dossier.parent_path() != dossier) {
    if (const int parent = creer(dossier.parent_path()); parent != 0) return parent;
    return creer(dossier);
  }
  return erreur;
}

}  // namespace

std::optional<std::filesystem::path> racine_donnees() { return detail_linux::donnees_xdg(); }

Resultat<Rien> dossier_creer(const std::filesystem::path& dossier) {
  std::filesystem::path normal = dossier.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
  if (const int erreur = creer(normal); erreur != 0) {
    return echec(texte_erreur_systeme(erreur));
  }
  return Rien{};
}

}  // namespace tavisen::plateforme
