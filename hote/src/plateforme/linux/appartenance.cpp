#include "plateforme/linux/appartenance.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "stockage/utf8.h"

namespace tavisen::plateforme::detail_linux {

namespace {

std::string texte_mode(mode_t mode) {
  char texte[8];
  std::snprintf(texte, sizeof texte, "%04o", static_cast<unsigned>(mode & 07777));
  return texte;
}

// Calls one of the reentrant account look-ups, growing its buffer while it says ERANGE; false
// when the entry is not found or cannot be read.
template <typename Entree, typename Appel>
bool chercher(Entree& entree, std::vector<char>& tampon, Appel appel) {
  Entree* trouve = nullptr;
  int erreur = 0;
  while ((erreur = appel(&entree, tampon.data(), tampon.size(), &trouve)) == ERANGE && tampon.size() < (1u << 20)) {
    tampon.resize(tampon.size() * 2);
  }
  return erreur == 0 && trouve != nullptr;
}

// Whether an account other than `uid` and root can act as a member of the group: it names it as
// its primary group or is listed among its members. A group that cannot be looked up counts, since
// who holds it cannot be told.
bool groupe_tient_autrui(gid_t gid, uid_t uid) {
  const auto autrui = [uid](uid_t compte) { return compte != uid && compte != 0; };
  group groupe{};
  std::vector<char> tampon_groupe(4096);
  if (!chercher(groupe, tampon_groupe, [gid](group* g, char* t, std::size_t n, group** r) {
        return ::getgrgid_r(gid, g, t, n, r);
      })) {
    return true;
  }
  std::vector<char> tampon(4096);
  for (char** membre = groupe.gr_mem; membre != nullptr && *membre != nullptr; ++membre) {
    passwd compte{};
    const char* nom = *membre;
    if (chercher(compte, tampon, [nom](passwd* p, char* t, std::size_t n, passwd** r) { return ::getpwnam_r(nom, p, t, n, r); }) &&
        autrui(compte.pw_uid)) {
      return true;
    }
  }
  bool tient = false;
  ::setpwent();
  passwd compte{};
  while (chercher(compte, tampon, [](passwd* p, char* t, std::size_t n, passwd** r) { return ::getpwent_r(p, t, n, r); })) {
    if (compte.pw_gid == gid && autrui(compte.pw_uid)) {
      tient = true;
      break;
    }
  }
  ::endpwent();
  return tient;
}

}  // namespace

Appartenance appartenance(const struct stat& etat, mode_t genre, uid_t uid) {
  if (S_ISLNK(etat.st_mode)) return Appartenance::lien;
  if ((etat.st_mode & S_IFMT) != genre) return Appartenance::autre_genre;
  if (etat.st_uid != uid) return Appartenance::a_autrui;
  return (etat.st_mode & 077) == 0 ? Appartenance::a_moi_ferme : Appartenance::a_moi_ouvert;
}

std::string texte_refus(Appartenance quoi, const std::filesystem::path& chemin, const struct stat& etat) {
  const std::string nom = sans_controle(chemin.string());
  switch (quoi) {
    case Appartenance::lien:
      return nom + " est un lien symbolique";
    case Appartenance::a_autrui:
      return nom + " appartient à un autre utilisateur (uid " + std::to_string(etat.st_uid) + ")";
    case Appartenance::a_moi_ouvert:
      return nom + " est ouvert au groupe ou aux autres (mode " + texte_mode(etat.st_mode) + ")";
    case Appartenance::autre_genre:
      return nom + " n'est pas un fichier ordinaire";
    case Appartenance::a_moi_ferme:
      break;
  }
  return nom;
}

std::optional<std::string> refus_parent(const struct stat& etat, uid_t uid, const std::filesystem::path& chemin) {
  if (etat.st_uid != uid && etat.st_uid != 0) return texte_refus(Appartenance::a_autrui, chemin, etat);
  // In a sticky folder only an entry's owner can rename or remove it, as in /tmp.
  if ((etat.st_mode & S_ISVTX) != 0) return std::nullopt;
  std::string par_qui;
  if ((etat.st_mode & S_IWOTH) != 0) {
    par_qui = "un autre utilisateur";
  } else if ((etat.st_mode & S_IWGRP) != 0 && groupe_tient_autrui(etat.st_gid, uid)) {
    par_qui = "un autre utilisateur du groupe " + std::to_string(etat.st_gid);
  } else {
    return std::nullopt;
  }
  return sans_controle(chemin.string()) + " peut être modifié par " + par_qui + " (propriétaire uid " +
         std::to_string(etat.st_uid) + ", mode " + texte_mode(etat.st_mode) + ")";
}

std::string sans_controle(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  std::size_t i = 0;
  while (i < texte.size()) {
    const auto c = static_cast<std::uint8_t>(texte[i]);
    const std::size_t longueur = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    const bool valide = longueur != 0 && i + longueur <= texte.size() && (longueur == 1 || utf8_valide(texte.substr(i, longueur)));
    // C0, DEL and C1 (U+0080 to U+009F, which terminals also read as escapes).
    const bool controle = c < 0x20 || c == 0x7F || (c == 0xC2 && valide && static_cast<std::uint8_t>(texte[i + 1]) < 0xA0);
    if (!valide || controle) {
      sortie.push_back('?');
      i += valide ? longueur : 1;
      continue;
    }
    sortie.append(texte.substr(i, longueur));
    i += longueur;
  }
  return sortie;
}

}  // namespace tavisen::plateforme::detail_linux
