/*
 * Serves requests to the embedded origin from a brotli-compressed file table kept sorted by path.
 * A request path loses its query and fragment, is percent-decoded and given a leading slash, then
 * is looked up by binary search under four candidates. The last candidate is "/index.html", so an
 * unknown route still gets the page. The entry found is decompressed and checked against its
 * recorded size. HTML files get a content-security policy built from the table's script hashes
 * plus that file's inline ones, and every response names an origin in Access-Control-Allow-Origin.
 */
#include "configuration/fichiers_embarques.h"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

#include "configuration/application.h"
#include "configuration/politique.h"

namespace tavisen::configuration {

namespace {

// Gives the digit's value 0–15, or -1 for any other character; pourcent_decoder uses -1 to leave a
// malformed escape as it is.
int valeur_hexadecimale(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decompresser(const FichierEmbarque& fichier) {
  // The buffer is sized to the recorded size, so the decoder can write at most that many bytes;
  // `taille` goes in as the capacity and comes back as the count written.
  std::string octets(fichier.taille_originale, '\0');
  std::size_t taille = octets.size();
  const auto etat = BrotliDecoderDecompress(fichier.brotli.size(), fichier.brotli.data(), &taille,
                                            reinterpret_cast<std::uint8_t*>(octets.data()));
  // The original size is part of the table: a stream that decodes to anything else is damaged.
  if (etat != BROTLI_DECODER_RESULT_SUCCESS || taille != fichier.taille_originale) return std::nullopt;
  return octets;
}

// The value goes into a response header as it is: anything that could end the header or
// start another one is not an origin.
bool origine_acceptable(std::string_view origine) {
  // An empty origin is refused, so the embedded origin is echoed instead.
  if (origine.empty()) return false;
  return std::all_of(origine.begin(), origine.end(), [](char c) {
    const auto octet = static_cast<unsigned char>(c);
    // Only visible ASCII passes: space (0x20), control bytes, DEL and every byte from 0x80 up
    // fail, so CR and LF can never split the header.
    return octet > 0x20 && octet < 0x7f;
  });
}

}  // namespace

const FichierEmbarque* fichier_chercher(const TableEmbarquee& table, std::string_view chemin) {
  // lower_bound needs table.fichiers sorted by chemin in ascending byte order; in an unsorted
  // table, present files can be missed.
  const auto position = std::lower_bound(
      table.fichiers.begin(), table.fichiers.end(), chemin,
      [](const FichierEmbarque& fichier, std::string_view cle) { return fichier.chemin < cle; });
  // lower_bound returns the first entry not below the key, so the exact match is still checked:
  // "/a" lands on "/a.html" and gives nullptr.
  if (position == table.fichiers.end() || position->chemin != chemin) return nullptr;
  return &*position;
}

std::vector<std::string> hachages_en_ligne_dans(const TableEmbarquee& table, std::string_view chemin) {
  // The first entry with this path wins; a path with no entry yields an empty list.
  for (const auto& entree : table.en_ligne) {
    if (entree.chemin == chemin) return {entree.hachages.begin(), entree.hachages.end()};
  }
  return {};
}

std::string pourcent_decoder(std::string_view texte) {
  std::string resultat;
  resultat.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // An escape needs both digits inside the text: "a%20b" gives "a b", while a trailing "%4" and
    // "%zz" are copied unchanged.
    if (texte[i] == '%' && i + 2 < texte.size()) {
      const int fort = valeur_hexadecimale(texte[i + 1]);
      const int faible = valeur_hexadecimale(texte[i + 2]);
      if (fort >= 0 && faible >= 0) {
        resultat.push_back(static_cast<char>(fort * 16 + faible));
        // The two digits are skipped and the decoded byte is not examined again, so "%2541" gives
        // "%41", not "A".
        i += 2;
        continue;
      }
    }
    resultat.push_back(texte[i]);
  }
  return resultat;
}

std::string chemin_demande(std::string_view chemin_requete) {
  // Query and fragment are cut before decoding, so an encoded "%3F" survives into the path as "?".
  auto chemin = chemin_requete.substr(0, chemin_requete.find_first_of("?#"));
  // Only one trailing slash goes: "/docs/" becomes "/docs", and "/" becomes empty, then
  // "/index.html".
  if (chemin.ends_with('/')) chemin.remove_suffix(1);
  std::string decode = pourcent_decoder(chemin);
  if (decode.empty()) return "/index.html";
  if (decode.front() == '/') return decode;
  return "/" + decode;
}

std::string_view type_contenu_pour(std::string_view chemin) {
  // Matching is by suffix only; images and every other type go out as application/octet-stream.
  if (chemin.ends_with(".html")) return "text/html";
  if (chemin.ends_with(".css")) return "text/css";
  if (chemin.ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

std::optional<ReponseEmbarquee> fichier_servir_dans(const TableEmbarquee& table,
                                                    std::string_view chemin_requete,
                                                    std::string_view origine_demandeur) {
  const std::string chemin = chemin_demande(chemin_requete);
  // Tried in order: "/reglages", then "/reglages.html", then "/reglages/index.html", then the root
  // page, so a missing page is answered with index.html and status 200.
  const std::array<std::string, 4> candidats{chemin, chemin + ".html", chemin + "/index.html",
                                             std::string("/index.html")};
  const FichierEmbarque* fichier = nullptr;
  for (const auto& candidat : candidats) {
    fichier = fichier_chercher(table, candidat);
    if (fichier != nullptr) break;
  }
  // Reached only when the table lacks "/index.html" as well.
  if (fichier == nullptr) return std::nullopt;

  auto corps = decompresser(*fichier);
  // A damaged entry gives no response rather than trying the next candidate.
  if (!corps) return std::nullopt;

  ReponseEmbarquee reponse{200, std::string(type_contenu_pour(fichier->chemin)), {}, std::move(*corps)};
  if (fichier->chemin.ends_with(".html")) {
    // The content type and the policy follow the resolved entry, not the request path.
    std::vector<std::string> hachages(table.hachages_scripts.begin(), table.hachages_scripts.end());
    for (auto& hachage : hachages_en_ligne_dans(table, fichier->chemin)) hachages.push_back(std::move(hachage));
    reponse.entetes.emplace_back("Content-Security-Policy", politique_contenu(hachages));
  }
  reponse.entetes.emplace_back(
      "Access-Control-Allow-Origin",
      std::string(origine_acceptable(origine_demandeur) ? origine_demandeur : origine_embarquee));
  return reponse;
}

std::optional<ReponseEmbarquee> fichier_servir(std::string_view chemin_requete,
                                               std::string_view origine_demandeur) {
  return fichier_servir_dans(table_embarquee(), chemin_requete, origine_demandeur);
}

}  // namespace tavisen::configuration
