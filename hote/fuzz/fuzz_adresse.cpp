// Addresses as the HTTP scope reads them. Whatever the reader accepts reads back the same, and
// the HTTP facility is granted only for the build's two origins.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "configuration/adresse.h"
#include "configuration/application.h"
#include "configuration/autorisations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace tavisen::configuration;
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  const auto adresse = adresse_analyser(texte);
  const auto origine = origine_de(texte);
  if (adresse.has_value() != origine.has_value()) __builtin_trap();
  if (adresse) {
    if (*origine != origine_serialiser(*adresse)) __builtin_trap();
    const auto relue = adresse_analyser(*origine + adresse->chemin);
    if (!relue || origine_serialiser(*relue) != *origine || relue->chemin != adresse->chemin) __builtin_trap();
  }
  if (commande_facilite_autorisee("plugin:http|fetch", "main", true, texte)) {
    if (!origine || (*origine != origine_serveur() && *origine != origine_service_fuites())) __builtin_trap();
  }
  // A pattern and a text, split at the first newline.
  const std::size_t coupure = texte.find('\n');
  if (coupure != std::string_view::npos) {
    adresse_correspond(texte.substr(0, coupure), texte.substr(coupure + 1));
    motif_global_correspond(texte.substr(0, coupure), texte.substr(coupure + 1));
  }
  return 0;
}
