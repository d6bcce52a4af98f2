#include "embarquement.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <brotli/encode.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "configuration/adresse.h"

namespace tavisen::outils {

namespace {

char minuscule(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive search, as HTML tag names are.
std::size_t chercher_sans_casse(std::string_view texte, std::string_view motif, std::size_t depuis) {
  if (motif.size() > texte.size()) return std::string_view::npos;
  for (std::size_t i = depuis; i + motif.size() <= texte.size(); ++i) {
    bool egal = true;
    for (std::size_t j = 0; j < motif.size() && egal; ++j) egal = minuscule(texte[i + j]) == motif[j];
    if (egal) return i;
  }
  return std::string_view::npos;
}

bool blanc_html(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// What may follow a tag name.
bool fin_de_nom(char c) { return blanc_html(c) || c == '/' || c == '>'; }

// Reads the attributes of a start tag from just after its name; returns the position after
// its ">" and whether an attribute named src is among them.
std::pair<std::size_t, bool> lire_attributs(std::string_view html, std::size_t i) {
  bool src = false;
  while (i < html.size()) {
    while (i < html.size() && (blanc_html(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') return {i + 1, src};
    std::string nom;
    while (i < html.size() && !blanc_html(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') {
      nom.push_back(minuscule(html[i++]));
    }
    if (nom == "src") src = true;
    while (i < html.size() && blanc_html(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && blanc_html(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char guillemet = html[i++];
        while (i < html.size() && html[i] != guillemet) ++i;
        if (i < html.size()) ++i;
      } else {
        while (i < html.size() && !blanc_html(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  return {html.size(), src};
}

std::string litteral_cpp(std::string_view texte) {
  std::string sortie = "\"";
  for (char c : texte) {
    const auto octet = static_cast<unsigned char>(c);
    if (octet >= 0x20 && octet < 0x7f && c != '"' && c != '\\' && c != '?') {
      sortie.push_back(c);
    } else {
      std::array<char, 8> tampon{};
      std::snprintf(tampon.data(), tampon.size(), "\\%03o", octet);
      sortie += tampon.data();
    }
  }
  return sortie + "\"";
}

bool hote_local(std::string_view hote) {
  if (hote == "localhost" || hote == "[::1]") return true;
  return hote.starts_with("127.") &&
         std::all_of(hote.begin(), hote.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

std::string expression_hachage(std::string_view octets) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> condensat{};
  SHA256(reinterpret_cast<const unsigned char*>(octets.data()), octets.size(), condensat.data());
  std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> base64{};
  const int longueur = EVP_EncodeBlock(base64.data(), condensat.data(), static_cast<int>(condensat.size()));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(longueur)) + "'";
}

std::vector<std::string> scripts_en_ligne(std::string_view html) {
  std::vector<std::string> scripts;
  std::size_t i = 0;
  while (i < html.size()) {
    const auto chevron = html.find('<', i);
    if (chevron == std::string_view::npos) break;
    if (html.substr(chevron).starts_with("<!--")) {
      const auto fin = html.find("-->", chevron + 4);
      if (fin == std::string_view::npos) break;
      i = fin + 3;
      continue;
    }
    // Raw text elements: their content is no markup, so a "<script" inside them is text.
    bool traite = false;
    for (const std::string_view element : {"script", "style"}) {
      const std::string ouvrante = "<" + std::string(element);
      if (chercher_sans_casse(html, ouvrante, chevron) != chevron) continue;
      const auto apres_nom = chevron + ouvrante.size();
      if (apres_nom < html.size() && !fin_de_nom(html[apres_nom])) continue;
      const auto [debut_contenu, src] = lire_attributs(html, apres_nom);
      // Only "</script" followed by a space, "/" or ">" ends the element: "</scripts>" is text.
      const std::string fermante = "</" + std::string(element);
      auto fin = chercher_sans_casse(html, fermante, debut_contenu);
      while (fin != std::string_view::npos && fin + fermante.size() < html.size() &&
             !fin_de_nom(html[fin + fermante.size()])) {
        fin = chercher_sans_casse(html, fermante, fin + 1);
      }
      const auto fin_contenu = fin == std::string_view::npos ? html.size() : fin;
      if (element == "script" && !src) {
        scripts.emplace_back(html.substr(debut_contenu, fin_contenu - debut_contenu));
      }
      i = fin_contenu;
      traite = true;
      break;
    }
    if (!traite) i = chevron + 1;
  }
  return scripts;
}

Resultat<std::string> constante_substituer(std::string_view texte, ConstanteRemplacee constante,
                                           std::string_view valeur) {
  const std::string debut = "const " + std::string(constante.nom) + " = \"";
  constexpr std::string_view fin_ligne = "\";";
  std::string sortie;
  sortie.reserve(texte.size() + valeur.size());
  int trouvees = 0;
  std::size_t position = 0;
  while (true) {
    const auto fin = texte.find('\n', position);
    const auto ligne = texte.substr(position, fin == std::string_view::npos ? std::string_view::npos : fin - position);
    // The declaration may be indented (inside a module's closure); the rest of it is exact.
    const auto retrait = std::min(ligne.find_first_not_of(" \t"), ligne.size());
    const auto declaration = ligne.substr(retrait);
    const bool forme = declaration.size() >= debut.size() + fin_ligne.size() && declaration.starts_with(debut) &&
                       declaration.ends_with(fin_ligne) &&
                       declaration.substr(debut.size(), declaration.size() - debut.size() - fin_ligne.size())
                               .find('"') == std::string_view::npos;
    if (forme) {
      ++trouvees;
      sortie += ligne.substr(0, retrait);
      sortie += "const " + std::string(constante.nom) + " = " + nlohmann::json(std::string(valeur)).dump() + ";";
    } else {
      sortie += ligne;
    }
    if (fin == std::string_view::npos) break;
    sortie += '\n';
    position = fin + 1;
  }
  if (trouvees != 1) {
    return echec("ui" + std::string(constante.chemin) + " doit contenir exactement une ligne « const " +
                 std::string(constante.nom) + " = \"…\"; » : " + std::to_string(trouvees) + " trouvée(s)");
  }
  return sortie;
}

Resultat<Rien> reglage_verifier(std::string_view nom, std::string_view adresse) {
  const auto lue = configuration::adresse_analyser(adresse);
  if (!lue) {
    return echec(std::string(nom) + " n'est pas une adresse http(s) utilisable : « " + std::string(adresse) +
                 " » (attendu : schéma://hôte[:port], sans identifiants)");
  }
  // The session token and the vault travel to these addresses: plain http only reaches a test
  // server on this machine, never a real one.
  if (lue->schema == "http" && !hote_local(lue->hote)) {
    return echec(std::string(nom) + " : http n'est admis que vers cette machine (127.0.0.1, localhost, [::1]) : « " +
                 std::string(adresse) + " »");
  }
  // The page appends its own paths and queries to the address; and the value is spliced into
  // C++ and JavaScript string literals.
  if (adresse.find_first_of("?#\"\\") != std::string_view::npos) {
    return echec(std::string(nom) + " ne doit contenir ni « ? », ni « # », ni guillemet, ni barre oblique inverse : « " +
                 std::string(adresse) + " »");
  }
  return Rien{};
}

Resultat<std::vector<FichierSource>> dossier_lire(const std::filesystem::path& dossier) {
  namespace fs = std::filesystem;
  std::error_code erreur;
  if (!fs::is_directory(dossier, erreur)) return echec("dossier introuvable : " + dossier.string());
  std::vector<FichierSource> fichiers;
  fs::recursive_directory_iterator parcours(dossier, erreur);
  if (erreur) return echec("lecture impossible de " + dossier.string() + " : " + erreur.message());
  for (auto entree = fs::begin(parcours); entree != fs::end(parcours); entree.increment(erreur)) {
    if (erreur) return echec("lecture impossible de " + dossier.string() + " : " + erreur.message());
    const auto nom = entree->path().filename().string();
    if (nom.starts_with('.')) {
      if (entree->is_directory()) entree.disable_recursion_pending();
      continue;
    }
    if (!entree->is_regular_file()) continue;
    std::ifstream flux(entree->path(), std::ios::binary);
    std::ostringstream contenu;
    contenu << flux.rdbuf();
    if (!flux && !flux.eof()) return echec("lecture impossible de " + entree->path().string());
    const auto relatif = fs::relative(entree->path(), dossier, erreur);
    if (erreur) return echec("chemin inattendu : " + entree->path().string());
    fichiers.push_back({"/" + relatif.generic_string(), contenu.str()});
  }
  std::sort(fichiers.begin(), fichiers.end(),
            [](const FichierSource& a, const FichierSource& b) { return a.chemin < b.chemin; });
  return fichiers;
}

Resultat<std::string> brotli_compresser(std::string_view octets) {
  std::size_t taille = BrotliEncoderMaxCompressedSize(octets.size());
  if (taille == 0) return echec("fichier trop grand pour être compressé");
  std::string sortie(taille, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, octets.size(),
                             reinterpret_cast<const std::uint8_t*>(octets.data()), &taille,
                             reinterpret_cast<std::uint8_t*>(sortie.data()))) {
    return echec("compression Brotli impossible");
  }
  sortie.resize(taille);
  return sortie;
}

Resultat<Embarquement> embarquer(std::vector<FichierSource> fichiers, const ReglagesEmbarques& reglages) {
  std::sort(fichiers.begin(), fichiers.end(),
            [](const FichierSource& a, const FichierSource& b) { return a.chemin < b.chemin; });
  Embarquement embarquement;
  for (auto& fichier : fichiers) {
    if (!embarquement.fichiers.empty() && embarquement.fichiers.back().chemin == fichier.chemin) {
      return echec("fichier en double : " + fichier.chemin);
    }
    for (const auto& [constante, valeur] : {std::pair{constante_serveur, std::string_view(reglages.serveur)},
                                            std::pair{constante_fuites, std::string_view(reglages.service_fuites)}}) {
      if (fichier.chemin != constante.chemin) continue;
      auto substitue = constante_substituer(fichier.octets, constante, valeur);
      if (!substitue) return echec(substitue.erreur());
      fichier.octets = std::move(substitue).valeur();
    }
    // Hashes are taken over the bytes as served, hence after the substitution.
    if (fichier.chemin.ends_with(".js")) embarquement.hachages_scripts.push_back(expression_hachage(fichier.octets));
    if (fichier.chemin.ends_with(".html")) {
      std::vector<std::string> hachages;
      for (const auto& script : scripts_en_ligne(fichier.octets)) hachages.push_back(expression_hachage(script));
      embarquement.en_ligne.emplace_back(fichier.chemin, std::move(hachages));
    }
    auto compresse = brotli_compresser(fichier.octets);
    if (!compresse) return echec(fichier.chemin + " : " + compresse.erreur());
    embarquement.fichiers.push_back({fichier.chemin, std::move(compresse).valeur(), fichier.octets.size()});
  }
  return embarquement;
}

std::string source_generer(const Embarquement& embarquement) {
  std::ostringstream sortie;
  sortie << "// Generated by tavisen_embarqueur from the files of ui/. Do not edit.\n"
            "#include \"configuration/table_embarquee.h\"\n\n"
            "namespace tavisen::configuration {\n\nnamespace {\n\n";
  for (std::size_t n = 0; n < embarquement.fichiers.size(); ++n) {
    const auto& octets = embarquement.fichiers[n].brotli;
    sortie << "constexpr std::uint8_t contenu_" << n << "[] = {";
    for (std::size_t i = 0; i < octets.size(); ++i) {
      if (i % 24 == 0) sortie << "\n   ";
      sortie << ' ' << static_cast<unsigned>(static_cast<unsigned char>(octets[i])) << ',';
    }
    sortie << "\n};\n";
  }
  if (!embarquement.fichiers.empty()) {
    sortie << "\nconstexpr FichierEmbarque fichiers[] = {\n";
    for (std::size_t n = 0; n < embarquement.fichiers.size(); ++n) {
      const auto& fichier = embarquement.fichiers[n];
      sortie << "    {" << litteral_cpp(fichier.chemin) << ", contenu_" << n << ", " << fichier.taille_originale
             << "},\n";
    }
    sortie << "};\n";
  }
  if (!embarquement.hachages_scripts.empty()) {
    sortie << "\nconstexpr std::string_view hachages_scripts[] = {\n";
    for (const auto& hachage : embarquement.hachages_scripts) sortie << "    " << litteral_cpp(hachage) << ",\n";
    sortie << "};\n";
  }
  for (std::size_t n = 0; n < embarquement.en_ligne.size(); ++n) {
    const auto& hachages = embarquement.en_ligne[n].second;
    if (hachages.empty()) continue;
    sortie << "\nconstexpr std::string_view en_ligne_" << n << "[] = {\n";
    for (const auto& hachage : hachages) sortie << "    " << litteral_cpp(hachage) << ",\n";
    sortie << "};\n";
  }
  if (!embarquement.en_ligne.empty()) {
    sortie << "\nconstexpr HachagesEnLigne en_ligne[] = {\n";
    for (std::size_t n = 0; n < embarquement.en_ligne.size(); ++n) {
      const auto& [chemin, hachages] = embarquement.en_ligne[n];
      sortie << "    {" << litteral_cpp(chemin) << ", "
             << (hachages.empty() ? std::string("{}") : "en_ligne_" + std::to_string(n)) << "},\n";
    }
    sortie << "};\n";
  }
  sortie << "\nconstexpr TableEmbarquee table{\n"
         << "    " << (embarquement.fichiers.empty() ? "{}" : "fichiers") << ",\n"
         << "    " << (embarquement.hachages_scripts.empty() ? "{}" : "hachages_scripts") << ",\n"
         << "    " << (embarquement.en_ligne.empty() ? "{}" : "en_ligne") << ",\n"
         << "};\n\n}  // namespace\n\n"
            "const TableEmbarquee& table_embarquee() { return table; }\n\n"
            "}  // namespace tavisen::configuration\n";
  return sortie.str();
}

}  // namespace tavisen::outils
