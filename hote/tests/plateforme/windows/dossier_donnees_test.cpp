// APPDATA as the root of the data folder, and the creation of folders with their parents.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "outils_windows.h"
#include "plateforme/dossier_donnees.h"

namespace tavisen::plateforme {
namespace {

using essais::AppdataTemporaire;
namespace fs = std::filesystem;

// The root is APPDATA itself, with nothing appended.
TEST(DossierDonneesWindows, RacineEstAppdataTelQuel) {
  // 400 characters, beyond the classic 260-character limit, must come back unchanged.
  const std::wstring long_chemin = L"C:\\" + std::wstring(400, L'x') + L"\\Roaming";
  for (const std::wstring& valeur :
       {std::wstring(L"C:\\Users\\Élodie\\AppData\\Roaming"), long_chemin}) {
    AppdataTemporaire appdata(valeur);
    auto racine = racine_donnees();
    ASSERT_TRUE(racine.has_value());
    EXPECT_EQ(racine->native(), valeur);
  }
}

TEST(DossierDonneesWindows, AppdataAbsentVideOuInvalide) {
  // Unset, empty, and holding a lone surrogate: none of them gives a root.
  const std::optional<std::wstring> cas[] = {
      std::nullopt,
      std::wstring(),
      std::wstring(L"C:\\Users\\a") + wchar_t(0xD800) + L"\\Roaming",  // lone surrogate
  };
  for (const auto& valeur : cas) {
    AppdataTemporaire appdata(valeur);
    EXPECT_FALSE(racine_donnees().has_value());
  }
}

TEST(DossierDonneesWindows, CreerAvecLesParentsManquants) {
  essais::DossierTemporaire dossier;
  const fs::path profond = dossier.chemin() / "a" / "b" / "Tavisen";
  ASSERT_TRUE(dossier_creer(profond));
  EXPECT_TRUE(fs::is_directory(profond));
  // A second call on the existing folder succeeds.
  EXPECT_TRUE(dossier_creer(profond));
}

TEST(DossierDonneesWindows, UnFichierALaPlaceDuDossier) {
  essais::DossierTemporaire dossier;
  essais::ecrire_fichier(dossier.chemin() / "Tavisen", "x");
  // A file at the target itself, and a file standing where a parent should be.
  for (const fs::path& chemin : {dossier.chemin() / "Tavisen", dossier.chemin() / "Tavisen" / "b"}) {
    SCOPED_TRACE(chemin.string());
    auto cree = dossier_creer(chemin);
    ASSERT_FALSE(cree);
    // Only the shape of the text is checked, since the message words differ by system.
    EXPECT_NE(cree.erreur().find("(os error "), std::string::npos) << cree.erreur();
  }
}

}  // namespace
}  // namespace tavisen::plateforme
