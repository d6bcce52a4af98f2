/*
 * Checks, inside an isolated environment, where the data root comes from and how folders are made
 * on POSIX. racine_donnees prefers an absolute XDG_DATA_HOME, falls back to HOME/.local/share, and
 * gives nothing without a usable absolute home. dossier_creer makes each missing level with mode
 * 0700 whatever the umask, accepts an existing folder without changing it, and reports a file in
 * the way with the system's errno text.
 */
#include "plateforme/dossier_donnees.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "plateforme/erreur_systeme.h"
#include "stockage/environnement_isole.h"

namespace tavisen::plateforme {
namespace {

namespace fs = std::filesystem;

class DossierDonnees : public essais::EnvironnementIsole {};

TEST_F(DossierDonnees, XdgDAbordPuisHomeEtRienSansCheminAbsolu) {
  struct Cas {
    const char* xdg;
    const char* maison;
    std::optional<fs::path> attendu;
  };
  const Cas cas[] = {
      {"/xdg/donnees", "/maison", fs::path("/xdg/donnees")},
      {nullptr, "/maison", fs::path("/maison/.local/share")},
      {"", "/maison", fs::path("/maison/.local/share")},
      {"relatif", "/maison", fs::path("/maison/.local/share")},
      {"/xdg/\xff", "/maison", fs::path("/maison/.local/share")},
      {nullptr, nullptr, std::nullopt},
      {"relatif", "maison", std::nullopt},
      {nullptr, "/maison/\xC3", std::nullopt},
  };
  for (const Cas& c : cas) {
    // Each case sets or removes both variables, so no case inherits a value left by the one
    // before.
    c.xdg ? definir("XDG_DATA_HOME", c.xdg) : retirer("XDG_DATA_HOME");
    c.maison ? definir("HOME", c.maison) : retirer("HOME");
    // The streamed pair names the failing case; "-" marks an unset variable.
    EXPECT_EQ(racine_donnees(), c.attendu)
        << (c.xdg ? c.xdg : "-") << " " << (c.maison ? c.maison : "-");
  }
}

TEST_F(DossierDonnees, CreeLesParentsPrivesQuelQueSoitLUmask) {
  const fs::path dossier = racine() / "a" / "b" / "Tavisen";
  // With umask 0777 a plain mkdir would give mode 000, so finding owner_all on every level at both
  // extremes shows the mode is set explicitly and not left to the mask.
  for (const mode_t masque : {mode_t{0}, mode_t{0777}}) {
    // Removing "a" each round makes both passes create all three levels afresh.
    fs::remove_all(racine() / "a");
    const mode_t ancien = ::umask(masque);
    // The umask is put back right after the call and before any assertion can return early, so a
    // failure cannot leave the process mask at 0777.
    const auto cree = dossier_creer(dossier);
    ::umask(ancien);
    ASSERT_TRUE(cree) << cree.erreur();
    for (const fs::path& p : {racine() / "a", racine() / "a" / "b", dossier}) {
      EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_all) << p << " umask " << masque;
    }
  }
  // An existing folder is no failure, and is left as it is.
  fs::permissions(dossier, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_TRUE(dossier_creer(dossier));
  // A trailing slash names the same existing folder and is accepted too.
  EXPECT_TRUE(dossier_creer(fs::path(dossier.string() + "/")));
  EXPECT_EQ(fs::status(dossier).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST_F(DossierDonnees, UnFichierSurLeCheminEstUneEchecDuSysteme) {
  ecrire(racine() / "fichier", "x");
  auto sur = dossier_creer(racine() / "fichier");
  ASSERT_FALSE(sur);
  // A file at the target gives EEXIST, and a file standing in for a parent gives ENOTDIR.
  EXPECT_EQ(sur.erreur(), texte_erreur_systeme(EEXIST));
  auto dessous = dossier_creer(racine() / "fichier" / "Tavisen");
  ASSERT_FALSE(dessous);
  EXPECT_EQ(dessous.erreur(), texte_erreur_systeme(ENOTDIR));
}

}  // namespace
}  // namespace tavisen::plateforme
