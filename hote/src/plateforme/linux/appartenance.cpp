#include "plateforme/linux/appartenance.h"

#include <cstdio>

namespace tavisen::plateforme::detail_linux {

Appartenance appartenance(const struct stat& etat, mode_t genre, uid_t uid) {
  if (S_ISLNK(etat.st_mode)) return Appartenance::lien;
  if ((etat.st_mode & S_IFMT) != genre) return Appartenance::autre_genre;
  if (etat.st_uid != uid) return Appartenance::a_autrui;
  return (etat.st_mode & 077) == 0 ? Appartenance::a_moi_ferme : Appartenance::a_moi_ouvert;
}

std::string texte_refus(Appartenance quoi, const std::filesystem::path& chemin, const struct stat& etat) {
  const std::string nom = chemin.string();
  switch (quoi) {
    case Appartenance::lien:
      return nom + " est un lien symbolique";
    case Appartenance::a_autrui:
      return nom + " appartient à un autre utilisateur (uid " + std::to_string(etat.st_uid) + ")";
    case Appartenance::a_moi_ouvert: {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(etat.st_mode & 07777));
      return nom + " est ouvert au groupe ou aux autres (mode " + mode + ")";
    }
    case Appartenance::autre_genre:
      return nom + " n'est pas un fichier ordinaire";
    case Appartenance::a_moi_ferme:
      break;
  }
  return nom;
}

}  // namespace tavisen::plateforme::detail_linux
