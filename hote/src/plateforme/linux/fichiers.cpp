#include "plateforme/fichiers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "plateforme/erreur_systeme.h"
#include "plateforme/linux/appartenance.h"
#include "plateforme/linux/descripteur.h"

namespace tavisen::plateforme {

namespace {

using detail_linux::Descripteur;

Echec echec_errno() { return echec(texte_derniere_erreur_systeme()); }

}  // namespace

Resultat<Presence> fichier_presence(const std::filesystem::path& chemin) {
  struct stat etat {};
  if (::stat(chemin.c_str(), &etat) == 0) return Presence::presente;
  if (errno == ENOENT) return Presence::absente;
  return echec_errno();
}

Resultat<std::vector<std::uint8_t>> fichier_lire(const std::filesystem::path& chemin) {
  // Whatever stands at the name is only opened, never followed nor waited on: a FIFO would
  // block the main thread for good, a link to /dev/zero would fill the memory.
  Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valide()) return echec_errno();
  struct stat etat {};
  if (::fstat(fd.get(), &etat) != 0) return echec_errno();
  if (!S_ISREG(etat.st_mode)) return echec(texte_erreur_systeme(S_ISDIR(etat.st_mode) ? EISDIR : EINVAL));
  // Only the user's own can have been sealed by them: another user's file at the name was put
  // there, an older blob of the user's maybe, and must not be taken for the current one.
  if (etat.st_uid != ::getuid()) {
    return echec(detail_linux::texte_refus(detail_linux::Appartenance::a_autrui, chemin, etat));
  }
  if (static_cast<std::uint64_t>(etat.st_size) > taille_fichier_max) return echec(texte_erreur_systeme(EFBIG));
  // No more than the size it had when opened, even if something writes on behind it.
  std::vector<std::uint8_t> octets(static_cast<std::size_t>(etat.st_size));
  std::size_t total = 0;
  while (total < octets.size()) {
    const ssize_t lu = ::read(fd.get(), octets.data() + total, octets.size() - total);
    if (lu < 0) {
      if (errno == EINTR) continue;
      return echec_errno();
    }
    if (lu == 0) break;
    total += static_cast<std::size_t>(lu);
  }
  octets.resize(total);
  if (const int erreur = fd.fermer(); erreur != 0) return echec(texte_erreur_systeme(erreur));
  return octets;
}

Resultat<Rien> fichier_ecrire(const std::filesystem::path& chemin,
                              std::span<const std::uint8_t> octets) {
  if (octets.size() > taille_fichier_max) return echec(texte_erreur_systeme(EFBIG));
  // A leftover, or a link planted at the name, goes first; the file is then made anew, so
  // nothing outside the folder is ever written or chmod-ed through it.
  if (::unlink(chemin.c_str()) != 0 && errno != ENOENT) return echec_errno();
  Descripteur fd(::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valide()) return echec_errno();
  // The umask may have narrowed the mode further, never widened it: the file is the user's alone.
  if (::fchmod(fd.get(), 0600) != 0) return echec_errno();
  if (const int erreur = detail_linux::ecrire_tout(fd.get(), octets); erreur != 0) {
    return echec(texte_erreur_systeme(erreur));
  }
  if (::fsync(fd.get()) != 0) return echec_errno();
  if (const int erreur = fd.fermer(); erreur != 0) return echec(texte_erreur_systeme(erreur));
  return Rien{};
}

Resultat<Rien> fichier_remplacer(const std::filesystem::path& source,
                                 const std::filesystem::path& cible) {
  if (::rename(source.c_str(), cible.c_str()) != 0) return echec_errno();
  return Rien{};
}

Resultat<Rien> dossier_synchroniser(const std::filesystem::path& dossier) {
  Descripteur fd(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valide()) return echec_errno();
  // Some file systems cannot flush a folder and say so with EINVAL; there is nothing more to do.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return echec_errno();
  if (const int erreur = fd.fermer(); erreur != 0) return echec(texte_erreur_systeme(erreur));
  return Rien{};
}

Resultat<Rien> fichier_supprimer(const std::filesystem::path& chemin) {
  if (::unlink(chemin.c_str()) != 0) return echec_errno();
  return Rien{};
}

}  // namespace tavisen::plateforme
