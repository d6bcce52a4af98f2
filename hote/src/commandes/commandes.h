#pragma once
// The dispatcher of the twelve native commands the page invokes through the bridge.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commun/resultat.h"
#include "plateforme/coquille.h"

namespace tavisen {

// Runs the command named exactly `nom` with its argument record and gives its answer: a JSON
// value (null, a text or a boolean) or one failure text. A missing or mistyped argument is a
// failure naming the key and the command, and nothing runs. Empty when `nom` is not one of the
// twelve: the shell then answers with its own not-found failure.
std::optional<Resultat<nlohmann::json>> commande_traiter(plateforme::Coquille& coquille,
                                                         std::string_view nom,
                                                         const nlohmann::json& arguments);

// The commands that touch only the sealed files, never the window or the shell: the shell may
// run them away from its event loop, so that sealing and writing a large file does not freeze
// the window, as long as every command still runs one at a time and in the order of the calls.
bool commande_hors_fil(std::string_view nom);

}  // namespace tavisen
