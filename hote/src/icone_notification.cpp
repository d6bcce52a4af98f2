#include "icone_notification.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "configuration/application.h"
#include "configuration/identite.h"
#include "fenetre.h"

namespace tavisen {

namespace {

constexpr std::string_view id_ouvrir = "ouvrir";
constexpr std::string_view id_verrouiller = "verrouiller";
constexpr std::string_view id_generer = "generer";
constexpr std::string_view id_quitter = "quitter";

constexpr std::string_view evenement_verrouiller = "tavisen://verrouiller";
constexpr std::string_view evenement_generateur = "tavisen://generateur";
constexpr std::string_view evenement_quitter = "tavisen://quitter";

// Long enough for a publish on the wire to be answered, short enough for a quit.
constexpr std::chrono::milliseconds delai_quitter{10000};

// The page may have a publish on the wire: ended with it, it could not tell whether the
// server applied it. It is told, and ends the process itself (the command `quitter`) once
// that is settled; the host ends it anyway after the delay. A page that cannot hear it (not
// loaded, another origin) leaves nothing to wait for. From then on nothing shows the window
// again (fenetre_principale_afficher): whatever the user began there would be cut off by the
// end. A second "Quitter", or the system's request meanwhile, changes nothing.
void quitter_apres_la_page(plateforme::Coquille& coquille) {
  if (coquille.fin_annoncee()) return;
  coquille.annoncer_fin();
  if (!coquille.emettre(evenement_quitter, nullptr)) {
    coquille.quitter(0);
    return;
  }
  if (plateforme::Fenetre* fenetre = fenetre_principale(coquille)) fenetre->masquer();
  coquille.plus_tard(delai_quitter, [&coquille] { coquille.quitter(0); });
}

plateforme::ImageRgba icone_par_defaut() {
  auto octets = configuration::icone_defaut_rgba();
  return plateforme::ImageRgba{16, 16, std::vector<std::uint8_t>(octets.begin(), octets.end())};
}

}  // namespace

plateforme::DescriptionIcone icone_creer() {
  plateforme::DescriptionIcone description;
  description.id = "principal";
  return description;
}

void infobulle_definir(plateforme::DescriptionIcone& description) {
  description.infobulle = std::string(identite::nom_produit);
}

Resultat<Rien> application_preparer(plateforme::Coquille& coquille) {
  const std::string texte_ouvrir = "Ouvrir " + std::string(identite::nom_produit);
  struct Article {
    std::string_view id;
    std::string_view texte;
  };
  const Article articles[] = {
      {id_ouvrir, texte_ouvrir},
      {id_verrouiller, "Verrouiller le coffre"},
      {id_generer, "Générer un mot de passe"},
  };

  std::vector<plateforme::ElementMenu> elements;
  for (const Article& article : articles) {
    auto element = coquille.menu_element_creer(article.id, article.texte, true, std::nullopt);
    if (!element) return echec(element.erreur());
    elements.push_back(std::move(element).valeur());
  }
  auto separateur = coquille.menu_separateur_creer();
  if (!separateur) return echec(separateur.erreur());
  elements.push_back(std::move(separateur).valeur());
  auto quitter = coquille.menu_element_creer(id_quitter, "Quitter", true, std::nullopt);
  if (!quitter) return echec(quitter.erreur());
  elements.push_back(std::move(quitter).valeur());

  auto menu = coquille.menu_creer(std::move(elements));
  if (!menu) return echec(menu.erreur());

  plateforme::DescriptionIcone description = icone_creer();
  description.image = icone_par_defaut();
  infobulle_definir(description);
  description.menu = std::move(menu).valeur();
  description.menu_au_clic_gauche = false;
  plateforme::Coquille* application = &coquille;
  description.sur_choix_menu = [application](std::string_view id) { sur_choix_menu(*application, id); };
  description.sur_evenement = [application](const plateforme::EvenementIcone& evenement) {
    sur_clic_icone(*application, evenement);
  };
  auto icone = coquille.icone_notification_creer(std::move(description));
  if (!icone) return echec(icone.erreur());

  if (plateforme::Fenetre* fenetre = fenetre_principale(coquille)) {
    fenetre->evenements_recevoir([application](plateforme::EvenementFenetre evenement) {
      return sur_evenement_fenetre(*application, evenement);
    });
  }
  // Ended by the system, the program would leave a pending copy to the desktop's clipboard
  // keeper and a publish on the wire unsettled: it ends as "Quitter" ends it.
  coquille.fin_demandee_recevoir([application] { quitter_apres_la_page(*application); });
  return Rien{};
}

void sur_choix_menu(plateforme::Coquille& coquille, std::string_view id) {
  if (id == id_ouvrir) {
    fenetre_principale_afficher(coquille);
  } else if (id == id_verrouiller) {
    coquille.emettre(evenement_verrouiller, nullptr);
    coquille.memoire_liberer();
  } else if (id == id_generer) {
    // The generator opens in a window that is shown; an ending program shows none.
    if (coquille.fin_annoncee()) return;
    fenetre_principale_afficher(coquille);
    coquille.emettre(evenement_generateur, nullptr);
  } else if (id == id_quitter) {
    quitter_apres_la_page(coquille);
  }
}

void sur_clic_icone(plateforme::Coquille& coquille, const plateforme::EvenementIcone& evenement) {
  using plateforme::BoutonSouris;
  using plateforme::EtatBouton;
  using plateforme::GenreEvenementIcone;
  if (evenement.genre != GenreEvenementIcone::clic || evenement.bouton != BoutonSouris::gauche ||
      evenement.etat != EtatBouton::relache) {
    return;
  }
  plateforme::Fenetre* fenetre = fenetre_principale(coquille);
  if (fenetre == nullptr) return;
  const std::optional<bool> visible = fenetre->est_visible();
  if (visible.value_or(false)) {
    fenetre_principale_masquer(coquille);
  } else {
    fenetre_principale_afficher(coquille);
  }
}

}  // namespace tavisen
