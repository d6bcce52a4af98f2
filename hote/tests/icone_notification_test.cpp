/*
 * Drives the host's notification icon, menu, window and end-of-program handlers against
 * `CoquilleEssai`, comparing its journal of shell calls with the expected sequence.
 * `application_preparer` asks the shell for each menu item, the menu and then the icon, and only
 * after all of these succeed does it hand over the icon, window and end handlers. The free
 * functions (`sur_choix_menu`, `sur_clic_icone`, `sur_evenement_fenetre`, `sur_seconde_instance`)
 * are also called directly on a fresh shell. Every `FenetreEssai` operation returns false, so the
 * expected journals show the host carrying on after each failed window call. Once quitting has
 * begun on a shell, later requests to show the window are dropped.
 */
#include "icone_notification.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "commandes/commandes.h"
#include "configuration/application.h"
#include "coquille_essai.h"
#include "fenetre.h"

namespace tavisen {
namespace {

using essais::CoquilleEssai;
using plateforme::BoutonSouris;
using plateforme::EtatBouton;
using plateforme::EvenementFenetre;
using plateforme::EvenementIcone;
using plateforme::GenreEvenementIcone;
using Lignes = std::vector<std::string>;

// Showing takes these three calls in this order. Each one fails in the test window, yet all three
// are still journaled.
const Lignes afficher = {"fenetre:afficher", "fenetre:restaurer_reduction", "fenetre:donner_focus"};
// The host hides on its own, and the page hears of it (it may lock).
const Lignes masquer = {"fenetre:masquer", "emettre:tavisen://fenetre-masquee:null"};

// a is taken by value, so the shared lists above are never changed.
Lignes puis(Lignes a, const Lignes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Items come in menu order with the separator in place, then the menu, then the icon last, since
// the icon description carries the menu.
TEST(Preparation, ConstruitLeMenuEtLIconeDansLOrdre) {
  CoquilleEssai coquille;
  ASSERT_TRUE(application_preparer(coquille));
  EXPECT_EQ(coquille.journal.lignes,
            (Lignes{"menu_element:ouvrir", "menu_element:verrouiller", "menu_element:generer", "menu_separateur",
                    "menu_element:quitter", "menu", "icone"}));

  ASSERT_TRUE(coquille.icone);
  const plateforme::DescriptionIcone& icone = *coquille.icone;
  EXPECT_EQ(icone.id, "principal");
  EXPECT_EQ(icone.infobulle, "Tavisen");
  // Left clicks toggle the window, as the Icone tests show, rather than opening the menu.
  EXPECT_FALSE(icone.menu_au_clic_gauche);
  ASSERT_TRUE(icone.image);
  EXPECT_EQ(icone.image->largeur, 16);
  EXPECT_EQ(icone.image->hauteur, 16);
  const auto attendue = configuration::icone_defaut_rgba();
  // The default image is 16 × 16 RGBA, which is 16 × 16 × 4 = 1024 bytes.
  ASSERT_EQ(icone.image->pixels.size(), 1024u);
  EXPECT_TRUE(std::equal(attendue.begin(), attendue.end(), icone.image->pixels.begin()));

  ASSERT_TRUE(icone.menu);
  struct Attendu {
    const char* id;
    const char* texte;
    bool separateur;
  };
  const Attendu attendus[] = {{"ouvrir", "Ouvrir Tavisen", false},
                              {"verrouiller", "Verrouiller le coffre", false},
                              {"generer", "Générer un mot de passe", false},
                              {"", "", true},
                              {"quitter", "Quitter", false}};
  ASSERT_EQ(icone.menu->elements.size(), std::size(attendus));
  for (std::size_t i = 0; i < std::size(attendus); ++i) {
    const plateforme::ElementMenu& element = icone.menu->elements[i];
    EXPECT_EQ(element.id, attendus[i].id) << i;
    EXPECT_EQ(element.texte, attendus[i].texte) << i;
    EXPECT_EQ(element.separateur, attendus[i].separateur) << i;
    // Every entry, the separator included, is active and has no accelerator.
    EXPECT_TRUE(element.actif) << i;
    EXPECT_FALSE(element.accelerateur) << i;
  }
}

// The shell holds only the handlers; each must lead to the host's own.
TEST(Preparation, LesGestionnairesRemisALaCoquilleSontCeuxDeLHote) {
  CoquilleEssai coquille;
  ASSERT_TRUE(application_preparer(coquille));
  coquille.journal.lignes.clear();

  // The window starts with visible == false, so this release shows it and yields the three
  // afficher lines.
  coquille.icone->sur_evenement(EvenementIcone{GenreEvenementIcone::clic, BoutonSouris::gauche, EtatBouton::relache});
  ASSERT_TRUE(coquille.principale->gestionnaire);
  EXPECT_TRUE(coquille.principale->gestionnaire(EvenementFenetre::demande_fermeture));
  EXPECT_FALSE(coquille.principale->gestionnaire(EvenementFenetre::autre));
  // Last: once it is chosen, nothing shows the window again.
  coquille.icone->sur_choix_menu("quitter");
  // page_ecoute is false, so quitting emits and then quits with status 0 at once, without a delay.
  EXPECT_EQ(coquille.journal.lignes, puis(puis(afficher, masquer), {"emettre:tavisen://quitter:null", "quitter:0"}));
}

// Each step is made to fail in turn, on a new shell each time.
TEST(Preparation, LaPremiereEtapeEnEchecArreteTout) {
  const char* etapes[] = {"menu_element:ouvrir",   "menu_element:verrouiller", "menu_element:generer",
                          "menu_separateur",       "menu_element:quitter",     "menu",
                          "icone"};
  for (const char* etape : etapes) {
    CoquilleEssai coquille;
    coquille.echec_a = etape;
    const auto resultat = application_preparer(coquille);
    ASSERT_FALSE(resultat) << etape;
    EXPECT_FALSE(resultat.erreur().empty()) << etape;
    // A failure stops preparation at that step: nothing is created after it, no icon is stored and
    // no window handler is installed.
    EXPECT_EQ(coquille.journal.lignes.back(), etape) << "rien n'est créé après l'échec";
    EXPECT_FALSE(coquille.icone) << etape;
    EXPECT_FALSE(coquille.principale->gestionnaire) << "la fermeture n'est pas détournée";
  }
}

// The icon does not depend on the window; preparing without it still succeeds.
TEST(Preparation, SansFenetrePrincipaleLIconeSuffit) {
  CoquilleEssai coquille;
  coquille.principale.reset();
  EXPECT_TRUE(application_preparer(coquille));
  EXPECT_TRUE(coquille.icone);
}

TEST(Menu, ChaqueIdentifiantALEffetDuMenu) {
  const std::pair<const char*, Lignes> cas[] = {
      {"ouvrir", afficher},
      {"verrouiller", {"emettre:tavisen://verrouiller:null", "memoire_liberer"}},
      {"generer", puis(afficher, {"emettre:tavisen://generateur:null"})},
      // No page hears it: nothing to wait for.
      {"quitter", {"emettre:tavisen://quitter:null", "quitter:0"}},
      // Compared whole and byte for byte.
      {"Ouvrir", {}},
      {"quitter ", {}},
      {"quitte", {}},
      {"", {}},
      {"principal", {}},
  };
  // A new shell for each id keeps a quit from one case out of the next.
  for (const auto& [id, attendu] : cas) {
    CoquilleEssai coquille;
    sur_choix_menu(coquille, id);
    EXPECT_EQ(coquille.journal.lignes, attendu) << '"' << id << '"';
  }
}

// A page that hears it ends the process itself once its publish is settled; the host waits
// for it, within a bound.
TEST(Menu, QuitterLaisseLaPageFinirPuisQuitteDeLuiMeme) {
  CoquilleEssai coquille;
  coquille.page_ecoute = true;
  sur_choix_menu(coquille, "quitter");
  // With a listening page, the host hides the window and waits 10000 ms instead of quitting.
  // Running that delayed action quits with status 0.
  EXPECT_EQ(coquille.journal.lignes, (Lignes{"emettre:tavisen://quitter:null", "fenetre:masquer", "plus_tard:10000"}));
  ASSERT_EQ(coquille.plus_tard_demandes.size(), 1u);
  coquille.plus_tard_demandes.front()();
  EXPECT_EQ(coquille.journal.lignes.back(), "quitter:0");
}

// Once "Quitter" is chosen the window stays hidden until the end: shown again, it would let
// the user start an edit that the end then cuts off.
TEST(Menu, ApresQuitterRienNeRemontreLaFenetre) {
  CoquilleEssai coquille;
  coquille.page_ecoute = true;
  sur_choix_menu(coquille, "quitter");
  coquille.journal.lignes.clear();
  sur_choix_menu(coquille, "ouvrir");
  sur_choix_menu(coquille, "generer");
  sur_clic_icone(coquille, EvenementIcone{GenreEvenementIcone::clic, BoutonSouris::gauche, EtatBouton::relache});
  // Every path that would show the window is tried after quitting, including a second instance and
  // the fenetre_afficher command.
  sur_seconde_instance(coquille, {}, "/");
  ASSERT_TRUE(commande_traiter(coquille, "fenetre_afficher", nlohmann::json::object()));
  sur_choix_menu(coquille, "quitter");
  // Nothing is journaled, not even for the second "quitter", which neither emits again nor
  // schedules a second delay.
  EXPECT_EQ(coquille.journal.lignes, Lignes{});
  // The lock still reaches the page; the delay, once run out, ends the program.
  sur_choix_menu(coquille, "verrouiller");
  // Still the single delay from the first "quitter".
  ASSERT_EQ(coquille.plus_tard_demandes.size(), 1u);
  coquille.plus_tard_demandes.front()();
  EXPECT_EQ(coquille.journal.lignes, (Lignes{"emettre:tavisen://verrouiller:null", "memoire_liberer", "quitter:0"}));
}

// The system's request to end (a signal, a session's end) takes the menu's "Quitter" as it
// stands: the page told, the window hidden, the same bound. Once either has begun the end,
// neither adds anything.
TEST(Fin, LaFinDemandeeParLeSystemeEstCelleDeQuitter) {
  // Each case is tried in both orders. Calling fin_demandee twice shows that a repeated end
  // request adds nothing.
  const std::pair<bool, Lignes> cas[] = {
      {true, {"emettre:tavisen://quitter:null", "fenetre:masquer", "plus_tard:10000"}},
      {false, {"emettre:tavisen://quitter:null", "quitter:0"}},
  };
  for (const auto& [page_ecoute, attendu] : cas) {
    for (const bool par_le_systeme_d_abord : {true, false}) {
      CoquilleEssai coquille;
      coquille.page_ecoute = page_ecoute;
      ASSERT_TRUE(application_preparer(coquille));
      coquille.journal.lignes.clear();
      ASSERT_TRUE(coquille.fin_demandee);
      if (par_le_systeme_d_abord) {
        coquille.fin_demandee();
        coquille.fin_demandee();
        coquille.icone->sur_choix_menu("quitter");
      } else {
        coquille.icone->sur_choix_menu("quitter");
        coquille.fin_demandee();
      }
      EXPECT_EQ(coquille.journal.lignes, attendu) << page_ecoute << par_le_systeme_d_abord;
      // A delay exists only when a page listens; otherwise the quit is immediate.
      ASSERT_EQ(coquille.plus_tard_demandes.size(), page_ecoute ? 1u : 0u);
      if (page_ecoute) {
        coquille.plus_tard_demandes.front()();
        EXPECT_EQ(coquille.journal.lignes.back(), "quitter:0");
      }
    }
  }
}

TEST(Menu, SansFenetreLesEvenementsPartentQuandMeme) {
  CoquilleEssai coquille;
  coquille.principale.reset();
  sur_choix_menu(coquille, "generer");
  sur_choix_menu(coquille, "ouvrir");
  EXPECT_EQ(coquille.journal.lignes, (Lignes{"emettre:tavisen://generateur:null"}));
}

TEST(Icone, SeulLeRelachementDUnClicGaucheBasculeLaFenetre) {
  const EvenementIcone clic_gauche{GenreEvenementIcone::clic, BoutonSouris::gauche, EtatBouton::relache};
  struct Cas {
    EvenementIcone evenement;
    std::optional<bool> visible;
    Lignes attendu;
  };
  // Only a left-button release of type clic toggles. An unknown visibility (nullopt) shows the
  // window rather than hiding it.
  const Cas cas[] = {
      {clic_gauche, false, afficher},
      {clic_gauche, true, masquer},
      // The question failed: showing is what the user wants more likely.
      {clic_gauche, std::nullopt, afficher},
      {{GenreEvenementIcone::clic, BoutonSouris::gauche, EtatBouton::enfonce}, false, {}},
      {{GenreEvenementIcone::clic, BoutonSouris::droit, EtatBouton::relache}, false, {}},
      {{GenreEvenementIcone::clic, BoutonSouris::milieu, EtatBouton::relache}, true, {}},
      {{GenreEvenementIcone::double_clic, BoutonSouris::gauche, EtatBouton::relache}, false, {}},
      {{GenreEvenementIcone::entree, BoutonSouris::gauche, EtatBouton::relache}, false, {}},
      {{GenreEvenementIcone::deplacement, BoutonSouris::gauche, EtatBouton::relache}, true, {}},
      {{GenreEvenementIcone::sortie, BoutonSouris::gauche, EtatBouton::relache}, false, {}},
  };
  for (std::size_t i = 0; i < std::size(cas); ++i) {
    CoquilleEssai coquille;
    // The visibility set here picks the direction of the toggle for this case.
    coquille.principale->visible = cas[i].visible;
    sur_clic_icone(coquille, cas[i].evenement);
    EXPECT_EQ(coquille.journal.lignes, cas[i].attendu) << "cas " << i;
  }
}

TEST(Icone, SansFenetreUnClicNeFaitRien) {
  CoquilleEssai coquille;
  coquille.principale.reset();
  // Without the main window, even a valid left-click release journals nothing.
  sur_clic_icone(coquille, {GenreEvenementIcone::clic, BoutonSouris::gauche, EtatBouton::relache});
  EXPECT_TRUE(coquille.journal.lignes.empty());
}

TEST(Fenetre, UneDemandeDeFermetureMasqueEtLesAutresEvenementsNeFontRien) {
  CoquilleEssai coquille;
  // A close request returns true and hides the window instead of letting it close. Any other event
  // returns false and does nothing.
  EXPECT_TRUE(sur_evenement_fenetre(coquille, EvenementFenetre::demande_fermeture));
  EXPECT_FALSE(sur_evenement_fenetre(coquille, EvenementFenetre::autre));
  EXPECT_EQ(coquille.journal.lignes, masquer);

  // Without the window there is nothing hidden to tell of.
  coquille.principale.reset();
  coquille.journal.lignes.clear();
  // Without the window, a close request still returns true but hides nothing and emits nothing.
  EXPECT_TRUE(sur_evenement_fenetre(coquille, EvenementFenetre::demande_fermeture));
  EXPECT_TRUE(coquille.journal.lignes.empty());
}

TEST(Fenetre, UnSecondLancementMontreLaFenetreQuelsQueSoientSesArguments) {
  CoquilleEssai coquille;
  // The arguments and the working directory are ignored; only the three afficher lines follow.
  sur_seconde_instance(coquille, {"--quitter", "tavisen://verrouiller"}, "/tmp");
  EXPECT_EQ(coquille.journal.lignes, afficher);
}

}  // namespace
}  // namespace tavisen
