/*
 * Accepts only an absolute https address with a host, then starts xdg-open on it asynchronously.
 * xdg-open is searched on PATH, and its output is discarded. A failed launch becomes an error
 * carrying GLib's message.
 */
#include "plateforme/gtk/ouverture.h"

#include <glib.h>

#include <string>

#include "configuration/adresse.h"

namespace tavisen::plateforme::gtk {

bool adresse_ouvrable(std::string_view adresse) {
  const auto lue = configuration::adresse_analyser(adresse);
  return lue && lue->schema == "https" && !lue->hote.empty();
}

Resultat<Rien> adresse_ouvrir(std::string_view adresse) {
  if (!adresse_ouvrable(adresse)) return echec("adresse refusée : seule une adresse https absolue s'ouvre");
  std::string texte(adresse);
  // The array goes straight to the program with no shell, so the address stays one argument
  // whatever it contains.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), texte.data(), nullptr};
  GError* erreur = nullptr;
  const gboolean lance = g_spawn_async(
      nullptr, argv, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, nullptr, &erreur);
  if (!lance) {
    std::string message = std::string("ouverture impossible : ") + (erreur ? erreur->message : "");
    g_clear_error(&erreur);
    return echec(std::move(message));
  }
  return Rien{};
}

}  // namespace tavisen::plateforme::gtk
