#pragma once
// What the embedder does to the files of ui/ before they go into the program, kept apart from
// its main so that the tests run the same code.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/resultat.h"

namespace tavisen::outils {

struct FichierSource {
  std::string chemin;  // "/js/app.js": relative to ui/, "/" as separator, a leading "/"
  std::string octets;
};

struct FichierCompresse {
  std::string chemin;
  std::string brotli;
  std::size_t taille_originale;
};

struct Embarquement {
  std::vector<FichierCompresse> fichiers;  // sorted by path
  std::vector<std::string> hachages_scripts;
  std::vector<std::pair<std::string, std::vector<std::string>>> en_ligne;  // by HTML file
};

inline constexpr std::string_view chemin_etat = "/js/etat.js";

// "'sha256-" + Base64 of the SHA-256 of the bytes + "'": a policy source expression.
std::string expression_hachage(std::string_view octets);

// The text of every script element of an HTML document that has no src attribute.
std::vector<std::string> scripts_en_ligne(std::string_view html);

// Replaces the address on the one line `const SERVEUR_DEFAUT = "…";` of etat.js with this
// one, written as a JSON string. Fails unless the line is there exactly once.
Resultat<std::string> serveur_substituer(std::string_view etat_js, std::string_view adresse);

// Refuses a build setting that is no http(s) address with a host (nom: the setting's name).
Resultat<Rien> reglage_verifier(std::string_view nom, std::string_view adresse);

// Every regular file under the folder, hidden ones (".…") left out, sorted by path.
Resultat<std::vector<FichierSource>> dossier_lire(const std::filesystem::path& dossier);

// The address substituted into etat.js (when present), then each file compressed as one
// Brotli stream and hashed over its bytes as they will be served.
Resultat<Embarquement> embarquer(std::vector<FichierSource> fichiers, std::string_view serveur);

// The C++ source of the three tables.
std::string source_generer(const Embarquement& embarquement);

Resultat<std::string> brotli_compresser(std::string_view octets);

}  // namespace tavisen::outils
