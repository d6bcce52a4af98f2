#include "configuration/fichiers_embarques.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "configuration/application.h"
#include "configuration/politique.h"
#include "embarquement.h"

namespace tavisen::configuration {
namespace {

// A table made by the embedder's own code from a few files, with the views the program's
// generated table would give over them.
struct TableEssai {
  outils::Embarquement embarquement;
  std::vector<FichierEmbarque> fichiers;
  std::vector<std::string_view> hachages;
  std::vector<std::vector<std::string_view>> listes_en_ligne;
  std::vector<HachagesEnLigne> en_ligne;
  TableEmbarquee table;
};

std::unique_ptr<TableEssai> table_essai(std::vector<outils::FichierSource> sources) {
  auto essai = std::make_unique<TableEssai>();
  auto embarquement = outils::embarquer(std::move(sources), {"https://serveur.tavisen.example", "https://api.pwnedpasswords.com"});
  if (!embarquement) ADD_FAILURE() << embarquement.erreur();
  essai->embarquement = std::move(embarquement).valeur();
  for (const auto& fichier : essai->embarquement.fichiers) {
    essai->fichiers.push_back({fichier.chemin,
                               {reinterpret_cast<const std::uint8_t*>(fichier.brotli.data()), fichier.brotli.size()},
                               fichier.taille_originale});
  }
  for (const auto& hachage : essai->embarquement.hachages_scripts) essai->hachages.push_back(hachage);
  for (const auto& [chemin, hachages] : essai->embarquement.en_ligne) {
    essai->listes_en_ligne.emplace_back(hachages.begin(), hachages.end());
  }
  for (std::size_t i = 0; i < essai->listes_en_ligne.size(); ++i) {
    essai->en_ligne.push_back({essai->embarquement.en_ligne[i].first, essai->listes_en_ligne[i]});
  }
  essai->table = {essai->fichiers, essai->hachages, essai->en_ligne};
  return essai;
}

const char* const accueil = "<!doctype html><title>accueil</title><script src=\"js/app.js\"></script>"
                            "<script>demarrer()</script>";

std::vector<outils::FichierSource> sources_essai() {
  return {
      {"/index.html", accueil},
      {"/js/app.js", "const App = {};\n"},
      {"/css/app.css", "body { margin: 0; }\n"},
      {"/aide.html", "<p>aide</p>"},
      {"/guide/index.html", "<p>guide</p>"},
      {"/a b.js", "espace();\n"},
      {"/donnees.bin", std::string("\x00\x01\x02", 3)},
      {"/css/vide.css", ""},
  };
}

std::string entete(const ReponseEmbarquee& reponse, std::string_view nom) {
  for (const auto& [cle, valeur] : reponse.entetes) {
    if (cle == nom) return valeur;
  }
  return "(absent)";
}

TEST(FichiersEmbarques, CheminsEtReplis) {
  const auto essai = table_essai(sources_essai());
  const std::pair<const char*, std::string> cas[] = {
      {"/", accueil},
      {"", accueil},
      {"/index.html", accueil},
      {"/js/app.js", "const App = {};\n"},
      // An empty file is served empty, not refused as damaged.
      {"/css/vide.css", ""},
      // Query and fragment are not part of the path.
      {"/js/app.js?v=2", "const App = {};\n"},
      {"/js/app.js#haut", "const App = {};\n"},
      {"/js/app.js?a#b", "const App = {};\n"},
      {"/?x=1", accueil},
      // One trailing slash is dropped, not two.
      {"/js/app.js/", "const App = {};\n"},
      {"/js/app.js//", accueil},
      // ".html", then "/index.html", then the document itself.
      {"/aide", "<p>aide</p>"},
      {"/guide", "<p>guide</p>"},
      {"/guide/", "<p>guide</p>"},
      {"/inconnu", accueil},
      {"/js/", accueil},
      // Paths are matched exactly, case included.
      {"/JS/APP.JS", accueil},
      // Percent-escapes are decoded once, after the cut.
      {"/a%20b.js", "espace();\n"},
      {"/js/%61pp%2Ejs", "const App = {};\n"},
      {"/js/app.js%3Fv=2", accueil},
      {"/js/%2561pp.js", accueil},
      // Broken escapes stay as they are and find nothing.
      {"/js/app.js%", accueil},
      {"/js/app.js%2", accueil},
      {"/%zz", accueil},
      {"/js/app.js%00", accueil},
      // Nothing is ever read from disk, whatever the path names.
      {"/%2e%2e/%2e%2e/etc/passwd", accueil},
      {"/../../etc/passwd", accueil},
  };
  for (const auto& [requete, corps] : cas) {
    const auto reponse = fichier_servir_dans(essai->table, requete, origine_embarquee);
    ASSERT_TRUE(reponse) << requete;
    EXPECT_EQ(reponse->statut, 200) << requete;
    EXPECT_EQ(reponse->corps, corps) << requete;
  }
}

TEST(FichiersEmbarques, TypesEtEntetes) {
  const auto essai = table_essai(sources_essai());
  const std::tuple<const char*, const char*, bool> cas[] = {
      {"/", "text/html", true},
      {"/aide", "text/html", true},
      {"/js/app.js", "text/javascript", false},
      {"/css/app.css", "text/css", false},
      {"/donnees.bin", "application/octet-stream", false},
  };
  for (const auto& [requete, type, html] : cas) {
    const auto reponse = fichier_servir_dans(essai->table, requete, "tavisen://localhost");
    ASSERT_TRUE(reponse) << requete;
    EXPECT_EQ(reponse->type_contenu, type) << requete;
    EXPECT_EQ(entete(*reponse, "Access-Control-Allow-Origin"), "tavisen://localhost") << requete;
    if (!html) {
      EXPECT_EQ(entete(*reponse, "Content-Security-Policy"), "(absent)") << requete;
    }
  }
  EXPECT_EQ(fichier_servir_dans(essai->table, "/donnees.bin", "")->corps, std::string("\x00\x01\x02", 3));

  // The document's policy carries every script file's hash and its own inline script's.
  const auto document = fichier_servir_dans(essai->table, "/", "tavisen://localhost");
  std::vector<std::string> hachages{outils::expression_hachage("espace();\n"),
                                    outils::expression_hachage("const App = {};\n"),
                                    outils::expression_hachage("demarrer()")};
  EXPECT_EQ(entete(*document, "Content-Security-Policy"), politique_contenu(hachages));
  // Another HTML file has no inline script: only the script files.
  const auto aide = fichier_servir_dans(essai->table, "/aide.html", "tavisen://localhost");
  hachages.pop_back();
  EXPECT_EQ(entete(*aide, "Content-Security-Policy"), politique_contenu(hachages));
}

TEST(FichiersEmbarques, OrigineRenvoyee) {
  const auto essai = table_essai(sources_essai());
  const std::pair<const char*, std::string_view> cas[] = {
      {"tavisen://localhost", "tavisen://localhost"},
      {"http://127.0.0.1:8765", "http://127.0.0.1:8765"},
      // Nothing given, or something that would split the header: the embedded origin.
      {"", origine_embarquee},
      {"tavisen://localhost\r\nSet-Cookie: a=b", origine_embarquee},
      {"tavisen://localhost x", origine_embarquee},
  };
  for (const auto& [origine, renvoyee] : cas) {
    const auto reponse = fichier_servir_dans(essai->table, "/js/app.js", origine);
    EXPECT_EQ(entete(*reponse, "Access-Control-Allow-Origin"), renvoyee) << origine;
  }
}

TEST(FichiersEmbarques, EchecsDeLaRequete) {
  // Without index.html, a path the table lacks has nothing to fall back on.
  auto sources = sources_essai();
  sources.erase(sources.begin());
  const auto sans_accueil = table_essai(sources);
  EXPECT_FALSE(fichier_servir_dans(sans_accueil->table, "/", ""));
  EXPECT_FALSE(fichier_servir_dans(sans_accueil->table, "/inconnu", ""));
  EXPECT_TRUE(fichier_servir_dans(sans_accueil->table, "/js/app.js", ""));

  // A damaged entry is a failed request, never a truncated or garbled file.
  auto abime = table_essai(sources_essai());
  for (auto& fichier : abime->fichiers) {
    if (fichier.chemin == "/js/app.js") fichier.taille_originale += 1;
  }
  EXPECT_FALSE(fichier_servir_dans(abime->table, "/js/app.js", ""));
  const std::uint8_t dechets[] = {0xff, 0xff, 0xff, 0xff};
  for (auto& fichier : abime->fichiers) {
    if (fichier.chemin == "/css/app.css") fichier.brotli = dechets;
  }
  EXPECT_FALSE(fichier_servir_dans(abime->table, "/css/app.css", ""));
}

// The table this program was built with.
TEST(TableIntegree, CoherenteAvecSesFichiers) {
  const auto& table = table_embarquee();
  ASSERT_NE(fichier_chercher(table, "/index.html"), nullptr);
  std::vector<std::string> attendus;
  for (std::size_t i = 0; i < table.fichiers.size(); ++i) {
    const auto& fichier = table.fichiers[i];
    if (i > 0) {
      EXPECT_LT(table.fichiers[i - 1].chemin, fichier.chemin) << "table triée, chaque chemin une fois";
    }
    EXPECT_TRUE(fichier.chemin.starts_with('/')) << fichier.chemin;
    const auto reponse = fichier_servir(fichier.chemin, origine_embarquee);
    ASSERT_TRUE(reponse) << fichier.chemin;
    EXPECT_EQ(reponse->corps.size(), fichier.taille_originale) << fichier.chemin;
    if (fichier.chemin.ends_with(".js")) attendus.push_back(outils::expression_hachage(reponse->corps));
    // The page reaches the addresses the policy allows: those of the build.
    for (const auto& [constante, valeur] : {std::pair{outils::constante_serveur, TAVISEN_SERVEUR},
                                            std::pair{outils::constante_fuites, TAVISEN_SERVICE_FUITES}}) {
      if (fichier.chemin != constante.chemin) continue;
      const std::string declaration = "const " + std::string(constante.nom) + " = \"" + valeur + "\";\n";
      EXPECT_NE(reponse->corps.find(declaration), std::string::npos) << fichier.chemin;
    }
  }
  EXPECT_EQ(hachages_scripts_embarques(), attendus);

  // One inline-script entry per HTML file; the document itself has no inline script, so its
  // policy allows only the script files.
  std::vector<std::string_view> html;
  for (const auto& fichier : table.fichiers) {
    if (fichier.chemin.ends_with(".html")) html.push_back(fichier.chemin);
  }
  std::vector<std::string_view> en_ligne;
  for (const auto& entree : table.en_ligne) en_ligne.push_back(entree.chemin);
  EXPECT_EQ(en_ligne, html);
  EXPECT_NE(std::find(en_ligne.begin(), en_ligne.end(), "/index.html"), en_ligne.end());
  EXPECT_TRUE(hachages_en_ligne("/index.html").empty());

  const auto document = fichier_servir("/", origine_embarquee);
  ASSERT_TRUE(document);
  auto hachages = hachages_scripts_embarques();
  for (auto& hachage : hachages_en_ligne("/index.html")) hachages.push_back(hachage);
  EXPECT_EQ(document->type_contenu, "text/html");
  EXPECT_EQ(entete(*document, "Content-Security-Policy"), politique_contenu(hachages));
}

}  // namespace
}  // namespace tavisen::configuration
