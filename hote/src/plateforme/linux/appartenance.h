#pragma once
// Whether what stands at the name of one of the user's folders or files is theirs. One rule for
// the data folder, the seal's key and the instance folder: a place another local user made
// first, or can write, must not pass for the user's own.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// One line that names `chemin` (sans_controle) and says why it is not taken as the user's
// (`autre_genre`: where a file was expected).
std::string texte_refus(Appartenance quoi, const std::filesystem::path& chemin, const struct stat& etat);

// Why the folder `chemin`, above one of the user's folders, lets another user set that folder
// aside or put another in its place; nothing when it is the user's or root's and no other user
// can write it, or it is sticky. A group's write counts only when the group holds another user
// (the user's private group does not). One line that names the folder and its owner.
std::optional<std::string> refus_parent(const struct stat& etat, uid_t uid, const std::filesystem::path& chemin);

// `texte` with each control character, and each byte that is not UTF-8, shown as "?": a path
// from the environment never moves a terminal's cursor nor starts a line of the journal.
std::string sans_controle(std::string_view texte);

}  // namespace tavisen::plateforme::detail_linux
