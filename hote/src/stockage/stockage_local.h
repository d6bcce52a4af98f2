#pragma once
// The sealed local store: the page's files in the user's data folder, each sealed to the user.
//
// The store knows nothing of what it keeps. Every operation ensures the data folder first, holds
// nothing in memory afterwards, and answers either its result or one French failure text.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commun/resultat.h"

namespace tavisen {

// Every build that must read the same files seals with this same value.
inline constexpr std::string_view entropie_scellement = "Tavisen.coffre.v01";
static_assert(entropie_scellement.size() == 18);

// The page's files, in the order the wipe deletes them.
inline constexpr std::array<std::string_view, 3> fichiers_page = {"coffre.bin", "session.bin",
                                                                  "reglages.bin"};

// The data folder, created with its missing parents, and used only when it is the user's
// (dossier_prive), by the path dossier_prive() answers.
Resultat<std::filesystem::path> dossier_local();

// The full path of the file `nom` in the data folder (which it ensures).
Resultat<std::filesystem::path> chemin_local(std::string_view nom);

// The unsealed text, or nothing when the file does not exist. The file is never changed.
Resultat<std::optional<std::string>> fichier_local_lire(std::string_view nom);

// Seals the UTF-8 bytes of `texte` and puts them in place of the file, durably, through its
// temporary sibling; a failure leaves the previous file as it was.
Resultat<Rien> fichier_local_ecrire(std::string_view nom, std::string_view texte);

// A file that does not exist counts as deleted.
Resultat<Rien> fichier_local_supprimer(std::string_view nom);

// Deletes the page's three files in order and stops at the first failure, which is the answer.
// Temporary files and the folder stay.
Resultat<Rien> fichiers_locaux_effacer();

}  // namespace tavisen
