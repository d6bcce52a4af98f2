#include "configuration/politique.h"

#include <gtest/gtest.h>

#include "configuration/adresse.h"
#include "configuration/application.h"

namespace tavisen::configuration {
namespace {

TEST(Politique, TexteExact) {
  EXPECT_EQ(politique_composer({}, "https://serveur.tavisen.example", "https://api.pwnedpasswords.com"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'self' ipc: http://ipc.localhost https://serveur.tavisen.example "
            "https://api.pwnedpasswords.com");
  EXPECT_EQ(politique_composer({"'sha256-AAAA'", "'sha256-BBBB'"}, "http://127.0.0.1:8765", "http://127.0.0.1:8765"),
            "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:8765 "
            "http://127.0.0.1:8765");
}

TEST(Politique, OriginesDeLaConstruction) {
  // The connect list names origins: a trailing slash or a path in the setting changes nothing.
  ASSERT_TRUE(origine_de(TAVISEN_SERVEUR));
  ASSERT_TRUE(origine_de(TAVISEN_SERVICE_FUITES));
  EXPECT_EQ(origine_serveur(), *origine_de(TAVISEN_SERVEUR));
  EXPECT_EQ(origine_service_fuites(), *origine_de(TAVISEN_SERVICE_FUITES));
  EXPECT_EQ(origine_serveur().back() == '/', false);
  EXPECT_EQ(politique_contenu({"'sha256-AAAA'"}),
            politique_composer({"'sha256-AAAA'"}, *origine_de(TAVISEN_SERVEUR), *origine_de(TAVISEN_SERVICE_FUITES)));
  EXPECT_EQ(serveur_defaut(), TAVISEN_SERVEUR);
  EXPECT_EQ(service_fuites(), TAVISEN_SERVICE_FUITES);
}

}  // namespace
}  // namespace tavisen::configuration
