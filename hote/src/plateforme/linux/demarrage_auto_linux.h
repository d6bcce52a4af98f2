#pragma once
// How the autostart entry is written and read, open to the tests.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavisen::plateforme::detail_linux {

// One argument of an Exec line, quoted and escaped as the Desktop Entry rules read it back.
std::string argument_exec(std::string_view argument);

// The whole entry: the program alone on its Exec line, approved.
std::string entree_autostart(std::string_view nom, const std::filesystem::path& programme);

// Has an Exec key in [Desktop Entry] and is not switched off by Hidden=true or
// X-GNOME-Autostart-enabled=false.
bool entree_active(std::string_view texte);

// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
std::optional<std::filesystem::path> dossier_autostart();

}  // namespace tavisen::plateforme::detail_linux
