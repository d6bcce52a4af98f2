#include "configuration/adresse.h"

#include <gtest/gtest.h>

namespace tavisen::configuration {
namespace {

struct CasPortee {
  const char* url;
  bool admise;
};

TEST(PorteeHttp, ServeurHttpsToutChemin) {
  constexpr const char* motif = "https://serveur.tavisen.example/*";
  const CasPortee cas[] = {
      {"https://serveur.tavisen.example/api.php?action=login", true},
      {"https://serveur.tavisen.example/telechargements/windows/version.json", true},
      {"https://serveur.tavisen.example", true},
      {"https://serveur.tavisen.example/", true},
      {"https://serveur.tavisen.example/#fragment", true},
      {"https://serveur.tavisen.example:443/x", true},
      {"https://serveur.tavisen.example:0443/x", true},
      {"https://serveur.tavisen.example:/x", true},
      {"https://SERVEUR.Tavisen.EXAMPLE/x", true},
      {"HTTPS://serveur.tavisen.example/x", true},
      // Another scheme or port.
      {"http://serveur.tavisen.example/x", false},
      {"wss://serveur.tavisen.example/x", false},
      {"https://serveur.tavisen.example:8443/x", false},
      {"https://serveur.tavisen.example:80/x", false},
      {"https://serveur.tavisen.example:99999/x", false},
      {"https://serveur.tavisen.example:44a/x", false},
      // Another host, or one that only looks like it.
      {"https://evil.example/", false},
      {"https://serveur.tavisen.example.evil.example/", false},
      {"https://serveur.tavisen.examplex/", false},
      {"https://xserveur.tavisen.example/", false},
      {"https://serveur.tavisen.example./", false},
      {"https://serveur%2etavisen.example/", false},
      {"https://evil.example/https://serveur.tavisen.example/", false},
      {"https://evil.example/?https://serveur.tavisen.example/", false},
      // User information, in every form that moves the host.
      {"https://serveur.tavisen.example@evil.example/", false},
      {"https://user:pass@serveur.tavisen.example/", false},
      {"https://evil.example\\@serveur.tavisen.example/", false},
      {"https://evil.example#@serveur.tavisen.example/", false},
      // Text no two readers would agree on.
      {" https://serveur.tavisen.example/", false},
      {"https://serveur.tavisen.example /", false},
      {"https://serveur.tavisen.example/\n", false},
      {"https://serveur.tavisen.exampl\xc3\xa9/", false},
      {"https:serveur.tavisen.example/", false},
      {"https:/serveur.tavisen.example/", false},
      {"https:///serveur.tavisen.example/", false},
      {"//serveur.tavisen.example/", false},
      {"serveur.tavisen.example/", false},
      {"", false},
  };
  for (const auto& c : cas) EXPECT_EQ(adresse_correspond(motif, c.url), c.admise) << c.url;
}

TEST(PorteeHttp, MotifAvecPort) {
  constexpr const char* motif = "http://127.0.0.1:8765/*";
  const CasPortee cas[] = {
      {"http://127.0.0.1:8765/api.php", true},
      {"http://127.0.0.1:8765", true},
      {"http://127.0.0.1/api.php", false},
      {"http://127.0.0.1:80/api.php", false},
      {"http://127.0.0.1:8766/api.php", false},
      {"https://127.0.0.1:8765/api.php", false},
      {"http://localhost:8765/api.php", false},
      {"http://127.0.0.1:8765@evil.example/", false},
  };
  for (const auto& c : cas) EXPECT_EQ(adresse_correspond(motif, c.url), c.admise) << c.url;
}

TEST(PorteeHttp, CheminDuMotif) {
  EXPECT_TRUE(adresse_correspond("https://h.example/api/*", "https://h.example/api/x?y"));
  EXPECT_FALSE(adresse_correspond("https://h.example/api/*", "https://h.example/autre"));
  EXPECT_TRUE(adresse_correspond("https://h.example/exact", "https://h.example/exact"));
  EXPECT_FALSE(adresse_correspond("https://h.example/exact", "https://h.example/exact/plus"));
  // A pattern that is itself unreadable admits nothing.
  EXPECT_FALSE(adresse_correspond("https://a@h.example/*", "https://h.example/"));
}

TEST(Origine, SchemaHoteEtPortNonDefaut) {
  const std::pair<const char*, const char*> cas[] = {
      {"https://serveur.tavisen.example", "https://serveur.tavisen.example"},
      {"https://serveur.tavisen.example/", "https://serveur.tavisen.example"},
      {"https://serveur.tavisen.example/sous/dossier", "https://serveur.tavisen.example"},
      {"https://Serveur.Tavisen.Example:443", "https://serveur.tavisen.example"},
      {"http://127.0.0.1:8765", "http://127.0.0.1:8765"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"http://[::1]:8765/", "http://[::1]:8765"},
  };
  for (const auto& [adresse, origine] : cas) EXPECT_EQ(origine_de(adresse), origine) << adresse;
  EXPECT_EQ(origine_de("serveur.tavisen.example"), std::nullopt);
  EXPECT_EQ(origine_de("ftp://serveur.tavisen.example"), std::nullopt);
  EXPECT_EQ(origine_de("https://[::1/"), std::nullopt);
}

TEST(MotifGlobal, EtoileEtTexteExact) {
  EXPECT_TRUE(motif_global_correspond("main", "main"));
  EXPECT_FALSE(motif_global_correspond("main", "Main"));
  EXPECT_FALSE(motif_global_correspond("main", "main2"));
  EXPECT_FALSE(motif_global_correspond("main", ""));
  EXPECT_TRUE(motif_global_correspond("*", ""));
  EXPECT_TRUE(motif_global_correspond("/*", "/a/b?c"));
  EXPECT_TRUE(motif_global_correspond("a*b*c", "axxbyyc"));
  EXPECT_FALSE(motif_global_correspond("a*b*c", "axxbyy"));
}

}  // namespace
}  // namespace tavisen::configuration
