/*
 * Tests for the page's permission table and its check. The expected keys are written out in full
 * and compared with `autorisations_page()`. Every grant is checked to be local, limited to the
 * window "main" and, for the five http commands only, tied to a numbered URL scope.
 * `commande_facilite_autorisee` is then probed with real, foreign and malformed keys, other
 * windows, non-local pages and near-miss URLs. A hand-built table shows that deny entries, and
 * deny patterns inside a scope, win over grants.
 */
#include "configuration/autorisations.h"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "configuration/adresse.h"

namespace tavisen::configuration {
namespace {

// The whole table, written out: a misspelt, missing or extra key fails here, whatever the
// table's own list of families says.
TEST(Autorisations, LaTableEntiereDesCles) {
  // Each family is paired with its command names separated by single spaces. The loop below
  // expands every pair into "family|command" keys.
  const std::pair<std::string_view, std::string_view> familles_attendues[] = {
      {"plugin:app",
       "bundle_type identifier name register_listener remove_listener supports_multiple_windows version "
       "shell_version"},
      {"plugin:autostart", "disable enable is_enabled"},
      {"plugin:clipboard-manager", "read_text write_text"},
      {"plugin:event", "emit emit_to listen unlisten"},
      {"plugin:global-shortcut", "register unregister"},
      {"plugin:http", "fetch fetch_cancel fetch_cancel_body fetch_read_body fetch_send"},
      {"plugin:image", "from_bytes from_path new rgba size"},
      {"plugin:menu",
       "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
       "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
       "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
      {"plugin:notification",
       "batch cancel check_permissions create_channel delete_channel get_active get_pending "
       "is_permission_granted list_channels notify permission_state register_action_types register_listener "
       "remove_active request_permission show"},
      {"plugin:path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
      {"plugin:resources", "close"},
      {"plugin:tray",
       "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
       "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
      {"plugin:webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
      {"plugin:window",
       "activity_name available_monitors current_monitor cursor_position get_all_windows hide inner_position "
       "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
       "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible maximize "
       "minimize monitor_from_point outer_position outer_size primary_monitor scale_factor scene_identifier "
       "set_focus show start_dragging theme title unmaximize"},
  };
  // The opener key is seeded by hand because opener has no row in `familles_attendues`. So it is
  // also expected to be absent from `familles_facilites()` further down.
  std::set<std::string> attendues{"plugin:opener|open_url"};
  for (const auto& [famille, commandes] : familles_attendues) {
    for (std::size_t debut = 0; debut < commandes.size();) {
      // `find` returns npos on the last word, and `std::min` clamps it to the size. For "read_text
      // write_text" (20 chars), the first word ends at 9 and the next starts at 10. The second
      // search gives npos, clamped to 20, which yields "write_text"; `debut` then becomes 21 and
      // the loop ends.
      const std::size_t fin = std::min(commandes.find(' ', debut), commandes.size());
      attendues.insert(std::string(famille) + "|" + std::string(commandes.substr(debut, fin - debut)));
      debut = fin + 1;
    }
  }
  // The expansion must give 128 distinct keys, opener included. A dropped space, which would merge
  // two words into one, or a duplicate word is caught here, before the comparison with the table.
  ASSERT_EQ(attendues.size(), 128u);
  std::set<std::string> dans_table;
  // Only the key strings are compared; the grant contents are checked in the next test.
  for (const auto& [cle, autorisations] : autorisations_page().autorisees) dans_table.insert(cle);
  EXPECT_EQ(dans_table, attendues);

  // The families the shell is told about are the table's, in the same order.
  std::vector<std::string_view> noms;
  // Order matters here: the reported families must follow the table's order exactly.
  for (const auto& famille : familles_facilites()) noms.push_back(famille.nom);
  std::vector<std::string_view> noms_attendus;
  for (const auto& [famille, commandes] : familles_attendues) noms_attendus.push_back(famille);
  EXPECT_EQ(noms, noms_attendus);
}

// Every allowed key must hold exactly one grant: local context, window list exactly {"main"} and
// an empty webview list. No deny entries and no global scopes may exist.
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
    // The scope stays empty unless the key is one of the five http commands. For example,
    // "plugin:window|theme" expects no scope, and "plugin:http|fetch_send" expects scope 3.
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
    // Allowed only with the exact label "main" and the third argument true. The calls below show
    // that case differences, an empty label or a non-local page are all refused.
    EXPECT_TRUE(commande_facilite_autorisee(cle, "main", true)) << cle;
    // The same call from another window, or from a page that is not the program's own.
    EXPECT_FALSE(commande_facilite_autorisee(cle, "secondaire", true)) << cle;
    EXPECT_FALSE(commande_facilite_autorisee(cle, "Main", true)) << cle;
    EXPECT_FALSE(commande_facilite_autorisee(cle, "", true)) << cle;
    EXPECT_FALSE(commande_facilite_autorisee(cle, "main", false)) << cle;
  }
}

// Matching is on the exact string: no trimming, no case folding and no prefix or family match.
// Host command names fall outside the table and are refused like any unknown key.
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
    // Each condition of a grant is required on its own: a right URL does not make up for a
    // non-local page or a window other than "main".
    EXPECT_FALSE(commande_facilite_autorisee(cle, "autre", true, serveur + "/api.php")) << cle;
    // A scoped command that does not say where it goes is not let through.
    EXPECT_FALSE(commande_facilite_autorisee(cle, "main", true)) << cle;
  }
  // The built hosts themselves, reached another way: the other scheme, another port.
  for (const char* reglage : {TAVISEN_SERVEUR, TAVISEN_SERVICE_FUITES}) {
    // For each built address, four near-miss URLs are made: the other scheme on the same port, the
    // other scheme with no port, the same scheme on another port, and the host used as the prefix
    // of a longer domain.
    const auto adresse = adresse_analyser(reglage);
    ASSERT_TRUE(adresse) << reglage;
    const std::string autre_schema = adresse->schema == "https" ? "http" : "https";
    // The replacement port always differs from the built one: 8444 if the built port is 8443,
    // otherwise 8443.
    const std::string port = adresse->port == 8443 ? "8444" : "8443";
    for (const std::string& url : {autre_schema + "://" + adresse->hote + ":" + std::to_string(adresse->port) + "/x",
                                   autre_schema + "://" + adresse->hote + "/x",
                                   adresse->schema + "://" + adresse->hote + ":" + port + "/x",
                                   adresse->schema + "://" + adresse->hote + ".evil.example/x"}) {
      // All four are refused, so a scope entry matches on the whole origin (scheme, host and
      // port), not on a host prefix.
      EXPECT_FALSE(commande_facilite_autorisee("plugin:http|fetch", "main", true, url)) << url;
    }
  }
  // The address of a command outside the scoped family plays no part.
  EXPECT_TRUE(commande_facilite_autorisee("plugin:window|theme", "main", true, std::string("https://evil.example/")));
}

TEST(Autorisations, LaTableDesRefusPrime) {
  // A table built in the test itself, so that precedence can be checked through
  // `commande_facilite_autorisee_dans` without touching the program's table.
  AutorisationsPage table;
  const Autorisation pour_main{ContexteAutorisation::local, {"main"}, {}, std::nullopt};
  table.autorisees["plugin:window|theme"] = {pour_main};
  table.autorisees["plugin:window|title"] = {pour_main};
  // "theme" is denied with the same grant that allows it, so it is refused. The denial of "title"
  // names only the window "autre", so "main" still passes.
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
  // The grant still points to scope 1, but once the scope entries are cleared, no URL can match
  // and the call is refused.
  EXPECT_FALSE(commande_facilite_autorisee_dans(table, "plugin:http|fetch", "main", true,
                                                std::string_view("https://h.example/public")));
}

}  // namespace
}  // namespace tavisen::configuration
