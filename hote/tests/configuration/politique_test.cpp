/*
 * Checks the Content-Security-Policy text word for word: `politique_composer` builds it from a
 * list of script hashes and two origins, and `politique_contenu` is the one this build serves from
 * `TAVISEN_SERVEUR` and `TAVISEN_SERVICE_FUITES`. `origine_de` reduces a setting to the origin
 * that goes into connect-src. The whole string is compared, so any change to directive order,
 * spacing or quoting fails.
 */
#include "configuration/politique.h"

#include <gtest/gtest.h>

#include "configuration/adresse.h"
#include "configuration/application.h"

namespace tavisen::configuration {
namespace {

TEST(Politique, TexteExact) {
  // With no hashes, script-src holds only 'self'. The two origins close connect-src in the order
  // they are passed, the server first.
  EXPECT_EQ(politique_composer({}, "https://serveur.tavisen.example", "https://api.pwnedpasswords.com"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'self' ipc: http://ipc.localhost https://serveur.tavisen.example "
            "https://api.pwnedpasswords.com");
  // Hashes follow 'self' in the order given, one space apart. Two equal origins are not merged, so
  // the address appears twice.
  EXPECT_EQ(politique_composer({"'sha256-AAAA'", "'sha256-BBBB'"}, "http://127.0.0.1:8765", "http://127.0.0.1:8765"),
            "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:8765 "
            "http://127.0.0.1:8765");
}

bool origine_nue(std::string_view adresse) {
  const std::size_t hote = adresse.find("://");
  return hote != std::string_view::npos && adresse.find('/', hote + 3) == std::string_view::npos;
}

// The policy this build serves, written out in full from its two settings.
TEST(Politique, CelleDeLaConstruction) {
  const std::string serveur = TAVISEN_SERVEUR;
  const std::string fuites = TAVISEN_SERVICE_FUITES;
  // The expected text splices the raw settings in, which matches only bare origins, so settings
  // with a path skip the test instead of failing it.
  if (!origine_nue(serveur) || !origine_nue(fuites)) GTEST_SKIP() << "réglages avec un chemin : " << serveur;
  EXPECT_EQ(politique_contenu({"'sha256-AAAA'"}),
            "default-src 'self'; script-src 'self' 'sha256-AAAA'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost " +
                serveur + " " + fuites);
}

// The connect list names origins: a trailing slash or a path in the setting changes nothing.
TEST(Politique, UneBarreOuUnCheminDansLeReglageNeChangeRien) {
  const std::string attendue = politique_composer({}, "https://serveur.example", "https://fuites.example:8443");
  for (const auto& [serveur, fuites] : {std::pair{"https://serveur.example/", "https://fuites.example:8443/"},
                                        std::pair{"https://SERVEUR.example/base/", "https://fuites.example:8443/v3"}}) {
    ASSERT_TRUE(origine_de(serveur) && origine_de(fuites)) << serveur;
    // Both pairs must give the policy built from the bare origins. So origine_de drops a trailing
    // slash or a path such as "/base/" or "/v3", and maps "SERVEUR" to the same origin as
    // "serveur".
    EXPECT_EQ(politique_composer({}, *origine_de(serveur), *origine_de(fuites)), attendue) << serveur;
  }
}

}  // namespace
}  // namespace tavisen::configuration
