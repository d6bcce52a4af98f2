#pragma once
// Where the user's application data lives.
//
// Stands for %APPDATA% (the roaming application-data folder of the Windows account). Contract:
// racine_donnees() gives the folder the product's own folder goes into, or nothing when it cannot
// be known: on Windows, APPDATA absent or not valid Unicode; on Linux, neither $XDG_DATA_HOME nor
// $HOME/.local/share gives an absolute path in valid UTF-8. It creates nothing.
// dossier_creer() makes a folder and every missing parent; a folder that already exists is no
// failure. The folders it creates are the user's alone (0700 on Linux whatever the umask; on
// Windows the profile's inherited access rules). Its failure is the system failure text.
// dossier_prive() is dossier_creer() for a folder of the user's secrets, which is then used only
// when it is theirs, by the path it answers. On Linux a link at its name, another user's folder,
// or a folder above it (up to the nearest one root owns) that is another user's or that another
// user can write and is not sticky, is refused with one line that names it and says why; a
// folder of the user's own that is open to group or others is closed to them (0700) before use;
// the path answered is the folder's real one, with no link on the way. On Windows it is
// dossier_creer() and answers `dossier`: %APPDATA% lies in the account's profile, whose access
// rules keep other accounts out.

#include <filesystem>
#include <optional>

#include "commun/resultat.h"

namespace tavisen::plateforme {

std::optional<std::filesystem::path> racine_donnees();

Resultat<Rien> dossier_creer(const std::filesystem::path& dossier);

Resultat<std::filesystem::path> dossier_prive(const std::filesystem::path& dossier);

}  // namespace tavisen::plateforme
