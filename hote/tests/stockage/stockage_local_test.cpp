// The store against the real file system, each failure provoked by a fixture that stops root
// as well (the tests run as root here, so read-only files and closed folders prove nothing).

#include "stockage/stockage_local.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <string>

#include "environnement_isole.h"
#include "plateforme/erreur_systeme.h"
#include "plateforme/fichiers.h"
#include "plateforme/scellement.h"

namespace tavisen {
namespace {

namespace fs = std::filesystem;
using plateforme::texte_erreur_systeme;

// The fixture's paths come from EnvironnementIsole, and its helpers turn each result into one
// string, so a single EXPECT_EQ checks both the outcome and the exact message.
class StockageLocal : public essais::EnvironnementIsole {
 protected:
  // The place where the store is expected to keep a name, so a test can plant an obstacle there or
  // inspect the raw bytes without going through the store.
  fs::path fichier(std::string_view nom) const { return dossier_donnees() / nom; }

  // An ASSERT failure in this void helper returns from the helper only; the calling test goes on
  // to its next line.
  void ecrire_ok(std::string_view nom, std::string_view texte) {
    auto ecrit = fichier_local_ecrire(nom, texte);
    ASSERT_TRUE(ecrit) << ecrit.erreur();
  }

  // It returns nullopt both for an absent file and for a failed read, the failure being recorded
  // by the EXPECT, so a comparison with nullopt alone does not tell the two apart.
  std::optional<std::string> lire_ok(std::string_view nom) {
    auto lu = fichier_local_lire(nom);
    EXPECT_TRUE(lu) << lu.erreur();
    return lu ? lu.valeur() : std::nullopt;
  }

  // "(réussite)" stands in for a success, so that erreur() is never called on a result that holds
  // a value, and a success shows up as a mismatch in the message.
  static std::string erreur_lecture(std::string_view nom) {
    auto lu = fichier_local_lire(nom);
    return lu ? "(réussite)" : lu.erreur();
  }
  // The same rule for results that carry nothing, such as writes and deletions.
  static std::string erreur_de(const Resultat<Rien>& r) { return r ? "(réussite)" : r.erreur(); }

  // A folder with something in it: neither unlink nor rename can take its place.
  void planter_dossier(std::string_view nom) { ecrire(fichier(nom) / "occupe", "x"); }
};

TEST_F(StockageLocal, UnTexteFaitLAllerRetourSansParaitreEnClairSurLeDisque) {
  // The text covers multibyte UTF-8, a new line, a quote, a backslash and the control character
  // U+0001, so the round trip must keep every byte.
  const std::string texte = "Clé « été » — 🔐🦊 jeton=MARQUEUR-SECRET-4f2a\n\"\\\u0001";
  ecrire_ok("reglages.bin", texte);
  EXPECT_EQ(lire_ok("reglages.bin"), texte);

  // These are the raw bytes on disk; neither the marker nor the key name may appear there in
  // clear.
  const std::string disque = contenu(fichier("reglages.bin"));
  EXPECT_EQ(disque.find("MARQUEUR-SECRET"), std::string::npos);
  EXPECT_EQ(disque.find("jeton"), std::string::npos);
  // Nothing but the target remains once the rename has happened.
  std::vector<std::string> presents;
  for (const auto& entree : fs::directory_iterator(dossier_donnees())) {
    presents.push_back(entree.path().filename().string());
  }
  EXPECT_EQ(presents, std::vector<std::string>{"reglages.bin"});
}

// The second text is longer than the first, so a rewrite that failed to replace the whole file
// would show. The empty text must read back as "", not as an absent file.
TEST_F(StockageLocal, UneReecritureRemplaceEtUnTexteVideSeRelit) {
  ecrire_ok("coffre.bin", "premier");
  ecrire_ok("coffre.bin", "second, plus long que le premier");
  EXPECT_EQ(lire_ok("coffre.bin"), "second, plus long que le premier");
  ecrire_ok("coffre.bin", "");
  EXPECT_EQ(lire_ok("coffre.bin"), "");
}

// The cases between the #ifndef _WIN32 guards rest on POSIX fixtures and errno values; the
// Windows backend's tests give their Windows counterparts.
#ifndef _WIN32
TEST_F(StockageLocal, DossierEtFichiersSontPrivesQuelQueSoitLUmask) {
  // With a umask of 0, a file or folder gets every bit its creation asks for, so the store must
  // set private modes itself. The old mask is restored at once for the tests that follow.
  const mode_t ancien = ::umask(0);
  ecrire_ok("session.bin", "s");
  ::umask(ancien);
  // The folder must be 0700 and the file 0600.
  EXPECT_EQ(fs::status(dossier_donnees()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(fichier("session.bin")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}
#endif

// A read of a name never written gives nullopt. It still creates the data folder, but leaves it
// empty. Deleting that name, or erasing everything, counts as success.
TEST_F(StockageLocal, UnFichierJamaisEcritEstAbsentEtRienNEstCree) {
  EXPECT_EQ(lire_ok("coffre.bin"), std::nullopt);
  EXPECT_TRUE(fs::is_directory(dossier_donnees()));
  EXPECT_TRUE(fs::is_empty(dossier_donnees()));
  EXPECT_TRUE(fichier_local_supprimer("coffre.bin"));
  EXPECT_TRUE(fichiers_locaux_effacer());
}

// A refused name is rejected before any path is built: after all three calls, not even the folder
// above the data folder exists.
TEST_F(StockageLocal, UnNomRefuseNeToucheARien) {
  for (const char* nom : {"", "a b", "a/b", "a\\b", ".", "..", "x.tmp", "NUL", "com1.bin"}) {
    EXPECT_EQ(erreur_lecture(nom), "nom de fichier local invalide") << nom;
    EXPECT_EQ(erreur_de(fichier_local_ecrire(nom, "x")), "nom de fichier local invalide") << nom;
    EXPECT_EQ(erreur_de(fichier_local_supprimer(nom)), "nom de fichier local invalide") << nom;
  }
  EXPECT_FALSE(fs::exists(racine() / "donnees"));
}

#ifndef _WIN32
// Three cases: neither variable set, a relative XDG_DATA_HOME with no HOME, and a relative HOME
// with no XDG_DATA_HOME. Each gives "APPDATA introuvable" for all four calls. Each ternary is used
// only for its side effect.
TEST_F(StockageLocal, SansDossierUtilisateurConnuToutEchoueSurAppdataIntrouvable) {
  const std::pair<const char*, const char*> environnements[] = {
      {nullptr, nullptr}, {"relatif/donnees", nullptr}, {nullptr, "maison-relative"}};
  for (const auto& [xdg, maison] : environnements) {
    xdg ? definir("XDG_DATA_HOME", xdg) : retirer("XDG_DATA_HOME");
    maison ? definir("HOME", maison) : retirer("HOME");
    EXPECT_EQ(erreur_lecture("coffre.bin"), "APPDATA introuvable");
    EXPECT_EQ(erreur_de(fichier_local_ecrire("coffre.bin", "x")), "APPDATA introuvable");
    EXPECT_EQ(erreur_de(fichier_local_supprimer("coffre.bin")), "APPDATA introuvable");
    EXPECT_EQ(erreur_de(fichiers_locaux_effacer()), "APPDATA introuvable");
  }
}

TEST_F(StockageLocal, UnDossierDeDonneesImpossibleACreerEstSignale) {
  struct Cas {
    fs::path obstacle;
    int code;
  };
  // In the first case, creating the folder over a file gives EEXIST. In the second, a file stands
  // in for a folder on the way down, which gives ENOTDIR. Either way the message carries no path,
  // only the system text.
  const Cas cas[] = {
      {dossier_donnees(), EEXIST},      // a file where the folder should be
      {racine() / "donnees", ENOTDIR},  // a file where its parent should be
  };
  for (const Cas& c : cas) {
    fs::remove_all(racine() / "donnees");
    ecrire(c.obstacle, "pas un dossier");
    const std::string attendu = "dossier de données inaccessible : " + texte_erreur_systeme(c.code);
    EXPECT_EQ(erreur_lecture("coffre.bin"), attendu);
    EXPECT_EQ(erreur_de(fichier_local_ecrire("coffre.bin", "x")), attendu);
    EXPECT_EQ(erreur_de(fichier_local_supprimer("coffre.bin")), attendu);
    // The obstacle must be left with its bytes untouched by all three calls.
    EXPECT_EQ(contenu(c.obstacle), "pas un dossier");
  }
}

// Each sibling name follows nom_temporaire. A non-empty folder at that name makes opening the
// sibling for writing fail with EISDIR, and the old file still reads back.
TEST_F(StockageLocal, UneEcritureRateeSurLeFrereLaisseLAncienFichier) {
  const std::pair<const char*, const char*> cas[] = {
      {"coffre.bin", "coffre.tmp"}, {"a.b.c", "a.b.tmp"}, {"coffre", "coffre.tmp"}};
  for (const auto& [nom, frere] : cas) {
    ecrire_ok(nom, "ancien");
    planter_dossier(frere);
    EXPECT_EQ(erreur_de(fichier_local_ecrire(nom, "nouveau")),
              "écriture impossible : " + texte_erreur_systeme(EISDIR))
        << nom;
    EXPECT_EQ(lire_ok(nom), "ancien") << nom;
    // The folder is removed so that the next case starts clean.
    fs::remove_all(fichier(frere));
  }
}

TEST_F(StockageLocal, UnNomTropLongEchoueAvecLeTexteDuSysteme) {
  // 300 bytes exceed the 255-byte name limit of the usual Linux file systems, yet every byte is in
  // the allowed set. The write fails at its first step, on the sibling, whose name is just as
  // long.
  const std::string nom(300, 'n');
  const std::string trop_long = texte_erreur_systeme(ENAMETOOLONG);
  EXPECT_EQ(erreur_de(fichier_local_ecrire(nom, "x")), "écriture impossible : " + trop_long);
  // Not "absent": only a file that is not there is absent.
  EXPECT_EQ(erreur_lecture(nom), "lecture impossible : " + trop_long);
  EXPECT_EQ(erreur_de(fichier_local_supprimer(nom)), "suppression impossible : " + trop_long);
}

// An immutable previous file: the rename over it is refused (EPERM) even for root.
class Immuable {
 public:
  explicit Immuable(const fs::path& chemin) : fd_(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &drapeaux_) == 0) {
      // The immutable bit is added to the flags just read, so every other flag is kept.
      int poses = drapeaux_ | FS_IMMUTABLE_FL;
      pose_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &poses) == 0;
    }
  }
  ~Immuable() {
    // The flags read at construction are put back, which makes the file removable again for the
    // fixture's cleanup.
    if (pose_) ::ioctl(fd_, FS_IOC_SETFLAGS, &drapeaux_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool pose() const { return pose_; }

 private:
  int fd_;
  int drapeaux_ = 0;
  bool pose_ = false;
};

// The rename over an immutable target fails with EPERM. The previous text still reads back, and
// the new blob stays in coffre.tmp.
TEST_F(StockageLocal, UnRemplacementRefuseLaissePlaceAuTextePrecedent) {
  ecrire_ok("coffre.bin", "précédent");
  const Immuable verrou(fichier("coffre.bin"));
  if (!verrou.pose()) GTEST_SKIP() << "ce système de fichiers ne rend pas un fichier immuable";
  EXPECT_EQ(erreur_de(fichier_local_ecrire("coffre.bin", "suivant")),
            "remplacement impossible : " + texte_erreur_systeme(EPERM));
  EXPECT_EQ(lire_ok("coffre.bin"), "précédent");
  EXPECT_TRUE(fs::is_regular_file(fichier("coffre.tmp")));
}

// Links planted at the temporary's name or the file's own are replaced, never written through.
TEST_F(StockageLocal, UneEcritureNePassePasParUnLien) {
  const fs::path dehors = racine() / "dehors.txt";
  // The loop plants the link first at the sibling's name, then at the target's. Each time, the
  // outside file must keep both its bytes and its others_read bit: a chmod made through the link
  // would clear that bit.
  for (const char* lien : {"coffre.tmp", "coffre.bin"}) {
    ecrire(dehors, "hors du dossier");
    fs::permissions(dehors, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    fs::create_directories(dossier_donnees());
    fs::create_symlink(dehors, fichier(lien));
    ecrire_ok("coffre.bin", "nouveau");
    EXPECT_EQ(contenu(dehors), "hors du dossier") << lien;
    EXPECT_EQ(fs::status(dehors).permissions() & fs::perms::others_read, fs::perms::others_read) << lien;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fichier("coffre.bin")))) << lien;
    EXPECT_FALSE(fs::exists(fs::symlink_status(fichier("coffre.tmp")))) << lien;
    EXPECT_EQ(lire_ok("coffre.bin"), "nouveau") << lien;
    // The file is removed so that the next iteration can create its link at this name.
    fs::remove(fichier("coffre.bin"));
  }
}

// Read, a FIFO would block the main thread for good and /dev/zero would fill the memory.
TEST_F(StockageLocal, CeQuiNEstPasUnFichierOrdinaireNeSeLitPas) {
  fs::create_directories(dossier_donnees());
  ASSERT_EQ(::mkfifo(fichier("fifo.bin").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", fichier("zero.bin"));
  ecrire_ok("vrai.bin", "lisible");
  fs::create_symlink(fichier("vrai.bin"), fichier("lien.bin"));
  // A FIFO is refused with EINVAL. A link is refused with ELOOP, even when it points at a file of
  // the store itself, as lien.bin does.
  EXPECT_EQ(erreur_lecture("fifo.bin"), "lecture impossible : " + texte_erreur_systeme(EINVAL));
  EXPECT_EQ(erreur_lecture("zero.bin"), "lecture impossible : " + texte_erreur_systeme(ELOOP));
  EXPECT_EQ(erreur_lecture("lien.bin"), "lecture impossible : " + texte_erreur_systeme(ELOOP));
  // A writer still gets through: the FIFO is taken out of the way like any leftover.
  ecrire_ok("fifo.bin", "remplacé");
  EXPECT_EQ(lire_ok("fifo.bin"), "remplacé");
}

// Whatever the size the file claims, a read allocates no more than the bound: a sparse file of
// 8 TiB used to end the program.
TEST_F(StockageLocal, UnFichierEnormeEstRefuseSansRienAllouer) {
  ecrire_ok("coffre.bin", "petit");
  // 8 << 40 is 8,796,093,022,208 bytes, or 8 TiB. resize_file extends the file as a sparse file,
  // so the disk space is never used.
  const std::uintmax_t enorme = std::uintmax_t{8} << 40;
  std::error_code refus;
  fs::resize_file(fichier("coffre.bin"), enorme, refus);
  if (refus) GTEST_SKIP() << "fichier creux impossible ici : " << refus.message();
  EXPECT_EQ(erreur_lecture("coffre.bin"), "lecture impossible : " + texte_erreur_systeme(EFBIG));
  // The refused read leaves the file at its claimed size.
  EXPECT_EQ(fs::file_size(fichier("coffre.bin")), enorme);
}

// Nor is anything written that could not be read back: the previous file stays.
TEST_F(StockageLocal, CeQuiNeSeReliraitPasNEstPasEcrit) {
  ecrire_ok("coffre.bin", "précédent");
  // One byte over the bound. MAP_NORESERVE reserves the address space without committing any
  // memory, and the pages are never touched.
  const std::size_t trop = plateforme::taille_fichier_max + 1;
  // Reserved, never touched: the bound is checked before a byte is read.
  void* zone = ::mmap(nullptr, trop, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zone, MAP_FAILED);
  auto ecrit = plateforme::fichier_ecrire(fichier("coffre.tmp"), {static_cast<const std::uint8_t*>(zone), trop});
  ::munmap(zone, trop);
  // Called directly, plateforme::fichier_ecrire returns the bare system text with no prefix, and
  // it creates no file.
  EXPECT_EQ(erreur_de(ecrit), texte_erreur_systeme(EFBIG));
  EXPECT_FALSE(fs::exists(fichier("coffre.tmp")));
  EXPECT_EQ(lire_ok("coffre.bin"), "précédent");
}

TEST_F(StockageLocal, UnRemplacementRefuseGardeLeNouveauBlobDansLeFrere) {
  // The target is a non-empty folder, so renaming the sibling over it fails with EISDIR. The
  // sibling stays behind as a regular file holding the new blob.
  planter_dossier("coffre.bin");
  EXPECT_EQ(erreur_de(fichier_local_ecrire("coffre.bin", "nouveau")),
            "remplacement impossible : " + texte_erreur_systeme(EISDIR));
  EXPECT_TRUE(fs::is_regular_file(fichier("coffre.tmp")));
  EXPECT_TRUE(fs::exists(fichier("coffre.bin") / "occupe"));

  // The leftover is overwritten by the next write, which then succeeds.
  fs::remove_all(fichier("coffre.bin"));
  ecrire_ok("coffre.bin", "enfin");
  EXPECT_EQ(lire_ok("coffre.bin"), "enfin");
  EXPECT_FALSE(fs::exists(fichier("coffre.tmp")));
}

TEST_F(StockageLocal, UneLectureQuiEchoueLaisseLeFichierTelQuel) {
  // A folder gives EISDIR, and a link to itself gives ELOOP.
  planter_dossier("dossier.bin");
  EXPECT_EQ(erreur_lecture("dossier.bin"), "lecture impossible : " + texte_erreur_systeme(EISDIR));

  fs::create_directories(dossier_donnees());
  fs::create_symlink("boucle.bin", fichier("boucle.bin"));
  EXPECT_EQ(erreur_lecture("boucle.bin"), "lecture impossible : " + texte_erreur_systeme(ELOOP));

  // These bytes were never sealed, so the message is the one for unreadable data, with no system
  // text, and the file keeps its bytes.
  const std::string hasard = "\x01 ceci n'a jamais été scellé, ni par ce compte ni par un autre";
  ecrire(fichier("etranger.bin"), hasard);
  EXPECT_EQ(erreur_lecture("etranger.bin"), "données locales illisibles (autre compte ou poste)");
  EXPECT_EQ(contenu(fichier("etranger.bin")), hasard);
}

TEST_F(StockageLocal, UnFichierDUnAutreSecretEstIllisible) {
  ecrire_ok("session.bin", "jeton");
  // A different XDG_CONFIG_HOME sends the key lookup to a folder holding another secret, under
  // which the file does not open. The file is not deleted.
  definir("XDG_CONFIG_HOME", (racine() / "autre-compte").string());
  EXPECT_EQ(erreur_lecture("session.bin"), "données locales illisibles (autre compte ou poste)");
  EXPECT_TRUE(fs::exists(fichier("session.bin")));
}
#endif

TEST_F(StockageLocal, DesOctetsScellesQuiNeSontPasUtf8SontUnContenuCorrompu) {
  // 0xC3 starts a two-byte sequence, but 0x28 is not a continuation byte. The seal itself is
  // valid, so only the UTF-8 check can fail.
  const std::uint8_t invalide[] = {'a', 0xC3, 0x28, 'z'};
  auto blob = plateforme::sceller(invalide, entropie_scellement);
  ASSERT_TRUE(blob) << blob.erreur();
  ecrire(fichier("corrompu.bin"), std::string(blob.valeur().begin(), blob.valeur().end()));
  EXPECT_EQ(erreur_lecture("corrompu.bin"), "contenu local corrompu");
  EXPECT_TRUE(fs::exists(fichier("corrompu.bin")));
}

#ifndef _WIN32
TEST_F(StockageLocal, UnScellementImpossibleNEcritRien) {
  ecrire_ok("reglages.bin", "ancien");
  const std::string avant = contenu(fichier("reglages.bin"));
  // A file where the folder of the user's secret should be.
  fs::remove_all(dossier_config());
  // A file at the key folder's place makes its creation fail with EEXIST. Since sealing comes
  // before any file is touched, the target is unchanged and no sibling exists.
  ecrire(dossier_config() / "Tavisen-cle", "bouche le chemin");
  const std::string echec = erreur_de(fichier_local_ecrire("reglages.bin", "nouveau"));
  EXPECT_TRUE(echec.starts_with("scellement impossible : ")) << echec;
  EXPECT_NE(echec.find(texte_erreur_systeme(EEXIST)), std::string::npos) << echec;
  EXPECT_EQ(contenu(fichier("reglages.bin")), avant);
  EXPECT_FALSE(fs::exists(fichier("reglages.tmp")));
}

TEST_F(StockageLocal, SupprimerUnFichierEnLectureSeuleReussit) {
  ecrire_ok("session.bin", "jeton");
  // On POSIX, removing a file depends on the folder's permissions, not on the file's.
  fs::permissions(fichier("session.bin"), fs::perms::owner_read);
  EXPECT_TRUE(fichier_local_supprimer("session.bin"));
  EXPECT_FALSE(fs::exists(fichier("session.bin")));
}

TEST_F(StockageLocal, UnDossierALaPlaceDuFichierNeSeSupprimePas) {
  planter_dossier("session.bin");
  EXPECT_EQ(erreur_de(fichier_local_supprimer("session.bin")),
            "suppression impossible : " + texte_erreur_systeme(EISDIR));
}

TEST_F(StockageLocal, LEffacementSuitLOrdreEtSArreteAuPremierEchec) {
  ecrire_ok("coffre.bin", "c");
  ecrire_ok("reglages.bin", "r");
  planter_dossier("session.bin");
  // A leftover sibling, planted to see what the erasure does with it.
  ecrire(fichier("coffre.tmp"), "reste");

  // coffre.bin is gone and session.bin fails, while reglages.bin survives. This shows it comes
  // after session.bin in the order and that the erasure stops at the first failure.
  EXPECT_EQ(erreur_de(fichiers_locaux_effacer()),
            "suppression impossible : " + texte_erreur_systeme(EISDIR));
  EXPECT_FALSE(fs::exists(fichier("coffre.bin")));
  EXPECT_TRUE(fs::exists(fichier("session.bin")));
  EXPECT_EQ(lire_ok("reglages.bin"), "r");
  EXPECT_TRUE(fs::exists(fichier("coffre.tmp")));
}

// A query that fails for another reason than "not found" must not pass for a deleted file:
// the sign-out would report success with the session still on the disk.
TEST_F(StockageLocal, LEffacementNePrendPasUneRequeteEchoueePourUneAbsence) {
  ecrire_ok("reglages.bin", "r");
  // A link to itself makes the query fail with ELOOP rather than report the file as absent, so the
  // erasure fails with that error and reglages.bin is kept.
  fs::create_symlink("session.bin", fichier("session.bin"));
  EXPECT_EQ(erreur_de(fichiers_locaux_effacer()),
            "suppression impossible : " + texte_erreur_systeme(ELOOP));
  EXPECT_EQ(lire_ok("reglages.bin"), "r");
}
#endif

TEST_F(StockageLocal, LEffacementAvecSeulementLesReglagesLesSupprime) {
  // coffre.bin and session.bin were never written, and their absence counts as already deleted.
  // The data folder itself is kept.
  ecrire_ok("reglages.bin", "r");
  EXPECT_TRUE(fichiers_locaux_effacer());
  EXPECT_FALSE(fs::exists(fichier("reglages.bin")));
  EXPECT_TRUE(fs::is_directory(dossier_donnees()));
}

}  // namespace
}  // namespace tavisen
