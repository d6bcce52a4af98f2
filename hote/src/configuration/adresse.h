#pragma once
// Reading of http(s) addresses, for the HTTP scope and for the origins the build settings give.
//
// Deliberately strict: an address is accepted only when every reader (this code, the HTTP
// client, the web view) must see the same scheme, host and port in it. Whatever could be read
// two ways is refused: user information ("https://a@b/"), backslashes, spaces and control
// characters, non-ASCII bytes, percent-escapes in the host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavisen::configuration {

struct Adresse {
  std::string schema;  // "http" or "https", lower case
  std::string hote;    // lower case; an IPv6 literal keeps its brackets
  std::uint16_t port;  // the scheme's default port when the address names none
  std::string chemin;  // "/" at least; without query and fragment
};

std::optional<Adresse> adresse_analyser(std::string_view texte);

// "scheme://host" with ":port" only when it is not the scheme's default.
std::string origine_serialiser(const Adresse& adresse);

// The origin of an address, or empty when it is no acceptable http(s) address.
std::optional<std::string> origine_de(std::string_view texte);

// Tests a URL against a pattern "scheme://host[:port]/path" whose path may hold "*" (any run
// of characters). The URL's query and fragment play no part; its scheme, host and port must
// equal the pattern's, the port defaulting to the scheme's on both sides.
bool adresse_correspond(std::string_view motif, std::string_view url);

// Glob matching where "*" stands for any run of characters, nothing else being special.
bool motif_global_correspond(std::string_view motif, std::string_view texte);

}  // namespace tavisen::configuration
