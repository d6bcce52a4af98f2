// The Win32 file steps of the store: presence, whole reads, durable writes, the replacing move
// with its POSIX retry, and the delete with its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "outils_windows.h"
#include "plateforme/fichiers.h"

namespace tavisen::plateforme {
namespace {

using essais::contenu_fichier;
using essais::ecrire_fichier;
using essais::FichierTenu;
using essais::octets;
using essais::rendre_lecture_seule;
using essais::sous_wine;
namespace fs = std::filesystem;

bool finit_par_code(const std::string& texte, DWORD code) {
  const std::string fin = "(os error " + std::to_string(code) + ")";
  return texte.size() > fin.size() && texte.compare(texte.size() - fin.size(), fin.size(), fin) == 0;
}

class FichiersWindows : public ::testing::Test {
 protected:
  fs::path chemin(const char* nom) const { return dossier_.chemin() / nom; }
  essais::DossierTemporaire dossier_;
};

TEST_F(FichiersWindows, PresenceAbsenteSeulementPourIntrouvable) {
  ecrire_fichier(chemin("present.bin"), "x");
  fs::create_directory(chemin("dossier"));
  const struct {
    fs::path chemin;
    Presence attendue;
  } cas[] = {
      {chemin("present.bin"), Presence::presente},
      {chemin("dossier"), Presence::presente},
      {chemin("absent.bin"), Presence::absente},
      {chemin("sans-parent") / "absent.bin", Presence::absente},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.chemin.string());
    auto presence = fichier_presence(c.chemin);
    ASSERT_TRUE(presence) << presence.erreur();
    EXPECT_EQ(presence.valeur(), c.attendue);
  }
  // Any other refusal is a failure, not an empty store.
  auto invalide = fichier_presence(chemin("nom<invalide>.bin"));
  ASSERT_FALSE(invalide);
  EXPECT_TRUE(finit_par_code(invalide.erreur(), ERROR_INVALID_NAME)) << invalide.erreur();
}

TEST_F(FichiersWindows, EcrireCreeOuTronqueEtLireRendTout) {
  const fs::path cible = chemin("fichier.bin");
  ecrire_fichier(cible, std::string(100000, 'a'));
  const std::string contenu = std::string(70000, 'b') + std::string("\0\xff", 2);
  ASSERT_TRUE(fichier_ecrire(cible, octets(contenu)));
  auto lu = fichier_lire(cible);
  ASSERT_TRUE(lu) << lu.erreur();
  EXPECT_EQ(lu.valeur(), octets(contenu));

  ASSERT_TRUE(fichier_ecrire(cible, {}));
  EXPECT_TRUE(contenu_fichier(cible).empty());
}

TEST_F(FichiersWindows, EchecsDeLectureEtDEcriture) {
  fs::create_directory(chemin("dossier"));
  auto lire_dossier = fichier_lire(chemin("dossier"));
  ASSERT_FALSE(lire_dossier);
  EXPECT_TRUE(finit_par_code(lire_dossier.erreur(), ERROR_ACCESS_DENIED)) << lire_dossier.erreur();

  auto ecrire_dossier = fichier_ecrire(chemin("dossier"), octets("x"));
  ASSERT_FALSE(ecrire_dossier);
  EXPECT_TRUE(finit_par_code(ecrire_dossier.erreur(), ERROR_ACCESS_DENIED))
      << ecrire_dossier.erreur();

  auto sans_parent = fichier_ecrire(chemin("sans-parent") / "x.tmp", octets("x"));
  ASSERT_FALSE(sans_parent);
  EXPECT_TRUE(finit_par_code(sans_parent.erreur(), ERROR_PATH_NOT_FOUND)) << sans_parent.erreur();

  // A program that holds the file open without sharing it keeps the bytes from us.
  ecrire_fichier(chemin("verrouille.bin"), "x");
  FichierTenu tenu(chemin("verrouille.bin"), 0);
  ASSERT_TRUE(tenu.ouvert());
  auto lire_verrouille = fichier_lire(chemin("verrouille.bin"));
  ASSERT_FALSE(lire_verrouille);
  EXPECT_TRUE(finit_par_code(lire_verrouille.erreur(), ERROR_SHARING_VIOLATION))
      << lire_verrouille.erreur();
}

// A file larger than the bound is refused before anything is allocated for it, and what could
// not be read back is not written. (Wine has no message for the code: the text may be the
// parenthesis alone.)
TEST_F(FichiersWindows, LeTropGrandNeSeLitNiNeSEcrit) {
  const std::string trop_grand = "(os error " + std::to_string(ERROR_FILE_TOO_LARGE) + ")";
  ecrire_fichier(chemin("grand.bin"), "x");
  fs::resize_file(chemin("grand.bin"), taille_fichier_max + 1);
  auto lu = fichier_lire(chemin("grand.bin"));
  ASSERT_FALSE(lu);
  EXPECT_TRUE(lu.erreur().ends_with(trop_grand)) << lu.erreur();

  // Reserved, never committed: the bound is checked before a byte is read.
  const std::size_t trop = taille_fichier_max + 1;
  void* zone = VirtualAlloc(nullptr, trop, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(zone, nullptr);
  auto ecrit = fichier_ecrire(chemin("trop.bin"), {static_cast<const std::uint8_t*>(zone), trop});
  VirtualFree(zone, 0, MEM_RELEASE);
  ASSERT_FALSE(ecrit);
  EXPECT_TRUE(ecrit.erreur().ends_with(trop_grand)) << ecrit.erreur();
  EXPECT_FALSE(fs::exists(chemin("trop.bin")));
}

TEST_F(FichiersWindows, RemplacerPrendLaPlaceDeLaCible) {
  ecrire_fichier(chemin("a.tmp"), "nouveau");
  ecrire_fichier(chemin("a.bin"), "ancien");
  ASSERT_TRUE(fichier_remplacer(chemin("a.tmp"), chemin("a.bin")));
  EXPECT_EQ(contenu_fichier(chemin("a.bin")), octets("nouveau"));
  EXPECT_FALSE(fs::exists(chemin("a.tmp")));

  ecrire_fichier(chemin("b.tmp"), "premier");
  ASSERT_TRUE(fichier_remplacer(chemin("b.tmp"), chemin("b.bin")));
  EXPECT_EQ(contenu_fichier(chemin("b.bin")), octets("premier"));
  EXPECT_TRUE(dossier_synchroniser(dossier_.chemin()));
}

// The move is refused with access denied and the POSIX retry cannot help (it keeps the
// read-only attribute): the first refusal is the answer and nothing moved.
TEST_F(FichiersWindows, RemplacementRefuseLaisseLesDeuxFichiers) {
  if (sous_wine()) GTEST_SKIP() << "Wine remplace une cible en lecture seule";
  ecrire_fichier(chemin("c.tmp"), "nouveau");
  ecrire_fichier(chemin("c.bin"), "ancien");
  rendre_lecture_seule(chemin("c.bin"));
  auto remplace = fichier_remplacer(chemin("c.tmp"), chemin("c.bin"));
  ASSERT_FALSE(remplace);
  EXPECT_TRUE(finit_par_code(remplace.erreur(), ERROR_ACCESS_DENIED)) << remplace.erreur();
  EXPECT_EQ(contenu_fichier(chemin("c.bin")), octets("ancien"));
  EXPECT_EQ(contenu_fichier(chemin("c.tmp")), octets("nouveau"));
}

TEST_F(FichiersWindows, RemplacerUnDossierNonVide) {
  ecrire_fichier(chemin("d.tmp"), "nouveau");
  fs::create_directory(chemin("d.bin"));
  ecrire_fichier(chemin("d.bin") / "dedans", "x");
  auto remplace = fichier_remplacer(chemin("d.tmp"), chemin("d.bin"));
  ASSERT_FALSE(remplace);
  EXPECT_TRUE(finit_par_code(remplace.erreur(), ERROR_ACCESS_DENIED) ||
              finit_par_code(remplace.erreur(), ERROR_DIR_NOT_EMPTY))
      << remplace.erreur();
  EXPECT_TRUE(fs::is_directory(chemin("d.bin")));
  EXPECT_EQ(contenu_fichier(chemin("d.tmp")), octets("nouveau"));
}

TEST_F(FichiersWindows, CibleTenueSansPartageDeSuppression) {
  ecrire_fichier(chemin("e.tmp"), "nouveau");
  ecrire_fichier(chemin("e.bin"), "ancien");
  {
    FichierTenu tenu(chemin("e.bin"), FILE_SHARE_READ);
    ASSERT_TRUE(tenu.ouvert());
    auto remplace = fichier_remplacer(chemin("e.tmp"), chemin("e.bin"));
    ASSERT_FALSE(remplace);
    EXPECT_NE(remplace.erreur().find("(os error "), std::string::npos);
  }
  EXPECT_EQ(contenu_fichier(chemin("e.bin")), octets("ancien"));
  EXPECT_EQ(contenu_fichier(chemin("e.tmp")), octets("nouveau"));
}

// A reader that shares delete access (an antivirus, an indexer) makes the classic move answer
// access denied; the POSIX rename takes the name anyway and the reader keeps the old bytes.
TEST_F(FichiersWindows, ReplisPosixQuandUnLecteurPartageLaSuppression) {
  if (sous_wine()) GTEST_SKIP() << "Wine n'a pas le renommage POSIX";
  ecrire_fichier(chemin("f.tmp"), "nouveau");
  ecrire_fichier(chemin("f.bin"), "ancien");
  FichierTenu tenu(chemin("f.bin"), FILE_SHARE_READ | FILE_SHARE_DELETE);
  ASSERT_TRUE(tenu.ouvert());
  auto remplace = fichier_remplacer(chemin("f.tmp"), chemin("f.bin"));
  ASSERT_TRUE(remplace) << remplace.erreur();
  EXPECT_EQ(contenu_fichier(chemin("f.bin")), octets("nouveau"));
  EXPECT_EQ(tenu.lire_tout(), "ancien");
}

TEST_F(FichiersWindows, SupprimerUnFichier) {
  ecrire_fichier(chemin("g.bin"), "x");
  ASSERT_TRUE(fichier_supprimer(chemin("g.bin")));
  EXPECT_FALSE(fs::exists(chemin("g.bin")));
}

TEST_F(FichiersWindows, SuppressionRefuseeQuandLeFichierEstTenu) {
  ecrire_fichier(chemin("h.bin"), "x");
  {
    FichierTenu tenu(chemin("h.bin"), FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(tenu.ouvert());
    auto supprime = fichier_supprimer(chemin("h.bin"));
    ASSERT_FALSE(supprime);
    EXPECT_TRUE(finit_par_code(supprime.erreur(), ERROR_SHARING_VIOLATION)) << supprime.erreur();
  }
  EXPECT_TRUE(fs::exists(chemin("h.bin")));
}

// DeleteFileW refuses a read-only file with access denied; the POSIX delete ignores the
// attribute. Where that retry is missing (Wine), the first refusal stands and the file stays.
TEST_F(FichiersWindows, SupprimerUnFichierEnLectureSeule) {
  ecrire_fichier(chemin("i.bin"), "x");
  rendre_lecture_seule(chemin("i.bin"));
  auto supprime = fichier_supprimer(chemin("i.bin"));
  if (sous_wine()) {
    ASSERT_FALSE(supprime);
    EXPECT_TRUE(finit_par_code(supprime.erreur(), ERROR_ACCESS_DENIED)) << supprime.erreur();
    EXPECT_TRUE(fs::exists(chemin("i.bin")));
  } else {
    ASSERT_TRUE(supprime) << supprime.erreur();
    EXPECT_FALSE(fs::exists(chemin("i.bin")));
  }
}

TEST_F(FichiersWindows, UnDossierNeSeSupprimePasCommeUnFichier) {
  fs::create_directory(chemin("j.bin"));
  auto supprime = fichier_supprimer(chemin("j.bin"));
  ASSERT_FALSE(supprime);
  EXPECT_TRUE(finit_par_code(supprime.erreur(), ERROR_ACCESS_DENIED)) << supprime.erreur();
  EXPECT_TRUE(fs::is_directory(chemin("j.bin")));
}

}  // namespace
}  // namespace tavisen::plateforme
