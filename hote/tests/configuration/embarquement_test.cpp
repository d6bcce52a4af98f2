#include "embarquement.h"

#include <fstream>
#include <random>

#include <brotli/decode.h>
#include <gtest/gtest.h>

namespace tavisen::outils {
namespace {

std::string decompresser(const FichierCompresse& fichier) {
  std::string octets(fichier.taille_originale, '\0');
  std::size_t taille = octets.size();
  EXPECT_EQ(BrotliDecoderDecompress(fichier.brotli.size(), reinterpret_cast<const std::uint8_t*>(fichier.brotli.data()),
                                    &taille, reinterpret_cast<std::uint8_t*>(octets.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  octets.resize(taille);
  return octets;
}

TEST(Embarquement, ExpressionDeHachage) {
  EXPECT_EQ(expression_hachage(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(expression_hachage("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

// A folder of its own under the system's temporary folder, removed afterwards.
class DossierUi : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device alea;
    dossier_ = std::filesystem::temp_directory_path() / ("tavisen-ui-" + std::to_string(alea()) + std::to_string(alea()));
    std::filesystem::create_directories(dossier_ / "js" / "partage");
  }
  void TearDown() override { std::filesystem::remove_all(dossier_); }
  void ecrire(const std::string& relatif, const std::string& contenu) {
    std::ofstream(dossier_ / relatif, std::ios::binary) << contenu;
  }
  std::filesystem::path dossier_;
};

TEST_F(DossierUi, UnOctetChangeLeHachage) {
  ecrire("index.html", "<script src=\"js/app.js\"></script>");
  ecrire("js/app.js", "const App = 1;\n");
  ecrire("js/partage/crypto.js", "const CryptoLayer = {};\n");
  ecrire(".index.html.swp", "brouillon d'éditeur");
  auto avant = dossier_lire(dossier_);
  ASSERT_TRUE(avant) << avant.erreur();
  std::vector<std::string> chemins;
  for (const auto& fichier : avant.valeur()) chemins.push_back(fichier.chemin);
  EXPECT_EQ(chemins, (std::vector<std::string>{"/index.html", "/js/app.js", "/js/partage/crypto.js"}));
  const auto premier = embarquer(avant.valeur(), "https://serveur.tavisen.example");
  ASSERT_TRUE(premier) << premier.erreur();
  ASSERT_EQ(premier.valeur().hachages_scripts.size(), 2u);

  ecrire("js/app.js", "const App = 2;\n");
  const auto second = embarquer(dossier_lire(dossier_).valeur(), "https://serveur.tavisen.example");
  ASSERT_TRUE(second);
  EXPECT_NE(premier.valeur().hachages_scripts[0], second.valeur().hachages_scripts[0]);
  EXPECT_EQ(premier.valeur().hachages_scripts[1], second.valeur().hachages_scripts[1]);
  EXPECT_EQ(second.valeur().hachages_scripts[0], expression_hachage("const App = 2;\n"));

  // Every file comes back whole from its one stream.
  for (const auto& fichier : second.valeur().fichiers) {
    std::ifstream flux(dossier_ / fichier.chemin.substr(1), std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
    EXPECT_EQ(decompresser(fichier), original) << fichier.chemin;
  }
  // The only HTML file has no inline script.
  ASSERT_EQ(second.valeur().en_ligne.size(), 1u);
  EXPECT_EQ(second.valeur().en_ligne[0].first, "/index.html");
  EXPECT_TRUE(second.valeur().en_ligne[0].second.empty());
}

TEST_F(DossierUi, DossierAbsent) {
  const auto lu = dossier_lire(dossier_ / "absent");
  ASSERT_FALSE(lu);
  EXPECT_NE(lu.erreur().find("absent"), std::string::npos);
}

TEST(Embarquement, AdresseDuServeurDansEtat) {
  const std::string etat =
      "'use strict';\n"
      "// Adresse remplacée à la construction.\n"
      "const SERVEUR_DEFAUT = \"https://serveur.tavisen.example\";\n"
      "const REGLAGES_DEFAUT = { serveur: SERVEUR_DEFAUT };\n";
  const auto remplace = serveur_substituer(etat, "http://127.0.0.1:8765");
  ASSERT_TRUE(remplace) << remplace.erreur();
  EXPECT_EQ(remplace.valeur(),
            "'use strict';\n"
            "// Adresse remplacée à la construction.\n"
            "const SERVEUR_DEFAUT = \"http://127.0.0.1:8765\";\n"
            "const REGLAGES_DEFAUT = { serveur: SERVEUR_DEFAUT };\n");
  // Written as a JSON string: nothing in the value can end the literal.
  EXPECT_EQ(serveur_substituer("const SERVEUR_DEFAUT = \"x\";", "a\"b\\c\n").valeur(),
            "const SERVEUR_DEFAUT = \"a\\\"b\\\\c\\n\";");
  EXPECT_EQ(serveur_substituer("const SERVEUR_DEFAUT = \"\";", "https://s.example").valeur(),
            "const SERVEUR_DEFAUT = \"https://s.example\";");

  const char* const mauvais[] = {
      "const REGLAGES_DEFAUT = {};\n",
      "const SERVEUR_DEFAUT = 'https://serveur.tavisen.example';\n",
      "  const SERVEUR_DEFAUT = \"https://serveur.tavisen.example\";\n",
      "const SERVEUR_DEFAUT = \"https://serveur.tavisen.example\"; // commentaire\n",
      "const SERVEUR_DEFAUT = \"https://serveur.tavisen.example\";\r\n",
      "const SERVEUR_DEFAUT = \"a\" + \"b\";\n",
      "const SERVEUR_DEFAUT = \";\n",
      "const SERVEUR_DEFAUT = \"https://a.example\";\nconst SERVEUR_DEFAUT = \"https://b.example\";\n",
  };
  for (const char* texte : mauvais) {
    const auto resultat = serveur_substituer(texte, "https://s.example");
    ASSERT_FALSE(resultat) << texte;
    EXPECT_NE(resultat.erreur().find("ui/js/etat.js"), std::string::npos);
  }
}

TEST(Embarquement, EtatJsDansLaTable) {
  const std::string etat = "const SERVEUR_DEFAUT = \"https://serveur.tavisen.example\";\n";
  const auto embarque = embarquer({{"/js/etat.js", etat}}, "http://127.0.0.1:8765");
  ASSERT_TRUE(embarque) << embarque.erreur();
  const std::string servi = "const SERVEUR_DEFAUT = \"http://127.0.0.1:8765\";\n";
  EXPECT_EQ(decompresser(embarque.valeur().fichiers[0]), servi);
  // The hash is that of the bytes served, not of the file on disk.
  EXPECT_EQ(embarque.valeur().hachages_scripts, std::vector<std::string>{expression_hachage(servi)});

  // A broken etat.js stops the build; without one, there is nothing to replace.
  EXPECT_FALSE(embarquer({{"/js/etat.js", "const autre = 1;\n"}}, "http://127.0.0.1:8765"));
  EXPECT_TRUE(embarquer({{"/js/app.js", "const App = {};\n"}}, "http://127.0.0.1:8765"));
  // The same name elsewhere is another file.
  EXPECT_TRUE(embarquer({{"/js/partage/etat.js", "const autre = 1;\n"}}, "http://127.0.0.1:8765"));
}

TEST(Embarquement, ScriptsEnLigne) {
  const std::string html =
      "<!doctype html><html><head>"
      "<script src=\"js/a.js\"></script>"
      "<script>var a = 1;</script>"
      "<SCRIPT type=\"text/javascript\">b()</SCRIPT>"
      "<script data-src=\"x.js\">c()</script>"
      "<script src></script>"
      "<script\nsrc='js/b.js' defer></script>"
      "<!-- <script>commentaire()</script> -->"
      "<style>/* <script>style()</script> */</style>"
      "<scripts>pas un script</scripts>"
      "<script type=\"text/javascript\" title=\"a > b\">d()</script>"
      "</head></html>";
  EXPECT_EQ(scripts_en_ligne(html), (std::vector<std::string>{"var a = 1;", "b()", "c()", "d()"}));
  EXPECT_TRUE(scripts_en_ligne("<p>rien</p>").empty());
  // An unterminated element still counts, up to the end of the document.
  EXPECT_EQ(scripts_en_ligne("<script>e()"), std::vector<std::string>{"e()"});

  const auto embarque = embarquer({{"/index.html", html}}, "https://s.example");
  ASSERT_TRUE(embarque);
  ASSERT_EQ(embarque.valeur().en_ligne.size(), 1u);
  EXPECT_EQ(embarque.valeur().en_ligne[0].second,
            (std::vector<std::string>{expression_hachage("var a = 1;"), expression_hachage("b()"),
                                      expression_hachage("c()"), expression_hachage("d()")}));
  EXPECT_TRUE(embarque.valeur().hachages_scripts.empty());
}

TEST(Embarquement, ReglagesVerifies) {
  for (const char* adresse : {"https://serveur.tavisen.example", "https://api.pwnedpasswords.com",
                              "http://127.0.0.1:8765", "https://serveur.tavisen.example/tavisen/"}) {
    EXPECT_TRUE(reglage_verifier("TAVISEN_SERVEUR", adresse)) << adresse;
  }
  for (const char* adresse : {"", "serveur.tavisen.example", "ftp://serveur.tavisen.example",
                              "https://a@serveur.tavisen.example", "https://serveur.tavisen.example/?x",
                              "https://serveur.tavisen.example/#x", "https://serveur.tavisen.example/\"",
                              "https://serveur.tavisen.example:70000"}) {
    const auto verification = reglage_verifier("TAVISEN_SERVEUR", adresse);
    ASSERT_FALSE(verification) << adresse;
    EXPECT_NE(verification.erreur().find("TAVISEN_SERVEUR"), std::string::npos);
  }
}

TEST(Embarquement, CheminEnDouble) {
  EXPECT_FALSE(embarquer({{"/a.js", "1"}, {"/a.js", "2"}}, "https://s.example"));
}

}  // namespace
}  // namespace tavisen::outils
