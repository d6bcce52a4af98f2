#include "stockage/stockage_local.h"

#include <cstdint>
#include <span>
#include <vector>

#include "configuration/identite.h"
#include "plateforme/dossier_donnees.h"
#include "plateforme/fichiers.h"
#include "plateforme/scellement.h"
#include "stockage/nom_local.h"
#include "stockage/utf8.h"

namespace tavisen {

namespace {

// Wipes the plaintext it holds when it goes, whichever way the read ends.
struct OctetsSecrets {
  std::vector<std::uint8_t> octets;
  ~OctetsSecrets() { plateforme::effacer_memoire(octets); }
};

}  // namespace

Resultat<std::filesystem::path> dossier_local() {
  const std::optional<std::filesystem::path> racine = plateforme::racine_donnees();
  if (!racine) return echec("APPDATA introuvable");
  auto dossier = plateforme::dossier_prive(*racine / std::string(identite::nom_produit));
  if (!dossier) return echec("dossier de données inaccessible : " + dossier.erreur());
  return dossier;
}

Resultat<std::filesystem::path> chemin_local(std::string_view nom) {
  if (!nom_local_valide(nom)) return echec("nom de fichier local invalide");
  auto dossier = dossier_local();
  if (!dossier) return echec(dossier.erreur());
  return dossier.valeur() / std::string(nom);
}

Resultat<std::optional<std::string>> fichier_local_lire(std::string_view nom) {
  auto chemin = chemin_local(nom);
  if (!chemin) return echec(chemin.erreur());

  // Only "not found" means absent: any other refusal of the query must not pass for an empty
  // store, or the page would start over on top of a file it could not see.
  auto presence = plateforme::fichier_presence(chemin.valeur());
  if (!presence) return echec("lecture impossible : " + presence.erreur());
  if (presence.valeur() == plateforme::Presence::absente) return std::optional<std::string>{};

  auto blob = plateforme::fichier_lire(chemin.valeur());
  if (!blob) return echec("lecture impossible : " + blob.erreur());

  auto ouvert = plateforme::desceller(blob.valeur(), entropie_scellement);
  if (!ouvert) {
    if (ouvert.erreur().empty()) return echec("données locales illisibles (autre compte ou poste)");
    return echec("données locales illisibles : " + ouvert.erreur());
  }
  OctetsSecrets clair{std::move(ouvert).valeur()};

  const std::string_view texte(reinterpret_cast<const char*>(clair.octets.data()),
                               clair.octets.size());
  if (!utf8_valide(texte)) return echec("contenu local corrompu");
  return std::optional<std::string>(std::string(texte));
}

Resultat<Rien> fichier_local_ecrire(std::string_view nom, std::string_view texte) {
  auto chemin = chemin_local(nom);
  if (!chemin) return echec(chemin.erreur());
  const std::filesystem::path temporaire = chemin.valeur().parent_path() / nom_temporaire(nom);

  const std::span<const std::uint8_t> clair(reinterpret_cast<const std::uint8_t*>(texte.data()),
                                            texte.size());
  auto blob = plateforme::sceller(clair, entropie_scellement);
  if (!blob) return echec("scellement impossible : " + blob.erreur());

  // The new bytes must be on the disk before they replace the old file: otherwise a crash right
  // after the rename can leave an empty file where the vault cache was.
  if (auto ecrit = plateforme::fichier_ecrire(temporaire, blob.valeur()); !ecrit) {
    return echec("écriture impossible : " + ecrit.erreur());
  }
  if (auto remplace = plateforme::fichier_remplacer(temporaire, chemin.valeur()); !remplace) {
    return echec("remplacement impossible : " + remplace.erreur());
  }
  if (auto synchro = plateforme::dossier_synchroniser(chemin.valeur().parent_path()); !synchro) {
    return echec("écriture impossible : " + synchro.erreur());
  }
  return Rien{};
}

Resultat<Rien> fichier_local_supprimer(std::string_view nom) {
  auto chemin = chemin_local(nom);
  if (!chemin) return echec(chemin.erreur());

  // Only "not found" means already deleted: a sign-out must not report success while the
  // session file, with its token, may still be on the disk.
  auto presence = plateforme::fichier_presence(chemin.valeur());
  if (!presence) return echec("suppression impossible : " + presence.erreur());
  if (presence.valeur() == plateforme::Presence::absente) return Rien{};

  if (auto supprime = plateforme::fichier_supprimer(chemin.valeur()); !supprime) {
    return echec("suppression impossible : " + supprime.erreur());
  }
  return Rien{};
}

Resultat<Rien> fichiers_locaux_effacer() {
  for (std::string_view nom : fichiers_page) {
    if (auto supprime = fichier_local_supprimer(nom); !supprime) return supprime;
  }
  return Rien{};
}

}  // namespace tavisen
