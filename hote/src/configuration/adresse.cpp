/*
 * Parses an http(s) address by hand into lower-case scheme and host, a numeric port and a path,
 * refusing anything two readers could take differently, then builds origins and matches URLs from
 * those parts. adresse_analyser is the single gate: origine_de and adresse_correspond both go
 * through it, so a refused text has no origin and matches no pattern. motif_global_correspond
 * compares paths where "*" is the only special character.
 */
#include "configuration/adresse.h"

#include <algorithm>

namespace tavisen::configuration {

namespace {

// ASCII only and locale-free, so results never depend on the process locale; bytes outside ASCII
// are refused earlier anyway.
char minuscule(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool est_chiffre(char c) { return c >= '0' && c <= '9'; }

// Upper case is absent because callers lower-case first; '%' is absent, which is how
// percent-escapes in a host are refused.
bool caractere_nom_hote(char c) {
  return (c >= 'a' && c <= 'z') || est_chiffre(c) || c == '.' || c == '-' || c == '_';
}

bool caractere_ipv6(char c) {
  return est_chiffre(c) || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
}

std::optional<std::uint16_t> port_par_defaut(std::string_view schema) {
  if (schema == "http") return 80;
  if (schema == "https") return 443;
  return std::nullopt;
}

}  // namespace

std::optional<Adresse> adresse_analyser(std::string_view texte) {
  // Spaces, controls, backslashes and non-ASCII bytes are read differently by different URL
  // parsers (stripped, turned into "/", re-encoded): an address holding one is refused.
  for (char c : texte) {
    const auto octet = static_cast<unsigned char>(c);
    if (octet <= 0x20 || octet >= 0x7f || c == '\\') return std::nullopt;
  }

  const auto deux_points = texte.find(':');
  // A colon at index 0 would leave an empty scheme.
  if (deux_points == std::string_view::npos || deux_points == 0) return std::nullopt;
  Adresse adresse;
  for (char c : texte.substr(0, deux_points)) adresse.schema.push_back(minuscule(c));
  const auto defaut = port_par_defaut(adresse.schema);
  if (!defaut) return std::nullopt;

  auto reste = texte.substr(deux_points + 1);
  // "https:host" without the two slashes is refused rather than read as a relative form.
  if (!reste.starts_with("//")) return std::nullopt;
  reste.remove_prefix(2);

  const auto fin_autorite = reste.find_first_of("/?#");
  const auto autorite = reste.substr(0, fin_autorite);
  const auto apres = fin_autorite == std::string_view::npos ? std::string_view{}
                                                             : reste.substr(fin_autorite);
  // User information is never legitimate here, and "https://good.example@evil.example/" is the
  // classic way to make a host look like another.
  if (autorite.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view hote;
  std::string_view port;
  if (autorite.starts_with('[')) {
    const auto fermante = autorite.find(']');
    if (fermante == std::string_view::npos) return std::nullopt;
    hote = autorite.substr(0, fermante + 1);
    const auto suite = autorite.substr(fermante + 1);
    if (!suite.empty()) {
      if (suite.front() != ':') return std::nullopt;
      port = suite.substr(1);
    }
    // "[]" has size 2 and is refused; "[::1]" passes with inner "::1".
    if (hote.size() < 3) return std::nullopt;
    for (char c : hote.substr(1, hote.size() - 2)) {
      if (!caractere_ipv6(minuscule(c))) return std::nullopt;
    }
  } else {
    // Without brackets the first colon splits host from port, so "a:1:2" leaves port "1:2", which
    // the digit test refuses.
    const auto separateur = autorite.find(':');
    hote = autorite.substr(0, separateur);
    if (separateur != std::string_view::npos) port = autorite.substr(separateur + 1);
    if (hote.empty()) return std::nullopt;
    for (char c : hote) {
      if (!caractere_nom_hote(minuscule(c))) return std::nullopt;
    }
  }
  for (char c : hote) adresse.hote.push_back(minuscule(c));

  // An empty port ("https://host:/") is the default one, as web browsers read it.
  adresse.port = *defaut;
  if (!port.empty()) {
    // Five digits at most keeps std::stoul from throwing or overflowing; "00080" still reads as
    // 80.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), est_chiffre)) return std::nullopt;
    const unsigned long valeur = std::stoul(std::string(port));
    if (valeur == 0 || valeur > 65535) return std::nullopt;
    adresse.port = static_cast<std::uint16_t>(valeur);
  }

  const auto fin_chemin = apres.find_first_of("?#");
  adresse.chemin = std::string(apres.substr(0, fin_chemin));
  if (adresse.chemin.empty()) adresse.chemin = "/";
  return adresse;
}

std::string origine_serialiser(const Adresse& adresse) {
  std::string origine = adresse.schema + "://" + adresse.hote;
  if (adresse.port != port_par_defaut(adresse.schema)) origine += ":" + std::to_string(adresse.port);
  return origine;
}

std::optional<std::string> origine_de(std::string_view texte) {
  const auto adresse = adresse_analyser(texte);
  if (!adresse) return std::nullopt;
  return origine_serialiser(*adresse);
}

bool adresse_correspond(std::string_view motif, std::string_view url) {
  const auto attendu = adresse_analyser(motif);
  const auto donne = adresse_analyser(url);
  if (!attendu || !donne) return false;
  // Scheme, host and port must be equal, so an https pattern never covers http or another port;
  // only the path is matched as a glob.
  return attendu->schema == donne->schema && attendu->hote == donne->hote &&
         attendu->port == donne->port && motif_global_correspond(attendu->chemin, donne->chemin);
}

bool motif_global_correspond(std::string_view motif, std::string_view texte) {
  // Iterative matching with one backtrack point: linear enough for short patterns and free of
  // the exponential blow-up of the recursive form.
  std::size_t m = 0, t = 0;
  std::size_t etoile = std::string_view::npos, reprise = 0;
  while (t < texte.size()) {
    if (m < motif.size() && motif[m] == '*') {
      etoile = m++;
      reprise = t;
    } else if (m < motif.size() && motif[m] == texte[t]) {
      ++m;
      ++t;
    } else if (etoile != std::string_view::npos) {
      m = etoile + 1;
      t = ++reprise;
    } else {
      return false;
    }
  }
  while (m < motif.size() && motif[m] == '*') ++m;
  return m == motif.size();
}

}  // namespace tavisen::configuration
