#pragma once
// The application's identity: a constant record, built in, never read from a file.

#include <string_view>

namespace tavisen::identite {

inline constexpr std::string_view nom_produit = "Tavisen";
inline constexpr std::string_view version = "1.0.0";
inline constexpr int version_majeure = 1;
inline constexpr int version_mineure = 0;
inline constexpr int version_correctif = 0;
// Names the per-user resources the shell derives from it (single-instance lock, web view data).
inline constexpr std::string_view identifiant = "fr.tavisen.bureau";
inline constexpr std::string_view auteurs = nom_produit;
inline constexpr std::string_view description = "Tavisen — client de bureau Windows";
inline constexpr std::string_view nom_paquet = "tavisen-desktop";
inline constexpr std::string_view libelle_fenetre = "main";

}  // namespace tavisen::identite
