#include "configuration/application.h"

#include "configuration/adresse.h"
#include "configuration/icone_defaut.h"

#ifndef TAVISEN_SERVEUR
#error "TAVISEN_SERVEUR must be given by the build"
#endif
#ifndef TAVISEN_SERVICE_FUITES
#error "TAVISEN_SERVICE_FUITES must be given by the build"
#endif

namespace tavisen::configuration {

namespace {

// The embedder checks both settings when the program is built and stops the build on an
// address without an origin, so the empty fallback is never reached by a built program.
std::string origine_ou_vide(std::string_view adresse) { return origine_de(adresse).value_or(""); }

}  // namespace

std::span<const std::uint8_t> icone_defaut_rgba() { return genere::icone_defaut_pixels(); }

std::string_view serveur_defaut() { return TAVISEN_SERVEUR; }

std::string_view service_fuites() { return TAVISEN_SERVICE_FUITES; }

const std::string& origine_serveur() {
  static const std::string origine = origine_ou_vide(serveur_defaut());
  return origine;
}

const std::string& origine_service_fuites() {
  static const std::string origine = origine_ou_vide(service_fuites());
  return origine;
}

}  // namespace tavisen::configuration
