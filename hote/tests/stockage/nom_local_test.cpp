#include "stockage/nom_local.h"

#include <gtest/gtest.h>

#include <string>

#include "stockage/utf8.h"

namespace tavisen {
namespace {

TEST(NomLocal, AccepteLesNomsFaitsDuJeuPermis) {
  for (const char* nom : {"coffre.bin", "session.bin", "reglages.bin", "a", "A-z.0-9", "x.",
                          ".cache", "a.b.c", "..a", ".tmp", "tmp", "coffre.tmpx", "a.tmp.bin",
                          "CONFIG", "nulle.bin", "COM10", "LPT", "com", "x.nul", ".con", "COMa",
                          ".tmp."}) {
    EXPECT_TRUE(nom_local_valide(nom)) << nom;
  }
}

TEST(NomLocal, RefuseSeparateursPointsSeulsEtCaracteresHorsJeu) {
  for (const std::string& nom : std::initializer_list<std::string>{
           "", " ", "coffre bin", "a/b", "a\\b", "C:x", ".", "..", "...", "é.bin", "a_b", "a\tb",
           std::string("a\0b", 3), "a\n"}) {
    EXPECT_FALSE(nom_local_valide(nom)) << nom;
  }
}

// Such a name is a temporary sibling: a write to it would truncate it in place, and a write to
// its own target would clobber it. Case and trailing dots fold, as they do on Windows.
TEST(NomLocal, RefuseUneExtensionTmp) {
  for (const char* nom :
       {"x.tmp", "coffre.TMP", "a.b.Tmp", "a.tmp.tmp", "x.tmp.", "coffre.TMP..."}) {
    EXPECT_FALSE(nom_local_valide(nom)) << nom;
  }
}

// Windows opens a device for these, in any folder: a write to "nul.bin" would vanish, a read
// of "COM1" would wait on a serial port.
TEST(NomLocal, RefuseLesNomsDePeripheriqueDeWindows) {
  for (const char* nom : {"CON", "prn", "Aux", "NUL", "nul.bin", "NUL.", "con.tar.gz", "COM0",
                          "com1", "COM9.txt", "LPT1", "lpt9.bin", "Nul..x"}) {
    EXPECT_FALSE(nom_local_valide(nom)) << nom;
  }
}

TEST(NomLocal, LeFrereTemporaireRemplaceLExtensionOuSAjoute) {
  const std::pair<const char*, const char*> cas[] = {
      {"coffre.bin", "coffre.tmp"}, {"a.b.c", "a.b.tmp"}, {"x.", "x.tmp"}, {"coffre", "coffre.tmp"},
      {".cache", ".cache.tmp"},     {"..a", "..tmp"},     {"-", "-.tmp"},
  };
  for (const auto& [nom, attendu] : cas) EXPECT_EQ(nom_temporaire(nom), attendu) << nom;
}

// With the tmp extension refused, no name the store accepts is another's temporary sibling.
TEST(NomLocal, AucunNomPermisNEstLeFrereDUnAutre) {
  for (const char* nom : {"coffre.bin", "coffre", ".cache", "x.", "a.b.c", "..a", "-", "a.bin.",
                          ".tmp."}) {
    EXPECT_FALSE(nom_local_valide(nom_temporaire(nom))) << nom;
  }
}

TEST(Utf8, AccepteLeTexteValideEtRefuseLesFormesInterdites) {
  EXPECT_TRUE(utf8_valide(""));
  EXPECT_TRUE(utf8_valide("clé « secrète » 🔐 \x7f"));
  EXPECT_TRUE(utf8_valide("\xF4\x8F\xBF\xBF"));  // U+10FFFF
  for (const std::string& octets : std::initializer_list<std::string>{
           "\x80", "\xC0\xAF", "\xC3", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
           "\xF8\x88\x80\x80\x80", "a\xFF", "\xE2\x82"}) {
    EXPECT_FALSE(utf8_valide(octets)) << testing::PrintToString(octets);
  }
}

}  // namespace
}  // namespace tavisen
