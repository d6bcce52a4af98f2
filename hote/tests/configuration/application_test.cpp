#include "configuration/application.h"

#include <charconv>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configuration/identite.h"

namespace tavisen::configuration {
namespace {

std::vector<std::string_view> decouper(std::string_view texte, char separateur) {
  std::vector<std::string_view> parties;
  for (std::size_t debut = 0;;) {
    const auto fin = texte.find(separateur, debut);
    parties.push_back(texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) return parties;
    debut = fin + 1;
  }
}

// These texts reach the user or other programs (tray, start-with-Windows entry, data folder,
// version command): a changed letter is a changed product.
TEST(Identite, TextesDuProduit) {
  const std::pair<std::string_view, std::string_view> cas[] = {
      {identite::nom_produit, "Tavisen"},
      {identite::version, "1.0.0"},
      {identite::auteurs, "Tavisen"},
      {identite::description, "Tavisen \xe2\x80\x94 client de bureau Windows"},
      {identite::nom_paquet, "tavisen-desktop"},
      {identite::libelle_fenetre, "main"},
  };
  for (const auto& [valeur, attendu] : cas) EXPECT_EQ(valeur, attendu);
  EXPECT_EQ(identite::description.size(), 36u);

  // Reverse-domain: three non-empty labels.
  const auto etiquettes = decouper(identite::identifiant, '.');
  ASSERT_EQ(etiquettes.size(), 3u) << identite::identifiant;
  for (const auto etiquette : etiquettes) EXPECT_FALSE(etiquette.empty()) << identite::identifiant;
}

TEST(Identite, VersionLueDansSonTexte) {
  // Plain major.minor.patch: no pre-release, no build metadata.
  const auto parties = decouper(identite::version, '.');
  ASSERT_EQ(parties.size(), 3u);
  int nombres[3] = {-1, -1, -1};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto [fin, erreur] = std::from_chars(parties[i].data(), parties[i].data() + parties[i].size(), nombres[i]);
    EXPECT_TRUE(erreur == std::errc{} && fin == parties[i].data() + parties[i].size()) << parties[i];
  }
  EXPECT_EQ(nombres[0], identite::version_majeure);
  EXPECT_EQ(nombres[1], identite::version_mineure);
  EXPECT_EQ(nombres[2], identite::version_correctif);
}

// What the shell makes of the definition is checked where the host hands it over
// (demarrage_test.cpp) and in the real window (tests/programme/fenetre.test.js).
TEST(Fenetre, LaPageEstServieParLOrigineEmbarquee) {
  EXPECT_EQ(fenetre_principale_definition.adresse, "tavisen://localhost/index.html");
  EXPECT_EQ(origine_embarquee, std::string(schema_embarque) + "://" + std::string(hote_embarque));
  EXPECT_TRUE(adresse_depart.starts_with(origine_embarquee));
}

}  // namespace
}  // namespace tavisen::configuration
