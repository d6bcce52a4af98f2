#include "plateforme/dossier_donnees.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "plateforme/erreur_systeme.h"
#include "plateforme/linux/appartenance.h"
#include "plateforme/linux/dossier_donnees_linux.h"
#include "plateforme/linux/xdg.h"

namespace tavisen::plateforme {

namespace {

using detail_linux::Descripteur;

// 0 or the errno of the failure.
int creer(const std::filesystem::path& dossier) {
  if (::mkdir(dossier.c_str(), 0700) == 0) {
    // mkdir's mode passes through the umask; the folder must be the user's alone whatever it is.
    // Through a descriptor, never the name: whoever can write the parent may have put a link
    // to one of the user's files there since.
    Descripteur fd(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valide()) return errno;
    return ::fchmod(fd.get(), 0700) == 0 ? 0 : errno;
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

Resultat<std::filesystem::path> dossier_prive(const std::filesystem::path& dossier) {
  auto ouvert = detail_linux::dossier_a_moi_ouvrir(dossier, true);
  if (!ouvert) return echec(ouvert.erreur());
  return std::move(ouvert).valeur().chemin;
}

namespace detail_linux {

namespace {

Echec echec_systeme(int erreur) { return echec(texte_erreur_systeme(erreur)); }

// The folder `dossier` and those above it as they really are (a link on the way would have each
// use by path go through folders that were never checked), opened from "/" down without
// following a link, each checked on its descriptor from the nearest one root owns (root's folders
// above it are root's to keep). The descriptor of `dossier`, with its real path.
Resultat<DossierAMoi> parents_surs(const std::filesystem::path& dossier) {
  std::error_code erreur_chemin;
  const std::filesystem::path reel = std::filesystem::canonical(dossier, erreur_chemin);
  if (erreur_chemin) return echec_systeme(erreur_chemin.value());
  std::vector<std::pair<std::filesystem::path, struct stat>> parents;
  DossierAMoi courant{Descripteur(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"};
  struct stat etat {};
  if (!courant.fd.valide() || ::fstat(courant.fd.get(), &etat) != 0) return echec(texte_derniere_erreur_systeme());
  parents.emplace_back(courant.chemin, etat);
  for (const std::filesystem::path& partie : reel.relative_path()) {
    courant.chemin /= partie;
    // O_PATH: a folder the user may only search (a home of 0711) is still checked.
    Descripteur suivant(::openat(courant.fd.get(), partie.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!suivant.valide()) return echec(texte_derniere_erreur_systeme());
    if (::fstat(suivant.get(), &etat) != 0) return echec(texte_derniere_erreur_systeme());
    // A link put there since the path was resolved.
    if (!S_ISDIR(etat.st_mode)) return echec(texte_refus(Appartenance::lien, courant.chemin, etat));
    parents.emplace_back(courant.chemin, etat);
    courant.fd = std::move(suivant);
  }
  std::size_t premier = parents.size() - 1;
  while (premier > 0 && parents[premier].second.st_uid != 0) --premier;
  for (std::size_t i = premier; i < parents.size(); ++i) {
    if (auto refus = refus_parent(parents[i].second, ::getuid(), parents[i].first)) return echec(*refus);
  }
  return courant;
}

}  // namespace

Resultat<DossierAMoi> dossier_a_moi_ouvrir(const std::filesystem::path& dossier, bool creer) {
  const std::filesystem::path chemin = normal(dossier);
  if (creer) {
    // Nothing is made in a place another user could have prepared: what exists is checked first.
    std::filesystem::path existant = chemin.parent_path();
    struct stat etat {};
    while (::lstat(existant.c_str(), &etat) != 0 && errno == ENOENT && existant.has_relative_path()) {
      existant = existant.parent_path();
    }
    if (auto surs = parents_surs(existant); !surs) return echec(surs.erreur());
    if (auto cree = dossier_creer(chemin); !cree) return echec(cree.erreur());
  } else {
    struct stat etat {};
    if (::lstat(chemin.parent_path().c_str(), &etat) != 0 && errno == ENOENT) return DossierAMoi{};
  }
  auto parents = parents_surs(chemin.parent_path());
  if (!parents) return echec(parents.erreur());
  const DossierAMoi tenant = std::move(parents).valeur();
  const std::filesystem::path nom = chemin.filename();
  std::filesystem::path ici = tenant.chemin / nom;
  struct stat etat {};
  Descripteur fd(::openat(tenant.fd.get(), nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valide()) {
    const int erreur = errno;
    if (erreur == ENOENT && !creer) return DossierAMoi{};
    // With O_DIRECTORY a link at the name is ENOTDIR rather than ELOOP.
    if ((erreur == ELOOP || erreur == ENOTDIR) && ::fstatat(tenant.fd.get(), nom.c_str(), &etat, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(etat.st_mode)) {
      return echec(texte_refus(Appartenance::lien, ici, etat));
    }
    return echec_systeme(erreur);
  }
  if (::fstat(fd.get(), &etat) != 0) return echec(texte_derniere_erreur_systeme());
  switch (const Appartenance quoi = appartenance(etat, S_IFDIR, ::getuid())) {
    case Appartenance::a_moi_ferme:
      break;
    case Appartenance::a_moi_ouvert:
      // The user's own, left open by an archive or a umask: whatever goes in from now on is
      // theirs alone. Through the descriptor, so that nothing put at the name meanwhile changes.
      if (::fchmod(fd.get(), etat.st_mode & 07700) != 0) return echec(texte_derniere_erreur_systeme());
      break;
    default:
      return echec(texte_refus(quoi, ici, etat));
  }
  return DossierAMoi{std::move(fd), std::move(ici)};
}

}  // namespace detail_linux

}  // namespace tavisen::plateforme
