/*
 * Tests for the build-time embedder. `dossier_lire` turns a UI folder into files keyed by
 * "/"-rooted paths, in path order, leaving out an editor swap file. `embarquer` writes each file's
 * build address into js/etat.js and js/api.js, compresses every file with Brotli, and computes
 * policy hash expressions for each served .js file and for each HTML file's inline scripts.
 * `reglage_verifier` checks the configured addresses, and `embarquer` refuses a path given twice.
 */
#include "embarquement.h"

#include <fstream>
#include <random>

#include <brotli/decode.h>
#include <gtest/gtest.h>

namespace tavisen::outils {
namespace {

// The output buffer is sized from `taille_originale`. The decoder writes back the byte count it
// actually produced, and `resize` trims to it. A decoding failure is only recorded as a test
// failure; the buffer is still returned.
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
  // Expected values take the form `'sha256-<base64>'`, single quotes included, ready to be placed
  // in a content policy source list.
  EXPECT_EQ(expression_hachage(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(expression_hachage("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

// Both addresses are loopback over plain http, which `reglage_verifier` accepts only for local
// test servers.
const ReglagesEmbarques reglages_essai{"http://127.0.0.1:8765", "http://127.0.0.1:8766"};

// A folder of its own under the system's temporary folder, removed afterwards.
class DossierUi : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device alea;
    // Two draws from `random_device` are appended so that separate runs get separate folders.
    // `create_directories` also makes the nested js/partage folder that the test writes into.
    dossier_ = std::filesystem::temp_directory_path() / ("tavisen-ui-" + std::to_string(alea()) + std::to_string(alea()));
    std::filesystem::create_directories(dossier_ / "js" / "partage");
  }
  void TearDown() override { std::filesystem::remove_all(dossier_); }
  void ecrire(const std::string& relatif, const std::string& contenu) {
    // Binary mode writes the bytes unchanged, so the hashes and comparisons below see exactly the
    // text given.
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
  const auto premier = embarquer(avant.valeur(), reglages_essai);
  ASSERT_TRUE(premier) << premier.erreur();
  // Two .js files give two hashes in path order: index 0 is /js/app.js and index 1 is
  // /js/partage/crypto.js.
  ASSERT_EQ(premier.valeur().hachages_scripts.size(), 2u);

  ecrire("js/app.js", "const App = 2;\n");
  const auto second = embarquer(dossier_lire(dossier_).valeur(), reglages_essai);
  ASSERT_TRUE(second);
  // Changing one byte of app.js changes only its own hash; crypto.js keeps the same one.
  EXPECT_NE(premier.valeur().hachages_scripts[0], second.valeur().hachages_scripts[0]);
  EXPECT_EQ(premier.valeur().hachages_scripts[1], second.valeur().hachages_scripts[1]);
  EXPECT_EQ(second.valeur().hachages_scripts[0], expression_hachage("const App = 2;\n"));

  // Every file comes back whole from its one stream.
  for (const auto& fichier : second.valeur().fichiers) {
    // `substr(1)` drops the leading "/" of the embedded path to rebuild the path on disk.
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
  // The error message includes the missing folder's path.
  EXPECT_NE(lu.erreur().find("absent"), std::string::npos);
}

TEST(Embarquement, AdresseDuServeurDansEtat) {
  const std::string etat =
      "'use strict';\n"
      "// Adresse remplacée à la construction.\n"
      "const SERVEUR_DEFAUT = \"https://serveur.tavisen.example\";\n"
      "const REGLAGES_DEFAUT = { serveur: SERVEUR_DEFAUT };\n";
  // Only the string literal of the named constant is replaced; the comment line and the other
  // declaration stay byte for byte.
  const auto remplace = constante_substituer(etat, constante_serveur, "http://127.0.0.1:8765");
  ASSERT_TRUE(remplace) << remplace.erreur();
  EXPECT_EQ(remplace.valeur(),
            "'use strict';\n"
            "// Adresse remplacée à la construction.\n"
            "const SERVEUR_DEFAUT = \"http://127.0.0.1:8765\";\n"
            "const REGLAGES_DEFAUT = { serveur: SERVEUR_DEFAUT };\n");
  // Written as a JSON string: nothing in the value can end the literal.
  EXPECT_EQ(constante_substituer("const SERVEUR_DEFAUT = \"x\";", constante_serveur, "a\"b\\c\n").valeur(),
            "const SERVEUR_DEFAUT = \"a\\\"b\\\\c\\n\";");
  // An empty literal is still a valid target.
  EXPECT_EQ(constante_substituer("const SERVEUR_DEFAUT = \"\";", constante_serveur, "https://s.example").valeur(),
            "const SERVEUR_DEFAUT = \"https://s.example\";");
  // Leading spaces and tabs before `const` are accepted, so a declaration inside a function body
  // is found.
  EXPECT_EQ(constante_substituer("(() => {\n  \tconst SERVICE_FUITES = \"x\";\n})();", constante_fuites, "https://f.example")
                .valeur(),
            "(() => {\n  \tconst SERVICE_FUITES = \"https://f.example\";\n})();");

  // Each text is refused: no declaration, single quotes, trailing comment, CRLF ending,
  // concatenation, unterminated literal, or the constant declared twice. The error names
  // ui/js/etat.js.
  const char* const mauvais[] = {
      "const REGLAGES_DEFAUT = {};\n",
      "const SERVEUR_DEFAUT = 'https://serveur.tavisen.example';\n",
      "const SERVEUR_DEFAUT = \"https://serveur.tavisen.example\"; // commentaire\n",
      "const SERVEUR_DEFAUT = \"https://serveur.tavisen.example\";\r\n",
      "const SERVEUR_DEFAUT = \"a\" + \"b\";\n",
      "const SERVEUR_DEFAUT = \";\n",
      "const SERVEUR_DEFAUT = \"https://a.example\";\nconst SERVEUR_DEFAUT = \"https://b.example\";\n",
  };
  for (const char* texte : mauvais) {
    const auto resultat = constante_substituer(texte, constante_serveur, "https://s.example");
    ASSERT_FALSE(resultat) << texte;
    EXPECT_NE(resultat.erreur().find("ui/js/etat.js"), std::string::npos);
  }
}

TEST(Embarquement, EtatJsDansLaTable) {
  const std::string etat = "const SERVEUR_DEFAUT = \"https://serveur.tavisen.example\";\n";
  const std::string api = "'use strict';\nconst SERVICE_FUITES = \"https://api.pwnedpasswords.com\";\n";
  // The input lists etat.js first, yet the output below comes back sorted by path, so api.js is
  // index 0.
  const auto embarque = embarquer({{"/js/etat.js", etat}, {"/js/api.js", api}}, reglages_essai);
  ASSERT_TRUE(embarque) << embarque.erreur();
  const std::string api_servi = "'use strict';\nconst SERVICE_FUITES = \"http://127.0.0.1:8766\";\n";
  const std::string etat_servi = "const SERVEUR_DEFAUT = \"http://127.0.0.1:8765\";\n";
  ASSERT_EQ(embarque.valeur().fichiers.size(), 2u);
  EXPECT_EQ(decompresser(embarque.valeur().fichiers[0]), api_servi);
  EXPECT_EQ(decompresser(embarque.valeur().fichiers[1]), etat_servi);
  // The hashes are those of the bytes served, not of the files on disk.
  EXPECT_EQ(embarque.valeur().hachages_scripts,
            (std::vector<std::string>{expression_hachage(api_servi), expression_hachage(etat_servi)}));

  // A broken file stops the build, naming it; without the files, there is nothing to replace.
  const auto etat_casse = embarquer({{"/js/etat.js", "const autre = 1;\n"}}, reglages_essai);
  // Each constant's own file must contain its declaration. The error names that file and, for
  // api.js, the constant.
  ASSERT_FALSE(etat_casse);
  EXPECT_NE(etat_casse.erreur().find("ui/js/etat.js"), std::string::npos);
  const auto api_casse = embarquer({{"/js/api.js", "const SERVICE_FUITES = 'x';\n"}}, reglages_essai);
  ASSERT_FALSE(api_casse);
  EXPECT_NE(api_casse.erreur().find("ui/js/api.js"), std::string::npos);
  EXPECT_NE(api_casse.erreur().find("SERVICE_FUITES"), std::string::npos);
  // Files without those exact paths pass through untouched.
  EXPECT_TRUE(embarquer({{"/js/app.js", "const App = {};\n"}}, reglages_essai));
  // The same name elsewhere is another file.
  EXPECT_TRUE(embarquer({{"/js/partage/etat.js", "const autre = 1;\n"}}, reglages_essai));
}

TEST(Embarquement, ScriptsEnLigne) {
  // Only script elements without a src attribute count; "data-src" is not src, while a bare "src"
  // is. Tag names ignore case. Comments and style contents are skipped, and "<scripts>" is another
  // tag. A quoted ">" does not end a start tag, and "</script" closes only when followed by a
  // character that cannot continue the name.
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
      // Only "</script" that ends a tag name closes the element.
      "<script>f(\"</scripts>\")</script >"
      "<style>p { } </styles> <script>pas un script</script></style>"
      "</head></html>";
  EXPECT_EQ(scripts_en_ligne(html),
            (std::vector<std::string>{"var a = 1;", "b()", "c()", "d()", "f(\"</scripts>\")"}));
  EXPECT_TRUE(scripts_en_ligne("<p>rien</p>").empty());
  // An unterminated element still counts, up to the end of the document.
  EXPECT_EQ(scripts_en_ligne("<script>e()"), std::vector<std::string>{"e()"});

  const auto embarque = embarquer({{"/index.html", html}}, reglages_essai);
  ASSERT_TRUE(embarque);
  ASSERT_EQ(embarque.valeur().en_ligne.size(), 1u);
  EXPECT_EQ(embarque.valeur().en_ligne[0].second,
            (std::vector<std::string>{expression_hachage("var a = 1;"), expression_hachage("b()"),
                                      expression_hachage("c()"), expression_hachage("d()"),
                                      expression_hachage("f(\"</scripts>\")")}));
  // A lone HTML file yields inline hashes but no script-file hashes, since there is no .js path.
  EXPECT_TRUE(embarque.valeur().hachages_scripts.empty());
}

TEST(Embarquement, ReglagesVerifies) {
  for (const char* adresse : {"https://serveur.tavisen.example", "https://api.pwnedpasswords.com",
                              "http://127.0.0.1:8765", "https://serveur.tavisen.example/tavisen/",
                              "http://localhost:8765", "http://[::1]:8765/", "https://192.168.1.5:8443"}) {
    EXPECT_TRUE(reglage_verifier("TAVISEN_SERVEUR", adresse)) << adresse;
  }
  // Refused: empty, no scheme, another scheme, user info, query, fragment, a quote, a port over
  // 65535, and plain http to a host that only starts with a loopback name. Every error names the
  // setting.
  for (const char* adresse : {"", "serveur.tavisen.example", "ftp://serveur.tavisen.example",
                              "https://a@serveur.tavisen.example", "https://serveur.tavisen.example/?x",
                              "https://serveur.tavisen.example/#x", "https://serveur.tavisen.example/\"",
                              "https://serveur.tavisen.example:70000",
                              // Plain http to another machine: only a local test server goes without https.
                              "http://serveur.tavisen.example", "http://192.168.1.5:8765",
                              "http://127.evil.example:8765", "http://localhost.evil.example"}) {
    const auto verification = reglage_verifier("TAVISEN_SERVEUR", adresse);
    ASSERT_FALSE(verification) << adresse;
    EXPECT_NE(verification.erreur().find("TAVISEN_SERVEUR"), std::string::npos);
  }
}

TEST(Embarquement, CheminEnDouble) {
  // A path given twice fails the whole build, whatever the contents.
  EXPECT_FALSE(embarquer({{"/a.js", "1"}, {"/a.js", "2"}}, reglages_essai));
}

}  // namespace
}  // namespace tavisen::outils
