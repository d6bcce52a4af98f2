/*
 * Builds, once, the table of plugin commands the page's main window may call, and answers
 * permission checks against it. construire gives each command of familles, plus the URL opener
 * key, one local authorization for the window labelled identite::libelle_fenetre. The five HTTP
 * commands also get scope numbers 1 to 5, each pointing at the same allow list from
 * motifs_portee_http. commande_facilite_autorisee_dans looks up "family|command", applies refusals
 * first, then needs a matching authorization and, where a scope applies, a URL inside an allowed
 * pattern and outside every refused one. The refusees and portees_globales maps are read there,
 * but construire fills neither.
 */
#include "configuration/autorisations.h"

#include <algorithm>

#include "configuration/adresse.h"
#include "configuration/application.h"
#include "configuration/identite.h"

namespace tavisen::configuration {

namespace {

// A command missing from these lists gets no key and is refused, since the lookup of its key fails
// first.
const std::vector<FamilleFacilite> familles{
    {"plugin:app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "shell_version"}},
    {"plugin:autostart", {"disable", "enable", "is_enabled"}},
    {"plugin:clipboard-manager", {"read_text", "write_text"}},
    {"plugin:event", {"emit", "emit_to", "listen", "unlisten"}},
    // Only what the permissions allow-register and allow-unregister give: not is_registered,
    // not unregister_all.
    {"plugin:global-shortcut", {"register", "unregister"}},
    {"plugin:http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
    {"plugin:image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"plugin:menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"plugin:notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
    {"plugin:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"plugin:resources", {"close"}},
    {"plugin:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"plugin:webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"plugin:window",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position",
      "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_focus", "show",
      "start_dragging", "theme", "title", "unmaximize"}},
};

// Each HTTP command names its own scope entry; the five entries are the same.
std::optional<int> numero_portee_http(std::string_view commande) {
  // These numbers must match the loop in construire that fills scopes 1 to 5, or a command's scope
  // would have no entry and the command would never be allowed.
  if (commande == "fetch") return 1;
  if (commande == "fetch_cancel") return 2;
  if (commande == "fetch_send") return 3;
  if (commande == "fetch_read_body") return 4;
  if (commande == "fetch_cancel_body") return 5;
  return std::nullopt;
}

// A local authorization holds only when the call comes from the page's own origin; the window list
// is one glob pattern, the main window's label.
Autorisation autorisation_main(std::optional<int> portee) {
  return {ContexteAutorisation::local, {std::string(identite::libelle_fenetre)}, {}, portee};
}

AutorisationsPage construire() {
  AutorisationsPage autorisations;
  for (const auto& famille : familles) {
    for (const auto commande : famille.commandes) {
      // Keys look like "plugin:window|hide", the form commande_facilite_autorisee_dans splits at
      // '|'.
      const std::string cle = std::string(famille.nom) + "|" + std::string(commande);
      const auto portee = famille.nom == famille_http ? numero_portee_http(commande) : std::nullopt;
      autorisations.autorisees[cle].push_back(autorisation_main(portee));
    }
  }
  // The URL opener gets an unscoped authorization, so no URL is needed for it to pass.
  autorisations.autorisees[std::string(cle_ouvreur_url)].push_back(autorisation_main(std::nullopt));

  EntreePortee entree;
  for (auto& motif : motifs_portee_http()) entree.autorise.push_back({std::move(motif)});
  // Each scope gets its own copy of the same entry.
  for (int numero = 1; numero <= 5; ++numero) autorisations.portees[numero] = entree;
  return autorisations;
}

bool autorisation_correspond(const Autorisation& autorisation, std::string_view libelle_fenetre,
                             bool origine_propre) {
  // A local authorization fails from any foreign origin before its windows are even checked.
  if (autorisation.contexte == ContexteAutorisation::local && !origine_propre) return false;
  return std::any_of(autorisation.fenetres.begin(), autorisation.fenetres.end(),
                     [&](const std::string& motif) { return motif_global_correspond(motif, libelle_fenetre); });
}

bool une_correspond(const std::vector<ValeurPortee>& valeurs, std::string_view url) {
  return std::any_of(valeurs.begin(), valeurs.end(),
                     [&](const ValeurPortee& valeur) { return adresse_correspond(valeur.url, url); });
}

}  // namespace

std::span<const FamilleFacilite> familles_facilites() { return familles; }

std::vector<std::string> motifs_portee_http() {
  return {origine_serveur() + "/*", origine_service_fuites() + "/*"};
}

// A function-local static: built on the first call, read-only afterwards, and shared by every
// check.
const AutorisationsPage& autorisations_page() {
  static const AutorisationsPage autorisations = construire();
  return autorisations;
}

bool commande_facilite_autorisee_dans(const AutorisationsPage& autorisations, std::string_view cle,
                                      std::string_view libelle_fenetre, bool origine_propre,
                                      std::optional<std::string_view> url) {
  const auto autorisees = autorisations.autorisees.find(cle);
  if (autorisees == autorisations.autorisees.end()) return false;

  // Any matching refusal wins over every authorization of the key.
  if (const auto refusees = autorisations.refusees.find(cle); refusees != autorisations.refusees.end()) {
    for (const auto& refus : refusees->second) {
      if (autorisation_correspond(refus, libelle_fenetre, origine_propre)) return false;
    }
  }

  const auto separateur = cle.find('|');
  // With no '|' in the key, separateur is npos and the whole key serves as the family.
  const auto famille = cle.substr(0, separateur);
  const auto globale = autorisations.portees_globales.find(famille);

  for (const auto& autorisation : autorisees->second) {
    if (!autorisation_correspond(autorisation, libelle_fenetre, origine_propre)) continue;
    // Unscoped with no global scope: allowed without looking at any URL.
    if (!autorisation.portee && globale == autorisations.portees_globales.end()) return true;

    // A scoped command without an address to test cannot be shown to stay inside its scope.
    if (!url) continue;
    std::vector<ValeurPortee> autorise;
    std::vector<ValeurPortee> refuse;
    if (autorisation.portee) {
      const auto entree = autorisations.portees.find(*autorisation.portee);
      // A scope number with no entry skips this authorization and tries the next one.
      if (entree == autorisations.portees.end()) continue;
      autorise = entree->second.autorise;
      refuse = entree->second.refuse;
    }
    if (globale != autorisations.portees_globales.end()) {
      autorise.insert(autorise.end(), globale->second.autorise.begin(), globale->second.autorise.end());
      refuse.insert(refuse.end(), globale->second.refuse.begin(), globale->second.refuse.end());
    }
    if (une_correspond(autorise, *url) && !une_correspond(refuse, *url)) return true;
  }
  return false;
}

// Checks against the one shared table that autorisations_page builds.
bool commande_facilite_autorisee(std::string_view cle, std::string_view libelle_fenetre,
                                 bool origine_propre, std::optional<std::string_view> url) {
  return commande_facilite_autorisee_dans(autorisations_page(), cle, libelle_fenetre, origine_propre, url);
}

}  // namespace tavisen::configuration
