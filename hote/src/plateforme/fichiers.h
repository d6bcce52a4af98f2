#pragma once
// The file steps of the sealed store, one system call each.
//
// Stands for the Win32 file calls behind the store (GetFileAttributesExW / metadata, CreateFileW
// + WriteFile + FlushFileBuffers, MoveFileExW(MOVEFILE_REPLACE_EXISTING), DeleteFileW). Contract:
// every failure is the system failure text (erreur_systeme.h) alone; the store puts its own
// French prefix before it. fichier_presence() answers absent only for "not found"
// (ENOENT; ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND), any other failure of the query is a
// failure. fichier_lire() reads no more than the file's size; on Linux it reads a regular file
// only, never through a link, and anything else at the name is a failure; a file of another user
// is refused with one line that names it (on Windows the profile's access rules keep such files
// out of the account's folders). fichier_lire() refuses
// a file larger than taille_fichier_max, and fichier_ecrire() more bytes than that, with the
// system's file-too-large failure (EFBIG; ERROR_FILE_TOO_LARGE): what is written reads back. fichier_ecrire()
// creates the file, the user's alone (on Linux it removes whatever is at the name first and
// creates the file anew, never through a link); it writes every byte,
// flushes it to the disk and closes it with the close checked. fichier_remplacer() moves `source`
// over `cible` in one step, replacing it; on Windows an access-denied refusal is tried once more
// as a POSIX-semantics rename through a handle on `source`. dossier_synchroniser() makes a rename
// inside the folder durable (fsync of the folder; nothing to do on Windows, where the move is
// written through). fichier_supprimer() deletes one file; on Windows an access-denied refusal is
// tried once more as a POSIX-semantics delete that ignores the read-only attribute, and the first
// failure stands when that fails.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "commun/resultat.h"

namespace tavisen::plateforme {

// Far above any record the page keeps (the largest, its vault cache, holds a few tens of MB),
// and low enough that a huge or sparse file never makes a read exhaust the memory.
inline constexpr std::uint64_t taille_fichier_max = std::uint64_t{256} << 20;

enum class Presence { presente, absente };

Resultat<Presence> fichier_presence(const std::filesystem::path& chemin);

Resultat<std::vector<std::uint8_t>> fichier_lire(const std::filesystem::path& chemin);

Resultat<Rien> fichier_ecrire(const std::filesystem::path& chemin,
                              std::span<const std::uint8_t> octets);

Resultat<Rien> fichier_remplacer(const std::filesystem::path& source,
                                 const std::filesystem::path& cible);

Resultat<Rien> dossier_synchroniser(const std::filesystem::path& dossier);

Resultat<Rien> fichier_supprimer(const std::filesystem::path& chemin);

}  // namespace tavisen::plateforme
