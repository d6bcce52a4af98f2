#include "configuration/autorisations.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "configuration/adresse.h"

namespace tavisen::configuration {
namespace {

TEST(Autorisations, FamillesEtNombres) {
  const std::pair<std::string_view, std::size_t> attendu[] = {
      {"plugin:app", 8},       {"plugin:autostart", 3},  {"plugin:clipboard-manager", 2},
      {"plugin:event", 4},     {"plugin:global-shortcut", 2}, {"plugin:http", 5},
      {"plugin:image", 5},     {"plugin:menu", 22},      {"plugin:notification", 16},
      {"plugin:path", 8},      {"plugin:resources", 1},  {"plugin:tray", 12},
      {"plugin:webview", 4},   {"plugin:window", 35},
  };
  const auto familles = familles_facilites();
  ASSERT_EQ(familles.size(), std::size(attendu));
  std::size_t total = 0;
  for (std::size_t i = 0; i < familles.size(); ++i) {
    EXPECT_EQ(familles[i].nom, attendu[i].first);
    EXPECT_EQ(familles[i].commandes.size(), attendu[i].second) << familles[i].nom;
    total += familles[i].commandes.size();
  }
  EXPECT_EQ(total, 127u);

  // Every command once, and nothing else in the table but the URL opener's key.
  const auto& table = autorisations_page();
  std::set<std::string> cles;
  for (const auto& famille : familles) {
    for (const auto commande : famille.commandes) cles.insert(std::string(famille.nom) + "|" + std::string(commande));
  }
  cles.insert(std::string(cle_ouvreur_url));
  ASSERT_EQ(cles.size(), 128u);
  std::set<std::string> dans_table;
  for (const auto& [cle, autorisations] : table.autorisees) dans_table.insert(cle);
  EXPECT_EQ(dans_table, cles);
}

TEST(Autorisations, UneSeuleAutorisationLocalePourMain) {
  const auto& table = autorisations_page();
  const std::pair<std::string_view, int> portees_http[] = {
      {"plugin:http|fetch", 1},          {"plugin:http|fetch_cancel", 2},
      {"plugin:http|fetch_send", 3},     {"plugin:http|fetch_read_body", 4},
      {"plugin:http|fetch_cancel_body", 5},
  };
  for (const auto& [cle, autorisations] : table.autorisees) {
    ASSERT_EQ(autorisations.size(), 1u) << cle;
    const auto& autorisation = autorisations.front();
    EXPECT_EQ(autorisation.contexte, ContexteAutorisation::local) << cle;
    EXPECT_EQ(autorisation.fenetres, std::vector<std::string>{"main"}) << cle;
    EXPECT_TRUE(autorisation.vues_web.empty()) << cle;
    std::optional<int> portee;
    for (const auto& [cle_http, numero] : portees_http) {
      if (cle == cle_http) portee = numero;
    }
    EXPECT_EQ(autorisation.portee, portee) << cle;
  }
  EXPECT_TRUE(table.refusees.empty());
  EXPECT_TRUE(table.portees_globales.empty());

  ASSERT_EQ(table.portees.size(), 5u);
  const std::string serveur = *origine_de(TAVISEN_SERVEUR) + "/*";
  const std::string fuites = *origine_de(TAVISEN_SERVICE_FUITES) + "/*";
  for (int numero = 1; numero <= 5; ++numero) {
    const auto& entree = table.portees.at(numero);
    ASSERT_EQ(entree.autorise.size(), 2u);
    EXPECT_EQ(entree.autorise[0].url, serveur);
    EXPECT_EQ(entree.autorise[1].url, fuites);
    EXPECT_TRUE(entree.refuse.empty());
  }
}

TEST(Autorisations, CeQueLaPageAppelle) {
  for (const char* cle : {
           "plugin:window|theme", "plugin:event|listen", "plugin:event|unlisten",
           "plugin:global-shortcut|register", "plugin:global-shortcut|unregister",
           "plugin:clipboard-manager|write_text", "plugin:clipboard-manager|read_text",
           "plugin:notification|is_permission_granted", "plugin:notification|request_permission",
           "plugin:notification|notify", "plugin:window|start_dragging",
           "plugin:window|internal_toggle_maximize", "plugin:opener|open_url"}) {
    EXPECT_TRUE(commande_facilite_autorisee(cle, "main", true)) << cle;
    // The same call from another window, or from a page that is not the program's own.
    EXPECT_FALSE(commande_facilite_autorisee(cle, "secondaire", true)) << cle;
    EXPECT_FALSE(commande_facilite_autorisee(cle, "Main", true)) << cle;
    EXPECT_FALSE(commande_facilite_autorisee(cle, "", true)) << cle;
    EXPECT_FALSE(commande_facilite_autorisee(cle, "main", false)) << cle;
  }
}

TEST(Autorisations, ClesHorsTable) {
  for (const char* cle : {
           "plugin:window|close", "plugin:window|set_title", "plugin:window|destroy",
           "plugin:clipboard-manager|clear", "plugin:global-shortcut|is_registered",
           "plugin:global-shortcut|unregister_all", "plugin:global-shortcut|register_all",
           "plugin:opener|open_path", "plugin:shell|execute", "plugin:fs|read_file",
           // Close to a real key is not a real key.
           "plugin:window|Theme", "plugin:window|theme ", "plugin:window|", "plugin:window",
           "window|theme", "plugin:window||theme", "",
           // Host commands are never checked here: they are not facility commands.
           "local_lire"}) {
    EXPECT_FALSE(commande_facilite_autorisee(cle, "main", true)) << cle;
  }
}

TEST(Autorisations, HttpDansLaPortee) {
  const std::string serveur = TAVISEN_SERVEUR;
  const std::string fuites = TAVISEN_SERVICE_FUITES;
  for (const char* cle : {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body",
                          "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"}) {
    EXPECT_TRUE(commande_facilite_autorisee(cle, "main", true, serveur + "/api.php?action=login")) << cle;
    EXPECT_TRUE(commande_facilite_autorisee(cle, "main", true, fuites + "/range/21BD1")) << cle;
    EXPECT_FALSE(commande_facilite_autorisee(cle, "main", true, std::string("https://evil.example/"))) << cle;
    EXPECT_FALSE(commande_facilite_autorisee(cle, "main", false, serveur + "/api.php")) << cle;
    EXPECT_FALSE(commande_facilite_autorisee(cle, "autre", true, serveur + "/api.php")) << cle;
    // A scoped command that does not say where it goes is not let through.
    EXPECT_FALSE(commande_facilite_autorisee(cle, "main", true)) << cle;
  }
  // The built hosts themselves, reached another way: the other scheme, another port.
  for (const char* reglage : {TAVISEN_SERVEUR, TAVISEN_SERVICE_FUITES}) {
    const auto adresse = adresse_analyser(reglage);
    ASSERT_TRUE(adresse) << reglage;
    const std::string autre_schema = adresse->schema == "https" ? "http" : "https";
    const std::string port = adresse->port == 8443 ? "8444" : "8443";
    for (const std::string& url : {autre_schema + "://" + adresse->hote + ":" + std::to_string(adresse->port) + "/x",
                                   autre_schema + "://" + adresse->hote + "/x",
                                   adresse->schema + "://" + adresse->hote + ":" + port + "/x",
                                   adresse->schema + "://" + adresse->hote + ".evil.example/x"}) {
      EXPECT_FALSE(commande_facilite_autorisee("plugin:http|fetch", "main", true, url)) << url;
    }
  }
  // The address of a command outside the scoped family plays no part.
  EXPECT_TRUE(commande_facilite_autorisee("plugin:window|theme", "main", true, std::string("https://evil.example/")));
}

TEST(Autorisations, LaTableDesRefusPrime) {
  AutorisationsPage table;
  const Autorisation pour_main{ContexteAutorisation::local, {"main"}, {}, std::nullopt};
  table.autorisees["plugin:window|theme"] = {pour_main};
  table.autorisees["plugin:window|title"] = {pour_main};
  table.refusees["plugin:window|theme"] = {pour_main};
  table.refusees["plugin:window|title"] = {{ContexteAutorisation::local, {"autre"}, {}, std::nullopt}};
  EXPECT_FALSE(commande_facilite_autorisee_dans(table, "plugin:window|theme", "main", true));
  EXPECT_TRUE(commande_facilite_autorisee_dans(table, "plugin:window|title", "main", true));

  // A deny value of the scope wins over an allow value that also matches.
  table.autorisees["plugin:http|fetch"] = {{ContexteAutorisation::local, {"main"}, {}, 1}};
  table.portees[1] = {{{"https://h.example/*"}}, {{"https://h.example/prive/*"}}};
  EXPECT_TRUE(commande_facilite_autorisee_dans(table, "plugin:http|fetch", "main", true,
                                               std::string_view("https://h.example/public")));
  EXPECT_FALSE(commande_facilite_autorisee_dans(table, "plugin:http|fetch", "main", true,
                                                std::string_view("https://h.example/prive/x")));
  // A grant naming a scope entry that does not exist admits nothing.
  table.portees.clear();
  EXPECT_FALSE(commande_facilite_autorisee_dans(table, "plugin:http|fetch", "main", true,
                                                std::string_view("https://h.example/public")));
}

}  // namespace
}  // namespace tavisen::configuration
