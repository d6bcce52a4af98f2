/*
 * Checks that texte_erreur_systeme gives the C library's message followed by " (os error N)", an
 * unknown code included, and that texte_derniere_erreur_systeme reads errno.
 */
#include "plateforme/erreur_systeme.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace tavisen::plateforme {
namespace {

TEST(ErreurSysteme, LeMessageDuSystemeSuiviDuCode) {
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(texte_erreur_systeme(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(texte_erreur_systeme(EISDIR), "Is a directory (os error 21)");
  EXPECT_EQ(texte_erreur_systeme(9999), "Unknown error 9999 (os error 9999)");
  errno = ENOTDIR;
  EXPECT_EQ(texte_derniere_erreur_systeme(), "Not a directory (os error 20)");
}

// A locale that is not installed must not cost the message.
TEST(ErreurSysteme, UneLocaleAbsenteDonneLeMessageParDefaut) {
  ::setenv("LC_ALL", "xx_XX.UTF-8", 1);
  EXPECT_EQ(texte_erreur_systeme(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tavisen::plateforme
