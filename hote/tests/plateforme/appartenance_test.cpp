#include "plateforme/linux/appartenance.h"

#include <gtest/gtest.h>

#include <string>

namespace tavisen::plateforme::detail_linux {
namespace {

// A path reaches a refusal from the environment or through a link's target, in any bytes: none
// may act on the terminal that shows it, and what is text stays as it is.
TEST(Appartenance, UnRefusMontreChaqueCaractereDeControleCommeUnPointDInterrogation) {
  struct Cas {
    std::string brut;
    std::string vu;
  };
  const Cas cas[] = {
      {"/a\x1b[2J\x1b]0;titre\x07", "/a?[2J?]0;titre?"},
      {"/ligne\nforgée\r\t", "/ligne?forgée??"},
      {"/c1\xc2\x9b" "31m\xc2\x85", "/c1?31m?"},
      {"/suppr\x7f", "/suppr?"},
      // A lone byte of 0x80 to 0x9F is itself an escape where the terminal reads Latin-1.
      {"/octet\x9b" "2J\xc3", "/octet?2J?"},
      {"/\xe2\x82", "/??"},
      {"/été 🔐 \xc2\xa0", "/été 🔐 \xc2\xa0"},
  };
  struct stat etat {};
  etat.st_mode = S_IFLNK | 0777;
  for (const Cas& c : cas) {
    EXPECT_EQ(texte_refus(Appartenance::lien, c.brut, etat), c.vu + " est un lien symbolique") << c.vu;
  }
}

}  // namespace
}  // namespace tavisen::plateforme::detail_linux
