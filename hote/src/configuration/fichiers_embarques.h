#pragma once
// Answers the web view's requests to the embedded origin from the built-in file table, as a
// web server would: the page loads with relative addresses and never notices the difference.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "configuration/table_embarquee.h"

namespace tavisen::configuration {

struct ReponseEmbarquee {
  int statut;
  std::string type_contenu;
  std::vector<std::pair<std::string, std::string>> entetes;
  std::string corps;
};

// chemin_requete: the request's path as the web view gives it, query and fragment allowed
// ("/js/app.js", "/", "/index.html?x#y"). origine_demandeur: the requesting page's origin,
// echoed in Access-Control-Allow-Origin. Empty only when no file can answer: the table lacks
// index.html, or an entry does not decompress.
std::optional<ReponseEmbarquee> fichier_servir(std::string_view chemin_requete,
                                               std::string_view origine_demandeur);

// The same over any table; the policy of HTML files is built for the build's origins.
std::optional<ReponseEmbarquee> fichier_servir_dans(const TableEmbarquee& table,
                                                    std::string_view chemin_requete,
                                                    std::string_view origine_demandeur);

// The table path a request resolves to before any fallback: "/" + the decoded path, or
// "/index.html" for the bare origin.
std::string chemin_demande(std::string_view chemin_requete);

// Percent-escapes decoded once; an escape that is not "%" and two hexadecimal digits stays as
// it is.
std::string pourcent_decoder(std::string_view texte);

std::string_view type_contenu_pour(std::string_view chemin);

}  // namespace tavisen::configuration
