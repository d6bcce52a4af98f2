#pragma once
// The page's capability, `autorisations_page`: which facility commands ("plugin:…|…") the page
// of the window `main`, loaded from the program's own embedded origin, may call, and which
// URLs the HTTP facility may reach for it. The host's own native commands are not in it: they
// are never checked against it.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavisen::configuration {

// Local: the program's own pages as the shell serves them. No remote origin is granted anything.
enum class ContexteAutorisation { local, distant };

struct Autorisation {
  ContexteAutorisation contexte;
  std::vector<std::string> fenetres;   // window-label patterns ("*" is any run of characters)
  std::vector<std::string> vues_web;   // web-view label patterns
  std::optional<int> portee;           // number of an entry of the URL scope table
};

struct ValeurPortee {
  std::string url;  // "scheme://host[:port]/path", the path possibly holding "*"
};

struct EntreePortee {
  std::vector<ValeurPortee> autorise;
  std::vector<ValeurPortee> refuse;
};

struct AutorisationsPage {
  std::map<std::string, std::vector<Autorisation>, std::less<>> autorisees;
  std::map<std::string, std::vector<Autorisation>, std::less<>> refusees;
  std::map<int, EntreePortee> portees;
  // Scope values that apply to every command of a facility, by facility ("plugin:http").
  std::map<std::string, EntreePortee, std::less<>> portees_globales;
};

struct FamilleFacilite {
  std::string_view nom;  // "plugin:window"
  std::vector<std::string_view> commandes;
};

// The fourteen families the page is granted, each with every command it may call.
std::span<const FamilleFacilite> familles_facilites();

// The URL opener's one command, for the update dialog's download button.
inline constexpr std::string_view cle_ouvreur_url = "plugin:opener|open_url";
inline constexpr std::string_view famille_http = "plugin:http";

// Built once, when first asked; never changed afterwards.
const AutorisationsPage& autorisations_page();

// The scope patterns of the HTTP facility: the server's and the range service's origin + "/*".
std::vector<std::string> motifs_portee_http();

// Whether the shell lets a facility command through: its key is in the allowed table with a
// grant for this window and a local origin, no grant of the denied table matches, and for the
// HTTP family the request's URL (required) matches the scope the grant names.
bool commande_facilite_autorisee(std::string_view cle, std::string_view libelle_fenetre,
                                 bool origine_propre, std::optional<std::string_view> url = std::nullopt);

bool commande_facilite_autorisee_dans(const AutorisationsPage& autorisations, std::string_view cle,
                                      std::string_view libelle_fenetre, bool origine_propre,
                                      std::optional<std::string_view> url = std::nullopt);

}  // namespace tavisen::configuration
