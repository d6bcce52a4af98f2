#pragma once
// Starting the program when the user signs in.
//
// Stands for the current user's registry values "SOFTWARE\Microsoft\Windows\CurrentVersion\Run"
// (REG_SZ `nom` = the program's path in double quotes, so that a path with spaces cannot start
// another program; no arguments) and "...\Explorer\StartupApproved\Run" (REG_BINARY `nom`,
// 02 00 00 00 and eight zero bytes when approved). Contract: activer writes the entry and marks
// it approved (StartupApproved not openable is still a success); desactiver deletes the entry,
// and an entry that does not exist is a failure (the system's not-found text); est_actif is true
// when the entry exists and holds text and the user has not disabled it in the system's start-up
// list (a StartupApproved value of at least 8 bytes whose last 8 are not all zero), false
// otherwise, a failure only when the place itself cannot be read. Failure texts are system
// failure texts (erreur_systeme.h). The Linux backend keeps the freedesktop autostart entry
// `nom`.desktop under $XDG_CONFIG_HOME/autostart (else $HOME/.config/autostart), its Exec
// quoted; Hidden=true or X-GNOME-Autostart-enabled=false play the part of a disabling
// StartupApproved value, and an entry that cannot be read counts as absent.

#include <filesystem>
#include <string_view>

#include "commun/resultat.h"

namespace tavisen::plateforme {

// The running program's full path, as the system reports it.
Resultat<std::filesystem::path> chemin_programme();

Resultat<Rien> demarrage_auto_activer(std::string_view nom, const std::filesystem::path& programme);

Resultat<Rien> demarrage_auto_desactiver(std::string_view nom);

Resultat<bool> demarrage_auto_est_actif(std::string_view nom);

}  // namespace tavisen::plateforme
