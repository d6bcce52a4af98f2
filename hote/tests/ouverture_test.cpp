/*
 * Tests that adresse_ouvrable accepts only an absolute https address with a plain host, and that
 * adresse_ouvrir refuses anything else with a fixed error instead of launching it.
 */
#include "plateforme/gtk/ouverture.h"

#include <gtest/gtest.h>

namespace tavisen::plateforme::gtk {
namespace {

// The update file names the download page; it comes from the network, so only an absolute
// https address may reach the desktop's opener.
TEST(Ouverture, SeuleUneAdresseHttpsAbsolueSOuvre) {
  const std::pair<const char*, bool> cas[] = {
      {"https://serveur.tavisen.example/telechargements/windows/", true},
      {"https://exemple.test", true},
      {"HTTPS://Exemple.test/a?b=c#d", true},
      {"https://exemple.test:8443/", true},
      {"http://exemple.test/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:a@exemple.test", false},
      {"//exemple.test/", false},
      {"/etc/passwd", false},
      {"https:exemple.test", false},
      {"https://", false},
      {"https:///chemin", false},
      {"https://a@exemple.test/", false},
      {"https://exemple .test/", false},
      {" https://exemple.test/", false},
      {"-https://exemple.test/", false},
      {"https://exemple.test/\nfile:///etc/passwd", false},
      {"https://exemple.test\\@autre.test/", false},
      {"https://@exemple.test/", false},
      {"https://ex\xc3\xa9mple.test/", false},
      {"https://exemple.test/\xc3\xa9", false},
      {"https://[::1]:8443/a@b", true},
      {"", false},
  };
  for (const auto& [adresse, ouvrable] : cas) {
    EXPECT_EQ(adresse_ouvrable(adresse), ouvrable) << '"' << adresse << '"';
  }
}

TEST(Ouverture, UneAdresseRefuseeNeLanceRien) {
  const auto resultat = adresse_ouvrir("file:///etc/passwd");
  ASSERT_FALSE(resultat);
  // A refused address is reported as an error with this exact text, not ignored.
  EXPECT_EQ(resultat.erreur(), "adresse refusée : seule une adresse https absolue s'ouvre");
}

}  // namespace
}  // namespace tavisen::plateforme::gtk
