// A request to the embedded origin: the path as the web view hands it over, then the
// requesting page's origin after the first newline. No header value may end the header.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "configuration/fichiers_embarques.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace tavisen::configuration;
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  const std::size_t coupure = texte.find('\n');
  const std::string_view chemin = texte.substr(0, coupure);
  const std::string_view origine =
      coupure == std::string_view::npos ? std::string_view("tavisen://localhost") : texte.substr(coupure + 1);
  const auto reponse = fichier_servir(chemin, origine);
  if (!reponse) return 0;
  for (const auto& [nom, valeur] : reponse->entetes) {
    if (nom.find_first_of("\r\n") != std::string::npos || valeur.find_first_of("\r\n") != std::string::npos) {
      __builtin_trap();
    }
  }
  return 0;
}
