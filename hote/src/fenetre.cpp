#include "fenetre.h"

#include "configuration/identite.h"

namespace tavisen {

plateforme::Fenetre* fenetre_principale(plateforme::Coquille& coquille) {
  return coquille.fenetre(identite::libelle_fenetre);
}

void fenetre_principale_afficher(plateforme::Coquille& coquille) {
  // The menu, the icon, a second launch, the page's own command (its global shortcut): none
  // may bring the window back while the program ends, which `montrer` refuses.
  plateforme::Fenetre* fenetre = fenetre_principale(coquille);
  if (fenetre == nullptr || !coquille.montrer(*fenetre)) return;
  fenetre->restaurer_reduction();
  fenetre->donner_focus();
}

void fenetre_principale_masquer(plateforme::Coquille& coquille) {
  plateforme::Fenetre* fenetre = fenetre_principale(coquille);
  if (fenetre == nullptr) return;
  fenetre->masquer();
  // Told even when hiding failed: the page may lock for nothing, never stay open by mistake.
  coquille.emettre(evenement_fenetre_masquee, nullptr);
}

bool sur_evenement_fenetre(plateforme::Coquille& coquille, EvenementFenetre evenement) {
  if (evenement != EvenementFenetre::demande_fermeture) return false;
  fenetre_principale_masquer(coquille);
  return true;
}

void sur_seconde_instance(plateforme::Coquille& coquille, const std::vector<std::string>&,
                          const std::string&) {
  fenetre_principale_afficher(coquille);
}

}  // namespace tavisen
