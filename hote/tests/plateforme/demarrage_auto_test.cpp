/*
 * Tests the Linux autostart functions against an entry named Tavisen.desktop in the autostart
 * folder under dossier_config, inside an isolated test environment. Each test writes the entry
 * through demarrage_auto_activer or by hand with ecrire, then reads it back through
 * demarrage_auto_est_actif, contenu or GLib's own key-file parser. The cases cover quoting of the
 * program path in Exec, a repeated activation, a user switching the entry off, entries with or
 * without a usable Exec, removal, a file in place of the autostart folder, and no known
 * configuration folder.
 */
#include "plateforme/demarrage_auto.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "plateforme/erreur_systeme.h"
#include "plateforme/linux/demarrage_auto_linux.h"
#include "stockage/environnement_isole.h"

namespace tavisen::plateforme {
namespace {

namespace fs = std::filesystem;

class DemarrageAuto : public essais::EnvironnementIsole {
 protected:
  fs::path entree() const { return dossier_config() / "autostart" / "Tavisen.desktop"; }

  // A failed query fails the test and also counts as off, so callers only see true when the query
  // worked and the entry is on.
  static bool actif() {
    auto actif = demarrage_auto_est_actif("Tavisen");
    EXPECT_TRUE(actif) << actif.erreur();
    return actif && actif.valeur();
  }
};

// What a session reads back from the Exec line, through GLib's own key-file and quoting rules:
// the path must come back whole, as one argument.
std::vector<std::string> exec_relu(const fs::path& fichier) {
  // Every failure to load the file, find Exec or split it returns an empty vector, which never
  // equals the one-element vector the tests expect.
  g_autoptr(GKeyFile) cles = g_key_file_new();
  g_autoptr(GError) erreur = nullptr;
  if (!g_key_file_load_from_file(cles, fichier.c_str(), G_KEY_FILE_NONE, &erreur)) return {};
  g_autofree gchar* exec = g_key_file_get_string(cles, "Desktop Entry", "Exec", &erreur);
  if (exec == nullptr) return {};
  g_auto(GStrv) arguments = nullptr;
  // g_shell_parse_argv undoes the shell-style quoting, the second layer after the key file's own
  // escapes removed by g_key_file_get_string.
  if (!g_shell_parse_argv(exec, nullptr, &arguments, &erreur)) return {};
  return std::vector<std::string>(arguments, arguments + g_strv_length(arguments));
}

TEST_F(DemarrageAuto, LEntreeLanceLeProgrammeSeulMemeAvecDesEspacesEtDesGuillemets) {
  for (const std::string& programme : std::initializer_list<std::string>{
           std::string("/opt/Mes Programmes/Tavisen/tavisen"), std::string("/a\"b/c\\d/$HOME/`x`"),
           std::string("/simple/tavisen")}) {
    ASSERT_TRUE(demarrage_auto_activer("Tavisen", programme));
    EXPECT_EQ(exec_relu(entree()), std::vector<std::string>{programme}) << programme;
  }
}

TEST_F(DemarrageAuto, LArgumentExecEchappeSelonLesDeuxRegles) {
  const std::pair<const char*, const char*> cas[] = {
      {"/a b", "\"/a b\""},     {"/a\"b", "\"/a\\\\\"b\""}, {"/a\\b", "\"/a\\\\\\\\b\""},
      {"/a$b", "\"/a\\\\$b\""}, {"/a`b", "\"/a\\\\`b\""},   {"/a%u", "\"/a%%u\""},
      {"/a\nb", "\"/a\\nb\""},
  };
  for (const auto& [chemin, attendu] : cas) {
    EXPECT_EQ(detail_linux::argument_exec(chemin), attendu) << chemin;
  }
}

TEST_F(DemarrageAuto, ActiverDeuxFoisEcritLaMemeEntree) {
  ASSERT_TRUE(demarrage_auto_activer("Tavisen", "/usr/bin/tavisen"));
  const std::string premiere = contenu(entree());
  ASSERT_TRUE(demarrage_auto_activer("Tavisen", "/usr/bin/tavisen"));
  EXPECT_EQ(contenu(entree()), premiere);
  EXPECT_TRUE(actif());
  // Exactly one file stays in the autostart folder, so rewriting the entry leaves nothing else
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(entree().parent_path()), {}), 1);
}

TEST_F(DemarrageAuto, DesactiveParLUtilisateurPuisApprouveDeNouveau) {
  for (const char* interrupteur : {"Hidden=true", "X-GNOME-Autostart-enabled = false"}) {
    ASSERT_TRUE(demarrage_auto_activer("Tavisen", "/usr/bin/tavisen"));
    std::string texte = contenu(entree());
    std::string modifie;
    // Rebuilds the entry line by line, dropping each line that starts with
    // X-GNOME-Autostart-enabled, so the switch appended below is the only one of its kind.
    for (std::size_t debut = 0; debut < texte.size();) {
      const std::size_t fin = texte.find('\n', debut);
      const std::string ligne = texte.substr(debut, fin - debut);
      if (!ligne.starts_with("X-GNOME-Autostart-enabled")) modifie += ligne + "\n";
      debut = fin + 1;
    }
    ecrire(entree(), modifie + interrupteur + "\n");
    EXPECT_FALSE(actif()) << interrupteur;
    // Activating again must undo either switch, Hidden=true or the GNOME key set to false with
    // spaces around the "=".
    ASSERT_TRUE(demarrage_auto_activer("Tavisen", "/usr/bin/tavisen"));
    EXPECT_TRUE(actif()) << interrupteur;
  }
}

TEST_F(DemarrageAuto, LEntreeDoitAvoirUnExecDansSonGroupe) {
  // Per the table, the entry counts as on only when the [Desktop Entry] group holds an unlocalized
  // Exec key, even an empty one with CRLF line ends; a commented Exec, a localized Exec[fr] or an
  // Exec in another group does not count.
  const std::pair<const char*, bool> cas[] = {
      {"[Desktop Entry]\nType=Application\nExec=/x\n", true},
      {"[Desktop Entry]\r\nExec=\r\n", true},
      {"[Desktop Entry]\nType=Application\n", false},
      {"[Desktop Entry]\n#Exec=/x\n", false},
      {"[Desktop Entry]\nExec[fr]=/x\n", false},
      {"[Desktop Action x]\nExec=/x\n", false},
      {"[Desktop Entry]\nExec=/x\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
  };
  for (const auto& [texte, attendu] : cas) {
    ecrire(entree(), texte);
    EXPECT_EQ(actif(), attendu) << texte;
  }
}

TEST_F(DemarrageAuto, DesactiverSupprimeEtUneEntreeAbsenteEstLEchecDuSysteme) {
  EXPECT_FALSE(actif());
  ASSERT_TRUE(demarrage_auto_activer("Tavisen", "/usr/bin/tavisen"));
  ASSERT_TRUE(demarrage_auto_desactiver("Tavisen"));
  EXPECT_FALSE(fs::exists(entree()));
  EXPECT_FALSE(actif());
  auto encore = demarrage_auto_desactiver("Tavisen");
  ASSERT_FALSE(encore);
  // Removing an absent entry fails with the system's own ENOENT text instead of succeeding
  // quietly.
  EXPECT_EQ(encore.erreur(), texte_erreur_systeme(ENOENT));
}

// An entry that is there but cannot be read holds no command line: not enabled, not a failure.
TEST_F(DemarrageAuto, UneEntreeIllisibleNEstPasActive) {
  // A directory at the entry's path cannot be read as a file; the query still succeeds and reports
  // the entry as off.
  fs::create_directories(entree() / "occupe");
  EXPECT_FALSE(actif());
}

TEST_F(DemarrageAuto, UnFichierALaPlaceDuDossierAutostartEstUnEchec) {
  // With a file named autostart, activation fails with EEXIST and the query with ENOTDIR, each the
  // system's text for the error it met.
  ecrire(dossier_config() / "autostart", "pas un dossier");
  auto activer = demarrage_auto_activer("Tavisen", "/usr/bin/tavisen");
  ASSERT_FALSE(activer);
  EXPECT_EQ(activer.erreur(), texte_erreur_systeme(EEXIST));
  auto est_actif = demarrage_auto_est_actif("Tavisen");
  ASSERT_FALSE(est_actif);
  EXPECT_EQ(est_actif.erreur(), texte_erreur_systeme(ENOTDIR));
}

TEST_F(DemarrageAuto, SansDossierDeConfigurationConnuToutEchoue) {
  // With neither XDG_CONFIG_HOME nor HOME set, all three calls fail with the same message.
  retirer("XDG_CONFIG_HOME");
  retirer("HOME");
  const std::string attendu = "dossier de configuration de l'utilisateur introuvable";
  EXPECT_EQ(demarrage_auto_activer("Tavisen", "/x").erreur(), attendu);
  EXPECT_EQ(demarrage_auto_desactiver("Tavisen").erreur(), attendu);
  EXPECT_EQ(demarrage_auto_est_actif("Tavisen").erreur(), attendu);
}

TEST_F(DemarrageAuto, LeProgrammeEstCeluiQuiTourne) {
  auto programme = chemin_programme();
  ASSERT_TRUE(programme) << programme.erreur();
  EXPECT_TRUE(programme.valeur().is_absolute());
  // fs::equivalent compares the files themselves, so the path must name the running executable,
  // not merely match /proc/self/exe as text.
  EXPECT_TRUE(fs::equivalent(programme.valeur(), "/proc/self/exe"));
}

}  // namespace
}  // namespace tavisen::plateforme
