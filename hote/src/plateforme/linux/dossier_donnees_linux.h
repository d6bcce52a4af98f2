#pragma once
// The folders of the user's secrets, held open: what is checked is what is then used.

#include <filesystem>

#include "commun/resultat.h"
#include "plateforme/linux/descripteur.h"

namespace tavisen::plateforme::detail_linux {

struct DossierAMoi {
  Descripteur fd = Descripteur();
  // Where the folder really is, with no link on the way: every folder of it that could let
  // another user move it was checked, so that a later use by path reaches this same folder.
  std::filesystem::path chemin;
};

// The folder `dossier` opened without following a link, made first with its missing parents
// (dossier_creer) when `creer`, and only when it is the user's and the folders that hold it are
// safe (refus_parent, from the nearest one root owns down): a folder of the user's own that is
// open to group or others is closed to them before it is handed over; a link, another user's
// folder or a folder above that another user can write is refused in one line that names it.
// Without `creer`, a folder that does not exist is no failure: `fd` is then not valid. Other
// failures are the system failure text.
Resultat<DossierAMoi> dossier_a_moi_ouvrir(const std::filesystem::path& dossier, bool creer);

}  // namespace tavisen::plateforme::detail_linux
