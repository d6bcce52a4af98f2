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

struct ReglagesEmbarques {
  std::string serveur;
  std::string service_fuites;
};

// A line of the page the build rewrites: `const <nom> = "…";` in the file at chemin. The page
// keeps a placeholder there so that it also runs outside the program; the addresses it reaches
// and those the policy allows must be the same ones.
struct ConstanteRemplacee {
  std::string_view chemin;
  std::string_view nom;
};
inline constexpr ConstanteRemplacee constante_serveur{"/js/etat.js", "SERVEUR_DEFAUT"};
inline constexpr ConstanteRemplacee constante_fuites{"/js/api.js", "SERVICE_FUITES"};

// "'sha256-" + Base64 of the SHA-256 of the bytes + "'": a policy source expression.
std::string expression_hachage(std::string_view octets);

// The text of every script element of an HTML document that has no src attribute.
std::vector<std::string> scripts_en_ligne(std::string_view html);

// Replaces the quoted value on the one line `const <nom> = "…";` (nothing else on the line
// but its indentation) with this one, written as a JSON string. Fails unless that line is there exactly
// once.
Resultat<std::string> constante_substituer(std::string_view texte, ConstanteRemplacee constante,
                                           std::string_view valeur);

// Refuses a build setting that is no http(s) address with a host, or plain http to another
// machine than this one (nom: the setting's name).
Resultat<Rien> reglage_verifier(std::string_view nom, std::string_view adresse);

// Every regular file under the folder, hidden ones (".…") left out, sorted by path.
Resultat<std::vector<FichierSource>> dossier_lire(const std::filesystem::path& dossier);

// The two addresses substituted into etat.js and api.js (those present), then each file
// compressed as one Brotli stream and hashed over its bytes as they will be served.
Resultat<Embarquement> embarquer(std::vector<FichierSource> fichiers, const ReglagesEmbarques& reglages);

// The C++ source of the three tables.
std::string source_generer(const Embarquement& embarquement);

Resultat<std::string> brotli_compresser(std::string_view octets);

}  // namespace tavisen::outils
