#pragma once
// The page's content-security policy: which scripts, styles and images it may load and, above
// all, the only addresses its requests may reach (the shell's command channel, the server, the
// breached-password range service).

#include <string>
#include <string_view>
#include <vector>

namespace tavisen::configuration {

// The http form of the shell's command channel; `ipc:` is its other form.
inline constexpr std::string_view canal_commandes_http = "http://ipc.localhost";

// The policy with these source expressions (each "'sha256-…'", quotes included) added to its
// script directive, connecting to the two given origins.
std::string politique_composer(const std::vector<std::string>& hachages_scripts,
                               std::string_view origine_serveur, std::string_view origine_fuites);

// The same for the origins of the build's server and range service.
std::string politique_contenu(const std::vector<std::string>& hachages_scripts);

// One expression per embedded script file, computed over its bytes as served.
std::vector<std::string> hachages_scripts_embarques();

// The expressions of the scripts written inside an embedded HTML file ("/index.html"); empty
// for a file that has none or is not in the table.
std::vector<std::string> hachages_en_ligne(std::string_view chemin);

}  // namespace tavisen::configuration
