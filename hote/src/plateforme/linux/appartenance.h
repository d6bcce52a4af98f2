#pragma once
// Whether what stands at the name of one of the user's folders or files is theirs. One rule for
// the data folder, the seal's key and the instance folder: a place another local user made
// first, or can write, must not pass for the user's own.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tavisen::plateforme::detail_linux {

enum class Appartenance {
  a_moi_ferme,   // of the kind expected, the user's, closed to group and others
  a_moi_ouvert,  // the same, but open to group or others
  lien,
  autre_genre,   // neither a link nor of the kind expected
  a_autrui,      // of the kind expected, another user's
};

// `etat` comes from lstat, or from fstat on a descriptor opened without following a link;
// `genre` is S_IFDIR or S_IFREG.
Appartenance appartenance(const struct stat& etat, mode_t genre, uid_t uid);

// One line that names `chemin` and says why it is not taken as the user's (`autre_genre`: where
// a file was expected).
std::string texte_refus(Appartenance quoi, const std::filesystem::path& chemin, const struct stat& etat);

}  // namespace tavisen::plateforme::detail_linux
