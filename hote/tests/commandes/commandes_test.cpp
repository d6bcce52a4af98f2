#include "commandes/commandes.h"

#include <gtest/gtest.h>

#include <string>

#include "coquille_factice.h"
#include "stockage/environnement_isole.h"

#ifndef _WIN32
#include <cerrno>

#include "plateforme/demarrage_auto.h"
#include "plateforme/erreur_systeme.h"
#include "plateforme/linux/demarrage_auto_linux.h"
#endif

namespace tavisen {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Commandes : public essais::EnvironnementIsole {
 protected:
  essais::CoquilleFactice coquille;

  json reussir(std::string_view nom, const json& arguments = json::object()) {
    auto reponse = commande_traiter(coquille, nom, arguments);
    if (!reponse) {
      ADD_FAILURE() << nom << " n'est pas traitée";
      return "(non traitée)";
    }
    if (!*reponse) {
      ADD_FAILURE() << nom << " : " << reponse->erreur();
      return "(échec)";
    }
    return reponse->valeur();
  }

  std::string echouer(std::string_view nom, const json& arguments = json::object()) {
    auto reponse = commande_traiter(coquille, nom, arguments);
    if (!reponse) return "(non traitée)";
    return *reponse ? "(réussite : " + reponse->valeur().dump() + ")" : reponse->erreur();
  }

  essais::FenetreFactice& fenetre() { return *coquille.principale; }
};

TEST_F(Commandes, SeuleLeNomExactEstTraite) {
  for (const char* nom : {"Local_lire", "LOCAL_LIRE", "local_lire ", " local_lire", "local", "",
                          "fenetre_afficher\n", "quitter()", "version"}) {
    EXPECT_FALSE(commande_traiter(coquille, nom, json{{"nom", "coffre.bin"}})) << nom;
  }
  EXPECT_TRUE(coquille.rien_demande());
  EXPECT_FALSE(fs::exists(racine() / "donnees"));
}

TEST_F(Commandes, UnArgumentAbsentOuMalTypeEstRefuseEtRienNeTourne) {
  struct Cas {
    const char* commande;
    json arguments;
    const char* cle;
  };
  const Cas cas[] = {
      {"local_lire", json::object(), "nom"},
      {"local_lire", {{"nom", 3}}, "nom"},
      {"local_lire", {{"nom", nullptr}}, "nom"},
      {"local_lire", {{"Nom", "coffre.bin"}}, "nom"},
      {"local_lire", json(nullptr), "nom"},
      {"local_lire", json::array({"coffre.bin"}), "nom"},
      {"local_ecrire", {{"nom", "coffre.bin"}}, "contenu"},
      {"local_ecrire", {{"nom", "coffre.bin"}, {"contenu", json::object()}}, "contenu"},
      {"local_ecrire", {{"contenu", "x"}}, "nom"},
      {"local_ecrire", {{"nom", true}, {"contenu", 1}}, "nom"},
      {"local_supprimer", {{"nom", json::array()}}, "nom"},
      {"demarrage_auto_definir", json::object(), "actif"},
      {"demarrage_auto_definir", {{"actif", "true"}}, "actif"},
      {"demarrage_auto_definir", {{"actif", 1}}, "actif"},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(echouer(c.commande, c.arguments), std::string("argument invalide pour la commande ") +
                                                    c.commande + " : clé « " + c.cle +
                                                    " » absente ou de mauvais type")
        << c.arguments.dump();
  }
  EXPECT_FALSE(fs::exists(racine() / "donnees"));
  EXPECT_FALSE(fs::exists(dossier_config()));
}

TEST_F(Commandes, LesClesEnTropSontIgnorees) {
  const std::string texte = "Coffre « ünï » 🗝️ MARQUEUR-SECRET";
  EXPECT_EQ(reussir("local_ecrire", {{"contenu", texte}, {"nom", "coffre.bin"}, {"en_trop", 1}}),
            json(nullptr));
  EXPECT_EQ(reussir("local_lire", {{"nom", "coffre.bin"}, {"contenu", 5}}), json(texte));
  EXPECT_EQ(reussir("version_application", json::array({1, 2})), json("1.0.0"));
  EXPECT_EQ(reussir("local_tout_effacer", {{"nom", "autre"}}), json(nullptr));
  EXPECT_EQ(reussir("local_lire", {{"nom", "coffre.bin"}}), json(nullptr));
}

TEST_F(Commandes, UnFichierJamaisEcritSeLitNulEtSeSupprimeSansEchec) {
  EXPECT_EQ(reussir("local_lire", {{"nom", "session.bin"}}), json(nullptr));
  EXPECT_EQ(reussir("local_supprimer", {{"nom", "session.bin"}}), json(nullptr));
  EXPECT_EQ(reussir("local_tout_effacer"), json(nullptr));
  EXPECT_TRUE(fs::is_empty(dossier_donnees()));
}

TEST_F(Commandes, LesEchecsDuStockageSontRendusTels) {
  EXPECT_EQ(echouer("local_lire", {{"nom", "a b"}}), "nom de fichier local invalide");
  EXPECT_EQ(echouer("local_ecrire", {{"nom", "../x"}, {"contenu", "x"}}),
            "nom de fichier local invalide");
  ASSERT_EQ(reussir("local_ecrire", {{"nom", "reglages.bin"}, {"contenu", "{}"}}), json(nullptr));
  ecrire(dossier_donnees() / "session.bin" / "occupe", "x");
  EXPECT_TRUE(echouer("local_tout_effacer").starts_with("suppression impossible : "));
  EXPECT_EQ(reussir("local_lire", {{"nom", "reglages.bin"}}), json("{}"));
  retirer("XDG_DATA_HOME");
  retirer("HOME");
  retirer("APPDATA");
  EXPECT_EQ(echouer("local_supprimer", {{"nom", "reglages.bin"}}), "APPDATA introuvable");
}

// A session file written means an unlock has just opened the vault: what the page held before
// is garbage.
TEST_F(Commandes, UneSessionEcriteDemandeUneCollecte) {
  reussir("local_ecrire", {{"nom", "coffre.bin"}, {"contenu", "{}"}});
  reussir("local_ecrire", {{"nom", "reglages.bin"}, {"contenu", "{}"}});
  EXPECT_EQ(coquille.liberations, 0);
  reussir("local_ecrire", {{"nom", "session.bin"}, {"contenu", "{}"}});
  EXPECT_EQ(coquille.liberations, 1);
}

// Those touch files only: the shell may run them away from the window's loop.
TEST(CommandesHorsFil, LesCommandesDeFichiersSeules) {
  for (const char* nom : {"local_lire", "local_ecrire", "local_supprimer", "local_tout_effacer"}) {
    EXPECT_TRUE(commande_hors_fil(nom)) << nom;
  }
  for (const char* nom : {"fenetre_masquer", "fenetre_afficher", "quitter", "version_application",
                          "demarrage_auto_definir", "Local_lire", "local_lire "}) {
    EXPECT_FALSE(commande_hors_fil(nom)) << nom;
  }
}

TEST_F(Commandes, AgrandirBasculeEtUneQuestionRateeAgrandit) {
  EXPECT_EQ(reussir("fenetre_agrandir"), json(nullptr));
  EXPECT_EQ(reussir("fenetre_agrandir"), json(nullptr));
  fenetre().question_echoue = true;
  EXPECT_EQ(reussir("fenetre_agrandir"), json(nullptr));
  EXPECT_EQ(fenetre().appels,
            (std::vector<std::string>{"agrandir", "restaurer_agrandissement", "agrandir"}));
}

TEST_F(Commandes, ChaqueCommandeDeFenetreAgitSurMain) {
  const std::pair<const char*, std::vector<std::string>> cas[] = {
      {"fenetre_reduire", {"reduire"}},
      {"fenetre_masquer", {"masquer"}},
      {"fenetre_afficher", {"afficher", "restaurer_reduction", "donner_focus"}},
  };
  for (const auto& [commande, attendu] : cas) {
    fenetre().appels.clear();
    EXPECT_EQ(reussir(commande), json(nullptr)) << commande;
    EXPECT_EQ(fenetre().appels, attendu) << commande;
  }
  for (const std::string& libelle : coquille.libelles_demandes) EXPECT_EQ(libelle, "main");
}

TEST_F(Commandes, LesCommandesDeFenetreNEchouentJamais) {
  const char* commandes[] = {"fenetre_reduire", "fenetre_agrandir", "fenetre_masquer",
                             "fenetre_afficher"};
  fenetre().refuse = true;
  fenetre().question_echoue = true;
  for (const char* commande : commandes) EXPECT_EQ(reussir(commande), json(nullptr)) << commande;
  // Every step of showing is asked even when the one before failed.
  EXPECT_EQ(fenetre().appels.size(), 6u);
  coquille.principale.reset();
  for (const char* commande : commandes) EXPECT_EQ(reussir(commande), json(nullptr)) << commande;
}

TEST_F(Commandes, QuitterDemandeLaSortieZeroEtRepondNul) {
  EXPECT_EQ(reussir("quitter"), json(nullptr));
  EXPECT_EQ(coquille.statuts_de_sortie, std::vector<int>{0});
}

TEST_F(Commandes, LaVersionEstCelleDeLIdentite) {
  EXPECT_EQ(reussir("version_application"), json("1.0.0"));
}

#ifndef _WIN32
TEST_F(Commandes, DemarrageAutomatiqueActiveDeuxFoisPuisDesactive) {
  EXPECT_EQ(reussir("demarrage_auto_actif"), json(false));
  EXPECT_EQ(reussir("demarrage_auto_definir", {{"actif", true}}), json(nullptr));
  EXPECT_EQ(reussir("demarrage_auto_definir", {{"actif", true}}), json(nullptr));
  EXPECT_EQ(reussir("demarrage_auto_actif"), json(true));

  const std::string entree = contenu(dossier_config() / "autostart" / "Tavisen.desktop");
  auto programme = plateforme::chemin_programme();
  ASSERT_TRUE(programme);
  EXPECT_NE(
      entree.find("\nExec=" + plateforme::detail_linux::argument_exec(programme.valeur().string()) +
                  "\n"),
      std::string::npos)
      << entree;

  EXPECT_EQ(reussir("demarrage_auto_definir", {{"actif", false}}), json(nullptr));
  EXPECT_EQ(reussir("demarrage_auto_actif"), json(false));
  EXPECT_EQ(echouer("demarrage_auto_definir", {{"actif", false}}),
            plateforme::texte_erreur_systeme(ENOENT));
}
#endif

}  // namespace
}  // namespace tavisen
