/*
 * Tests sealing on Linux. Each blob is one format byte, a 12-byte nonce, the ciphertext and a
 * 16-byte tag, and it opens only with the same entropy and key material. That material is a
 * per-user secret file under the config folder, the machine identity and the uid, and changing any
 * one of them closes the blob. The secret is created once, on the first seal, and never by
 * unsealing. The machine identity is read through links, and a source that is not a small,
 * non-blank regular file is passed over.
 */
#include "plateforme/scellement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "plateforme/linux/scellement_linux.h"
#include "stockage/environnement_isole.h"

namespace tavisen::plateforme {
namespace {

namespace fs = std::filesystem;
using Octets = std::vector<std::uint8_t>;

constexpr std::string_view entropie = "entropie-de-test18";

Octets octets_de(std::string_view texte) { return Octets(texte.begin(), texte.end()); }

class Scellement : public essais::EnvironnementIsole {
 protected:
  // Records a failed seal without stopping the test and returns an empty blob, so later checks
  // still run.
  Octets sceller_ok(const Octets& clair, std::string_view e = entropie) {
    auto blob = sceller(clair, e);
    EXPECT_TRUE(blob) << blob.erreur();
    return blob ? blob.valeur() : Octets{};
  }
  // The location of the per-user secret that the tests inspect and damage.
  fs::path secret() const { return dossier_config() / "Tavisen-cle" / "secret"; }
};

TEST_F(Scellement, AllerRetourDuClairEtDuVide) {
  for (const std::string& clair : std::initializer_list<std::string>{
           std::string("mot de passe « été » 🔐"), std::string(), std::string(70000, '\0')}) {
    const Octets blob = sceller_ok(octets_de(clair));
    // The overhead is a fixed 29 bytes: 1 format, 12 nonce, 16 tag; the empty text gives a 29-byte
    // blob.
    EXPECT_EQ(blob.size(), 1 + 12 + clair.size() + 16);
    auto ouvert = desceller(blob, entropie);
    ASSERT_TRUE(ouvert) << ouvert.erreur();
    EXPECT_EQ(ouvert.valeur(), octets_de(clair));
  }
}

TEST_F(Scellement, DeuxScellementsDuMemeTexteDifferentEtNeLeMontrentPas) {
  const Octets clair = octets_de("MARQUEUR-SECRET-MARQUEUR-SECRET");
  const Octets a = sceller_ok(clair), b = sceller_ok(clair);
  // A fresh nonce each time makes two seals of one text differ.
  EXPECT_NE(a, b);
  const std::string texte(a.begin(), a.end());
  EXPECT_EQ(texte.find("MARQUEUR"), std::string::npos);
}

TEST_F(Scellement, UnOctetChangeOuUnBlobTronqueNeSOuvrePas) {
  const Octets blob = sceller_ok(octets_de("contenu à protéger"));
  // The format byte, the nonce, the ciphertext and the tag each count.
  for (const std::size_t position : {std::size_t{0}, std::size_t{1}, std::size_t{12},
                                     std::size_t{13}, std::size_t{20}, blob.size() - 1}) {
    Octets abime = blob;
    abime[position] ^= 0x01;
    EXPECT_FALSE(desceller(abime, entropie)) << position;
  }
  // 28 is one byte below the 29-byte minimum, and size - 1 cuts the tag.
  for (const std::size_t longueur : {std::size_t{0}, std::size_t{28}, blob.size() - 1}) {
    EXPECT_FALSE(desceller(Octets(blob.begin(), blob.begin() + longueur), entropie)) << longueur;
  }
  Octets allonge = blob;
  // A trailing extra byte is refused as well.
  allonge.push_back(0);
  EXPECT_FALSE(desceller(allonge, entropie));
}

TEST_F(Scellement, DesOctetsAuHasardNeSOuvrentPas) {
  // Sealing first creates the secret, so the unseal below has a real key to try.
  sceller_ok(octets_de("crée le secret"));
  Octets hasard(200);
  for (std::size_t i = 0; i < hasard.size(); ++i) hasard[i] = static_cast<std::uint8_t>(i * 37 + 1);
  // The right format byte gets the bytes past the format check, so the refusal has to come from
  // the tag.
  hasard[0] = detail_linux::format_sceau;
  EXPECT_FALSE(desceller(hasard, entropie));
}

TEST_F(Scellement, UneAutreEntropieNOuvrePas) {
  const Octets blob = sceller_ok(octets_de("x"));
  EXPECT_FALSE(desceller(blob, "entropie-de-test19"));
  // An empty entropy is refused too.
  EXPECT_FALSE(desceller(blob, ""));
}

TEST_F(Scellement, LeSecretDUnAutreUtilisateurNOuvrePas) {
  const Octets blob = sceller_ok(octets_de("x"));
  // Another config folder means another secret path, where no secret exists.
  definir("XDG_CONFIG_HOME", (racine() / "autre-utilisateur").string());
  EXPECT_FALSE(desceller(blob, entropie));
  // Unsealing never makes a secret: none could open an older blob.
  EXPECT_FALSE(fs::exists(racine() / "autre-utilisateur"));
}

TEST_F(Scellement, UnAutrePosteOuUnAutreUidNOuvrePas) {
  // Hand-built material, which sceller_avec and desceller_avec use in place of the files and the
  // running user.
  detail_linux::MaterielCle materiel;
  materiel.secret.assign(detail_linux::taille_secret, 7);
  materiel.identite_poste = "3d1219c7c4c5404aaa1f6d2a48adfda4";
  materiel.uid = 1000;
  auto blob = detail_linux::sceller_avec(octets_de("x"), entropie, materiel);
  ASSERT_TRUE(blob);
  EXPECT_TRUE(detail_linux::desceller_avec(blob.valeur(), entropie, materiel));

  auto autre_poste = materiel;
  autre_poste.identite_poste = "3d1219c7c4c5404aaa1f6d2a48adfda5";
  auto autre_uid = materiel;
  autre_uid.uid = 1001;
  auto autre_secret = materiel;
  // One bit of the secret is flipped, leaving the identity and uid as they were.
  autre_secret.secret[31] ^= 1;
  for (const auto* autre : {&autre_poste, &autre_uid, &autre_secret}) {
    EXPECT_FALSE(detail_linux::desceller_avec(blob.valeur(), entropie, *autre));
  }
}

TEST_F(Scellement, LeSecretEstCreeUneFoisAPartDansUnDossierPrive) {
  // Under umask 0, the modes checked below can only come from the code itself.
  const mode_t ancien = ::umask(0);
  sceller_ok(octets_de("x"));
  ::umask(ancien);
  ASSERT_TRUE(fs::is_regular_file(secret()));
  EXPECT_EQ(fs::file_size(secret()), detail_linux::taille_secret);
  EXPECT_EQ(fs::status(secret().parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(secret()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The folder holds the secret alone, with no leftover file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(secret().parent_path()), {}), 1);

  const std::string premier = contenu(secret());
  const Octets blob = sceller_ok(octets_de("y"));
  // A second seal reuses the secret instead of replacing it, and the blob still opens.
  EXPECT_EQ(contenu(secret()), premier);
  EXPECT_TRUE(desceller(blob, entropie));
}

TEST_F(Scellement, UnSecretAbimeOuInaccessibleEmpecheDeSceller) {
  // A secret of the wrong length is reported as invalid, not replaced.
  ecrire(secret(), "trop court");
  fs::permissions(secret(), fs::perms::owner_read | fs::perms::owner_write);
  auto blob = sceller(octets_de("x"), entropie);
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.erreur(), "clé de l'utilisateur invalide");

  // With neither variable set there is no config folder to put the secret in.
  retirer("XDG_CONFIG_HOME");
  retirer("HOME");
  blob = sceller(octets_de("x"), entropie);
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.erreur(), "dossier de configuration de l'utilisateur introuvable");
}

// A read-only or stateless /etc makes /etc/machine-id a link (to /run, /var or a file of its
// own); the identity is the system's, read as the system gives it, never waited on nor huge.
TEST_F(Scellement, LIdentiteDuPosteSeLitAuBoutDesLiens) {
  const fs::path vraie = racine() / "run" / "machine-id";
  ecrire(vraie, "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  const fs::path lien = racine() / "etc" / "machine-id";
  fs::create_directories(lien.parent_path());
  fs::create_symlink(vraie, lien);
  const fs::path lien_de_lien = racine() / "dbus-machine-id";
  fs::create_symlink(lien, lien_de_lien);
  const fs::path absent = racine() / "absent";

  // A single link, then a list whose first entry is missing so the next one is tried.
  const std::vector<std::vector<fs::path>> cas = {{lien}, {absent, lien_de_lien}};
  for (const auto& fichiers : cas) {
    auto identite = detail_linux::identite_poste(fichiers);
    ASSERT_TRUE(identite) << identite.erreur();
    // The trailing newline of the file is not part of the identity.
    EXPECT_EQ(identite.valeur(), "3d1219c7c4c5404aaa1f6d2a48adfda4");
  }

  // Sealing and unsealing work with it: every write used to fail there.
  auto materiel = detail_linux::materiel_courant(true, std::vector<fs::path>{lien});
  ASSERT_TRUE(materiel) << materiel.erreur();
  auto blob = detail_linux::sceller_avec(octets_de("x"), entropie, materiel.valeur());
  ASSERT_TRUE(blob);
  auto relu = detail_linux::materiel_courant(false, std::vector<fs::path>{lien_de_lien});
  ASSERT_TRUE(relu) << relu.erreur();
  EXPECT_TRUE(detail_linux::desceller_avec(blob.valeur(), entropie, relu.valeur()));
}

TEST_F(Scellement, UneIdentiteQuiNEstPasUnPetitFichierOrdinaireEstEcartee) {
  const fs::path tube = racine() / "tube";
  ASSERT_EQ(::mkfifo(tube.c_str(), 0600), 0);
  const fs::path grand = racine() / "grand";
  ecrire(grand, "x");
  // A sparse 1 GiB file that stands for a size no reader should load.
  fs::resize_file(grand, std::uintmax_t{1} << 30);
  const fs::path vide = racine() / "vide";
  // Only whitespace, which counts as blank.
  ecrire(vide, " \n");
  const fs::path bonne = racine() / "bonne";
  ecrire(bonne, "abc\n");
  std::vector<fs::path> liens;
  // A FIFO, /dev/zero, a directory, the huge file and the blank one, each behind a link.
  for (const fs::path& cible : {tube, fs::path("/dev/zero"), racine(), grand, vide}) {
    liens.push_back(racine() / ("lien-" + std::to_string(liens.size())));
    fs::create_symlink(cible, liens.back());
  }
  // Each is passed over, without blocking on the FIFO or filling the memory.
  auto aucune = detail_linux::identite_poste(liens);
  ASSERT_FALSE(aucune);
  EXPECT_EQ(aucune.erreur(), "identité du poste introuvable (/etc/machine-id)");
  liens.push_back(bonne);
  auto trouvee = detail_linux::identite_poste(liens);
  ASSERT_TRUE(trouvee) << trouvee.erreur();
  // Surrounding whitespace is trimmed from the identity.
  EXPECT_EQ(trouvee.valeur(), "abc");
}

TEST(EffacerMemoire, MetTousLesOctetsAZero) {
  Octets tampon = octets_de("secret");
  effacer_memoire(tampon);
  EXPECT_EQ(tampon, Octets(6, 0));
  // An empty span is accepted.
  effacer_memoire({});
}

}  // namespace
}  // namespace tavisen::plateforme
