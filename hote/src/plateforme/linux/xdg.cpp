/*
 * Finds a freedesktop base folder: the named environment variable if usable, else a folder under
 * $HOME, each value taken only when it is absolute and valid UTF-8.
 */
#include "plateforme/linux/xdg.h"

#include <cstdlib>
#include <string_view>

#include "stockage/utf8.h"

namespace tavisen::plateforme::detail_linux {

namespace {

std::optional<std::filesystem::path> variable_absolue(const char* nom) {
  const char* valeur = std::getenv(nom);
  if (valeur == nullptr) return std::nullopt;
  const std::string_view texte(valeur);
  // A relative value would put the user's files wherever the program was started from.
  if (texte.empty() || texte.front() != '/' || !utf8_valide(texte)) return std::nullopt;
  return std::filesystem::path(texte);
}

}  // namespace

std::optional<std::filesystem::path> dossier_xdg(const char* variable,
                                                 const char* repli_sous_home) {
  if (auto dossier = variable_absolue(variable)) return dossier;
  // A relative or invalid XDG value falls back here: XDG_CONFIG_HOME=conf with HOME=/home/a gives
  // /home/a/.config.
  if (auto maison = variable_absolue("HOME")) return *maison / repli_sous_home;
  return std::nullopt;
}

}  // namespace tavisen::plateforme::detail_linux
