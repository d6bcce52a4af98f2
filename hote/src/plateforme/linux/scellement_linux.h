#pragma once
// The building blocks of the Linux seal, open to the tests so that they can stand for another
// user, another machine or another secret without touching the real ones.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commun/resultat.h"

namespace tavisen::plateforme::detail_linux {

// What the key is derived from. The secret is wiped when the value goes.
struct MaterielCle {
  std::vector<std::uint8_t> secret;
  std::string identite_poste;
  std::uint32_t uid = 0;

  MaterielCle() = default;
  MaterielCle(const MaterielCle&) = default;
  MaterielCle& operator=(const MaterielCle&) = default;
  MaterielCle(MaterielCle&&) = default;
  MaterielCle& operator=(MaterielCle&&) = default;
  ~MaterielCle();
};

inline constexpr std::size_t taille_secret = 32;
inline constexpr std::uint8_t format_sceau = 1;

// The per-user secret: $XDG_CONFIG_HOME/Tavisen-cle/secret (else under ~/.config), kept apart
// from the data folder so that a copy of the sealed files alone opens nothing. Empty when no
// configuration folder can be known.
std::optional<std::filesystem::path> chemin_secret();

// The system files that name this machine, in the order they are tried.
std::span<const std::filesystem::path> fichiers_identite_poste();

// The machine's identity: the trimmed text of the first of `fichiers` that holds one. Unlike the
// store's own files these are followed through links, but only a small regular file counts.
Resultat<std::string> identite_poste(std::span<const std::filesystem::path> fichiers);

// The current user's material. `creer` makes the secret when it does not exist yet (sealing);
// unsealing never creates one, since no blob could open under a new secret anyway: with none
// there, its failure text is empty.
Resultat<MaterielCle> materiel_courant(bool creer,
                                       std::span<const std::filesystem::path> identite = fichiers_identite_poste());

Resultat<std::vector<std::uint8_t>> sceller_avec(std::span<const std::uint8_t> octets,
                                                 std::string_view entropie,
                                                 const MaterielCle& materiel);

// Fails with an empty text: the blob is simply not one of `materiel`'s.
Resultat<std::vector<std::uint8_t>> desceller_avec(std::span<const std::uint8_t> blob,
                                                   std::string_view entropie,
                                                   const MaterielCle& materiel);

}  // namespace tavisen::plateforme::detail_linux
