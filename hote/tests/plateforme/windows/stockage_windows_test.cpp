// The sealed store on its Windows backend: the file on disk is the DPAPI blob itself, and the
// failures Windows has of its own (sharing, read-only) give the store's texts.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "outils_windows.h"
#include "plateforme/scellement.h"
#include "stockage/stockage_local.h"

namespace tavisen {
namespace {

using essais::contenu_fichier;
using essais::ecrire_fichier;
using essais::FichierTenu;
using essais::octets;
namespace fs = std::filesystem;

bool commence_par(const std::string& texte, const std::string& debut) {
  // Searching backward from position 0 can only match at the start, so this is true exactly when
  // texte begins with debut.
  return texte.rfind(debut, 0) == 0;
}

class StockageWindows : public ::testing::Test {
 protected:
  // The store keeps its files in a Tavisen folder under APPDATA, which the fixture points at the
  // scratch folder.
  fs::path fichier(const char* nom) const { return dossier_.chemin() / "Tavisen" / nom; }
  std::string lire(const char* nom) {
    auto lu = fichier_local_lire(nom);
    EXPECT_TRUE(lu) << lu.erreur();
    // A read error and an absent file both give "<absent>"; the error case also fails the test
    // through the EXPECT above.
    return lu && lu.valeur() ? *lu.valeur() : std::string("<absent>");
  }
  essais::DossierTemporaire dossier_;
  // Members are built in order, so the folder exists before APPDATA points at it; destruction runs
  // in reverse, so APPDATA is restored before the folder is removed.
  essais::AppdataTemporaire appdata_{dossier_.chemin().native()};
};

TEST_F(StockageWindows, LeFichierEstLeBlobDpapiSeul) {
  const std::string texte = "{\"jeton\":\"témoin-secret-42\",\"clé\":\"🔐\"}";
  ASSERT_TRUE(fichier_local_ecrire("session.bin", texte));
  // Unsealing the raw file bytes directly shows that the file holds the blob and nothing else.
  const auto blob = contenu_fichier(fichier("session.bin"));
  auto ouvert = plateforme::desceller(blob, entropie_scellement);
  ASSERT_TRUE(ouvert) << ouvert.erreur();
  EXPECT_EQ(ouvert.valeur(), octets(texte));
  EXPECT_EQ(std::string(blob.begin(), blob.end()).find("témoin-secret"), std::string::npos);
  // Writes go through a .tmp file; none may remain after a successful write.
  EXPECT_FALSE(fs::exists(fichier("session.tmp")));
  EXPECT_EQ(lire("session.bin"), texte);
}

TEST_F(StockageWindows, LecturesDeFichiersAbsentsOuEtrangers) {
  EXPECT_EQ(lire("coffre.bin"), "<absent>");
  // Reading an absent file still creates the Tavisen folder, but not the file.
  EXPECT_TRUE(fs::is_directory(dossier_.chemin() / "Tavisen"));
  EXPECT_FALSE(fs::exists(fichier("coffre.bin")));

  auto autre_entropie = plateforme::sceller(octets("{}"), "une-autre-entropie");
  ASSERT_TRUE(autre_entropie);
  // A blob sealed with another entropy and 300 bytes of 0x5a must both give the same message.
  const std::string etrangers[] = {
      std::string(autre_entropie.valeur().begin(), autre_entropie.valeur().end()),
      std::string(300, '\x5a'),
  };
  for (const std::string& contenu : etrangers) {
    ecrire_fichier(fichier("reglages.bin"), contenu);
    auto lu = fichier_local_lire("reglages.bin");
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.erreur(), "données locales illisibles (autre compte ou poste)");
  }
}

TEST_F(StockageWindows, SansAppdataRienNeSeFait) {
  // Built after the fixture's guard and destroyed before it, so APPDATA goes back to the scratch
  // path, not the real one.
  essais::AppdataTemporaire sans(std::nullopt);
  EXPECT_EQ(fichier_local_lire("coffre.bin").erreur(), "APPDATA introuvable");
  EXPECT_EQ(fichier_local_ecrire("coffre.bin", "{}").erreur(), "APPDATA introuvable");
  EXPECT_EQ(fichier_local_supprimer("coffre.bin").erreur(), "APPDATA introuvable");
  EXPECT_EQ(fichiers_locaux_effacer().erreur(), "APPDATA introuvable");
}

TEST_F(StockageWindows, UnFichierALaPlaceDuDossierDeDonnees) {
  // A plain file takes the data folder's place.
  ecrire_fichier(dossier_.chemin() / "Tavisen", "x");
  auto lu = fichier_local_lire("coffre.bin");
  ASSERT_FALSE(lu);
  EXPECT_TRUE(commence_par(lu.erreur(), "dossier de données inaccessible : ")) << lu.erreur();
}

TEST_F(StockageWindows, EchecsDEcritureEtDeLecture) {
  ASSERT_TRUE(fichier_local_ecrire("coffre.bin", "ancien"));
  // A folder at the temporary file's path makes the write fail before any rename, so the old
  // content survives.
  fs::create_directory(fichier("coffre.tmp"));
  auto ecrit = fichier_local_ecrire("coffre.bin", "nouveau");
  ASSERT_FALSE(ecrit);
  EXPECT_TRUE(commence_par(ecrit.erreur(), "écriture impossible : ")) << ecrit.erreur();
  EXPECT_EQ(lire("coffre.bin"), "ancien");

  // A folder bearing a data file's name cannot be read as a file.
  fs::create_directory(fichier("dossier.bin"));
  auto lu = fichier_local_lire("dossier.bin");
  ASSERT_FALSE(lu);
  EXPECT_TRUE(commence_par(lu.erreur(), "lecture impossible : ")) << lu.erreur();
}

// A refused rename (here a reader that does not share delete access) keeps the previous file
// readable and leaves the new blob in the temporary file, which the next write overwrites.
TEST_F(StockageWindows, RemplacementRefuseGardeLAncienTexte) {
  ASSERT_TRUE(fichier_local_ecrire("reglages.bin", "ancien"));
  {
    // Only read access is shared, so replacing the file, which needs delete access, is refused
    // while this handle lives.
    FichierTenu tenu(fichier("reglages.bin"), FILE_SHARE_READ);
    ASSERT_TRUE(tenu.ouvert());
    auto ecrit = fichier_local_ecrire("reglages.bin", "nouveau");
    ASSERT_FALSE(ecrit);
    EXPECT_TRUE(commence_par(ecrit.erreur(), "remplacement impossible : ")) << ecrit.erreur();
    EXPECT_EQ(lire("reglages.bin"), "ancien");
  }
  // Closing the handle does not complete the refused write: the old text stays.
  EXPECT_EQ(lire("reglages.bin"), "ancien");
  // The temporary file still holds the sealed new text.
  auto temporaire = plateforme::desceller(contenu_fichier(fichier("reglages.tmp")),
                                          entropie_scellement);
  ASSERT_TRUE(temporaire);
  EXPECT_EQ(temporaire.valeur(), octets("nouveau"));
}

TEST_F(StockageWindows, EffacementArreteSurUnFichierTenu) {
  fs::create_directories(fichier("coffre.bin").parent_path());
  // coffre.tmp is written too, to show that clearing does not remove it.
  for (const char* nom : {"coffre.bin", "session.bin", "reglages.bin", "coffre.tmp"}) {
    ecrire_fichier(fichier(nom), "x");
  }
  {
    // Read and write are shared but not delete, so deleting session.bin fails while this is open.
    FichierTenu tenu(fichier("session.bin"), FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(tenu.ouvert());
    auto efface = fichiers_locaux_effacer();
    ASSERT_FALSE(efface);
    EXPECT_TRUE(commence_par(efface.erreur(), "suppression impossible : ")) << efface.erreur();
    // Error 32 is Windows' sharing violation.
    EXPECT_NE(efface.erreur().find(" (os error 32)"), std::string::npos) << efface.erreur();
  }
  // Clearing stops at the first failure: coffre.bin, before session.bin, is gone; reglages.bin,
  // after it, remains.
  EXPECT_FALSE(fs::exists(fichier("coffre.bin")));
  EXPECT_TRUE(fs::exists(fichier("session.bin")));
  EXPECT_TRUE(fs::exists(fichier("reglages.bin")));
  // Once the handle is closed, a second clear removes what remained.
  ASSERT_TRUE(fichiers_locaux_effacer());
  EXPECT_FALSE(fs::exists(fichier("session.bin")));
  EXPECT_FALSE(fs::exists(fichier("reglages.bin")));
  EXPECT_TRUE(fs::exists(fichier("coffre.tmp")));
}

}  // namespace
}  // namespace tavisen
