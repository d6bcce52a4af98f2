// What the host hands the shell to build the application from: the window `main` as the
// shell creates it, the embedded origin it serves and the capability it checks.

#include "demarrage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace tavisen {
namespace {

TEST(ContexteApplication, LaFenetreQueLaCoquilleCree) {
  auto contexte = contexte_application();
  ASSERT_TRUE(contexte) << contexte.erreur();
  const plateforme::DefinitionFenetre& f = contexte.valeur().fenetre;
  EXPECT_EQ(f.libelle, "main");
  EXPECT_EQ(f.titre, "Tavisen");
  EXPECT_EQ((std::array{f.largeur, f.hauteur, f.largeur_min, f.hauteur_min}), (std::array{1180, 760, 940, 600}));
  // Centred, hidden until the page asks, no system frame, resizable.
  EXPECT_EQ((std::array{f.centree, f.visible, f.decoree, f.redimensionnable}), (std::array{true, false, false, true}));
  EXPECT_EQ(contexte.valeur().adresse_depart, "tavisen://localhost/index.html");
  EXPECT_EQ(contexte.valeur().schema + "://" + contexte.valeur().hote, "tavisen://localhost");
  EXPECT_EQ(contexte.valeur().version, "1.0.0");
  EXPECT_EQ(contexte.valeur().nom_produit, "Tavisen");
  EXPECT_EQ(contexte.valeur().icone.largeur, 16);
  EXPECT_EQ(contexte.valeur().icone.pixels.size(), 16u * 16u * 4u);
}

TEST(ContexteApplication, LaPageDeDepartEstServieAvecSaPolitique) {
  auto contexte = contexte_application();
  ASSERT_TRUE(contexte);
  auto reponse = contexte.valeur().servir("/index.html", "tavisen://localhost");
  ASSERT_TRUE(reponse);
  EXPECT_EQ(reponse->statut, 200);
  EXPECT_TRUE(std::any_of(reponse->entetes.begin(), reponse->entetes.end(), [](const auto& e) {
    return e.first == "Content-Security-Policy" && e.second.starts_with("default-src 'self'; script-src 'self' 'sha256-");
  }));
  // The capability goes with it: a facility the page is granted, one it is not.
  EXPECT_TRUE(contexte.valeur().autoriser("plugin:clipboard-manager|write_text", "main", true, std::nullopt));
  EXPECT_FALSE(contexte.valeur().autoriser("plugin:window|close", "main", true, std::nullopt));
}

}  // namespace
}  // namespace tavisen
