// DPAPI sealing as the store uses it: user scope, the fixed entropy, no prompt.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>

#include "outils_windows.h"
#include "plateforme/scellement.h"
#include "stockage/stockage_local.h"

namespace tavisen::plateforme {
namespace {

using essais::octets;
using essais::sous_wine;

TEST(ScellementWindows, AllerRetourDeToutContenu) {
  // One MiB of pseudo-random bytes from a fixed seed, so a failure reproduces; it includes zero
  // bytes and runs far past any small buffer.
  std::string binaire(1 << 20, '\0');
  std::mt19937 alea(7);
  std::generate(binaire.begin(), binaire.end(), [&] { return static_cast<char>(alea()); });
  // Empty input, short ASCII, multibyte UTF-8 up to a four-byte emoji, and the binary block.
  const std::string cas[] = {"", "{}", "é à ç — 🔑 secret-témoin", binaire};
  for (const std::string& texte : cas) {
    SCOPED_TRACE(texte.size());
    auto blob = sceller(octets(texte), entropie_scellement);
    ASSERT_TRUE(blob) << blob.erreur();
    auto ouvert = desceller(blob.valeur(), entropie_scellement);
    ASSERT_TRUE(ouvert) << ouvert.erreur();
    EXPECT_EQ(ouvert.valeur(), octets(texte));
  }
}

TEST(ScellementWindows, LeBlobNeLaissePasVoirLeTexte) {
  const std::string temoin = "temoin-secret-0123456789";
  auto blob = sceller(octets(temoin), entropie_scellement);
  ASSERT_TRUE(blob);
  const std::string brut(blob.valeur().begin(), blob.valeur().end());
  // Neither the whole witness nor its readable prefix may appear in the sealed bytes.
  EXPECT_EQ(brut.find(temoin), std::string::npos);
  EXPECT_EQ(brut.find("temoin"), std::string::npos);
}

TEST(ScellementWindows, UneAutreEntropieNOuvrePas) {
  auto blob = sceller(octets("contenu"), entropie_scellement);
  ASSERT_TRUE(blob);
  std::string autre(entropie_scellement);
  // Flipping the low bit of the last character gives an entropy one bit away from the real one.
  autre.back() ^= 1;
  EXPECT_FALSE(desceller(blob.valeur(), autre));
  EXPECT_FALSE(desceller(blob.valeur(), ""));
  // Empty entropy must differ from the fixed one in both directions: sealed with empty, it cannot
  // be opened with the fixed value.
  auto sans = sceller(octets("contenu"), "");
  ASSERT_TRUE(sans);
  EXPECT_FALSE(desceller(sans.valeur(), entropie_scellement));
}

TEST(ScellementWindows, UnBlobAbimeOuEtrangerNOuvrePas) {
  // Long enough for the middle of the blob to lie in the encrypted payload.
  auto scelle = sceller(octets(std::string(4096, 'p')), entropie_scellement);
  ASSERT_TRUE(scelle);
  const std::vector<std::uint8_t>& blob = scelle.valeur();
  ASSERT_GT(blob.size(), 4096u);

  std::vector<std::vector<std::uint8_t>> abimes;
  // One bit flipped in the middle, in the payload; 20 bytes from the end; and in the last byte.
  for (const std::size_t position : {blob.size() / 2, blob.size() - 20, blob.size() - 1}) {
    auto copie = blob;
    copie[position] ^= 0x01;
    abimes.push_back(copie);
  }
  // Truncated by one byte, then cut in half, then empty.
  abimes.emplace_back(blob.begin(), blob.end() - 1);
  abimes.emplace_back(blob.begin(), blob.begin() + blob.size() / 2);
  abimes.emplace_back();
  // Random bytes of the blob's exact size, from a fixed seed, stand for a foreign blob.
  std::vector<std::uint8_t> aleatoire(blob.size());
  std::mt19937 alea(11);
  std::generate(aleatoire.begin(), aleatoire.end(), [&] { return static_cast<std::uint8_t>(alea()); });
  abimes.push_back(aleatoire);

  for (std::size_t i = 0; i < abimes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(desceller(abimes[i], entropie_scellement));
  }
}

// Every byte of the blob counts, its header included. Wine ignores some header fields, so this
// is for a real Windows.
TEST(ScellementWindows, ChaqueOctetDuBlobCompte) {
  if (sous_wine()) GTEST_SKIP() << "Wine ne vérifie pas chaque octet de l'en-tête DPAPI";
  auto scelle = sceller(octets("x"), entropie_scellement);
  ASSERT_TRUE(scelle);
  for (std::size_t position = 0; position < scelle.valeur().size(); ++position) {
    auto copie = scelle.valeur();
    // The top bit of each byte is flipped in turn; a one-byte plaintext keeps the blob short, so
    // every position is tried.
    copie[position] ^= 0x80;
    EXPECT_FALSE(desceller(copie, entropie_scellement)) << "octet " << position;
  }
}

TEST(ScellementWindows, EffacerMemoireMetAZero) {
  std::vector<std::uint8_t> secret = octets("mot de passe maître");
  effacer_memoire(secret);
  EXPECT_TRUE(std::all_of(secret.begin(), secret.end(), [](std::uint8_t o) { return o == 0; }));
  // Empty input must not fail.
  effacer_memoire({});
}

}  // namespace
}  // namespace tavisen::plateforme
