/*
 * Builds the page's content-security policy and copies script hashes out of the embedded table.
 * politique_composer assembles fixed directives around the given hashes and origins, and
 * politique_contenu fills in the build's server and range-service origins.
 */
#include "configuration/politique.h"

#include "configuration/application.h"
#include "configuration/table_embarquee.h"

namespace tavisen::configuration {

std::string politique_composer(const std::vector<std::string>& hachages_scripts,
                               std::string_view origine_serveur, std::string_view origine_fuites) {
  std::string script = "script-src 'self'";
  // {"'sha256-A'", "'sha256-B'"} gives "script-src 'self' 'sha256-A' 'sha256-B'"; an empty list
  // leaves only 'self'.
  for (const auto& hachage : hachages_scripts) script += " " + hachage;
  std::string politique;
  politique += "default-src 'self'; ";
  politique += script + "; ";
  politique += "style-src 'self' 'unsafe-inline'; ";
  politique += "img-src 'self' data:; ";
  // connect-src is the last directive and has no closing "; "; it lists ipc:, the http channel,
  // then the two origins in that order.
  politique += "connect-src 'self' ipc: ";
  politique += canal_commandes_http;
  politique += " ";
  politique += origine_serveur;
  politique += " ";
  politique += origine_fuites;
  return politique;
}

std::string politique_contenu(const std::vector<std::string>& hachages_scripts) {
  return politique_composer(hachages_scripts, origine_serveur(), origine_service_fuites());
}

std::vector<std::string> hachages_scripts_embarques() {
  const auto& table = table_embarquee();
  return {table.hachages_scripts.begin(), table.hachages_scripts.end()};
}

std::vector<std::string> hachages_en_ligne(std::string_view chemin) {
  return hachages_en_ligne_dans(table_embarquee(), chemin);
}

}  // namespace tavisen::configuration
