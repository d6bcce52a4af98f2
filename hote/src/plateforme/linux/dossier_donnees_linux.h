#pragma once
// The folders of the user's secrets, held open: what is checked is what is then used.

#include <filesystem>

#include "commun/resultat.h"
#include "plateforme/linux/descripteur.h"

namespace tavisen::plateforme::detail_linux {

// The folder `dossier` opened without following a link, made first with its missing parents
// (dossier_creer) when `creer`, and only when it is the user's: a folder of the user's own that
// is open to group or others is closed to them before it is handed over; a link or another
// user's folder is refused in one line that names it (texte_refus). Other failures are the
// system failure text.
Resultat<Descripteur> dossier_a_moi_ouvrir(const std::filesystem::path& dossier, bool creer);

}  // namespace tavisen::plateforme::detail_linux
