#include "plateforme/dossier_donnees.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "plateforme/erreur_systeme.h"
#include "plateforme/linux/appartenance.h"
#include "plateforme/linux/dossier_donnees_linux.h"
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

// Without its trailing separator: "a/" would name what a link "a" points to.
std::filesystem::path normal(const std::filesystem::path& dossier) {
  std::filesystem::path chemin = dossier.lexically_normal();
  if (!chemin.has_filename() && chemin.has_parent_path()) chemin = chemin.parent_path();
  return chemin;
}

}  // namespace

std::optional<std::filesystem::path> racine_donnees() { return detail_linux::donnees_xdg(); }

Resultat<Rien> dossier_creer(const std::filesystem::path& dossier) {
  if (const int erreur = creer(normal(dossier)); erreur != 0) {
    return echec(texte_erreur_systeme(erreur));
  }
  return Rien{};
}

Resultat<Rien> dossier_prive(const std::filesystem::path& dossier) {
  auto ouvert = detail_linux::dossier_a_moi_ouvrir(dossier, true);
  if (!ouvert) return echec(ouvert.erreur());
  return Rien{};
}

namespace detail_linux {

Resultat<Descripteur> dossier_a_moi_ouvrir(const std::filesystem::path& dossier, bool creer) {
  const std::filesystem::path chemin = normal(dossier);
  if (creer) {
    if (auto cree = dossier_creer(chemin); !cree) return echec(cree.erreur());
  }
  Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat etat {};
  if (!fd.valide()) {
    const int erreur = errno;
    // With O_DIRECTORY a link at the name is ENOTDIR rather than ELOOP.
    if ((erreur == ELOOP || erreur == ENOTDIR) && ::lstat(chemin.c_str(), &etat) == 0 && S_ISLNK(etat.st_mode)) {
      return echec(texte_refus(Appartenance::lien, chemin, etat));
    }
    return echec(texte_erreur_systeme(erreur));
  }
  if (::fstat(fd.get(), &etat) != 0) return echec(texte_derniere_erreur_systeme());
  switch (const Appartenance quoi = appartenance(etat, S_IFDIR, ::getuid())) {
    case Appartenance::a_moi_ferme:
      return fd;
    case Appartenance::a_moi_ouvert:
      // The user's own, left open by an archive or a umask: whatever goes in from now on is
      // theirs alone. Through the descriptor, so that nothing put at the name meanwhile changes.
      if (::fchmod(fd.get(), etat.st_mode & 07700) != 0) return echec(texte_derniere_erreur_systeme());
      return fd;
    default:
      return echec(texte_refus(quoi, chemin, etat));
  }
}

}  // namespace detail_linux

}  // namespace tavisen::plateforme
