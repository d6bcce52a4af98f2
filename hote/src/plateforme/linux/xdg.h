#pragma once
// The freedesktop base folders of the current user.

#include <filesystem>
#include <optional>

namespace tavisen::plateforme::detail_linux {

// $variable when it is an absolute path in valid UTF-8, else $HOME/repli_sous_home under the
// same conditions, else nothing.
std::optional<std::filesystem::path> dossier_xdg(const char* variable, const char* repli_sous_home);

// $XDG_DATA_HOME, else ~/.local/share.
inline std::optional<std::filesystem::path> donnees_xdg() {
  return dossier_xdg("XDG_DATA_HOME", ".local/share");
}

// $XDG_CONFIG_HOME, else ~/.config.
inline std::optional<std::filesystem::path> configuration_xdg() {
  return dossier_xdg("XDG_CONFIG_HOME", ".config");
}

}  // namespace tavisen::plateforme::detail_linux
