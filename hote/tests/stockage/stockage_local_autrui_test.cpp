// Another local user who can write where the user's folders go can make them first. With a key
// folder and a key of its own choosing it forges files that open as the user's (the machine id
// is readable by all, the uid is known); with the data folder it puts back older files or
// deletes them. What is not the user's is refused in one line that names it, and nothing there
// is read or written; what is the user's keeps working, closed to the others from then on.

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "environnement_isole.h"
#include "plateforme/linux/scellement_linux.h"
#include "stockage/stockage_local.h"

namespace tavisen {
namespace {

namespace fs = std::filesystem;
using Octets = std::vector<std::uint8_t>;

constexpr uid_t autre_uid = 65534;

void donner(const fs::path& lieu, uid_t uid) {
  ASSERT_EQ(::lchown(lieu.c_str(), uid, uid), 0) << lieu;
  if (!fs::is_directory(fs::symlink_status(lieu))) return;
  for (const auto& entree : fs::recursive_directory_iterator(lieu)) {
    ASSERT_EQ(::lchown(entree.path().c_str(), uid, uid), 0) << entree.path();
  }
}

class StockageAutrui : public essais::EnvironnementIsole {
 protected:
  struct Cas {
    const char* nom;
    std::function<void()> poser;
    // The failure of the read and of the write of reglages.bin; empty: the write succeeds.
    std::string lecture;
    std::string ecriture;
    // Left exactly as they were, whatever they hold.
    std::vector<fs::path> intacts;
  };

  // What stands under a place, the place included, without following a link: kind, mode, owner
  // and, for a file, its bytes.
  static std::map<std::string, std::string> releve(const fs::path& lieu) {
    std::map<std::string, std::string> vu;
    const auto noter = [&vu](const fs::path& p) {
      struct stat etat {};
      if (::lstat(p.c_str(), &etat) != 0) return;
      std::string description = std::to_string(etat.st_mode) + " " + std::to_string(etat.st_uid);
      if (S_ISREG(etat.st_mode)) description += " " + contenu(p);
      vu[p.string()] = description;
    };
    noter(lieu);
    std::error_code e;
    if (fs::is_directory(fs::symlink_status(lieu))) {
      for (const auto& entree : fs::recursive_directory_iterator(lieu, e)) noter(entree.path());
    }
    return vu;
  }

  fs::path cle() const { return dossier_config() / "Tavisen-cle"; }
  fs::path secret() const { return cle() / "secret"; }
  fs::path ailleurs() const { return racine() / "ailleurs"; }

  // The secret another user chose, put where the user's goes.
  void poser_secret(const fs::path& chemin, fs::perms droits) const {
    ecrire(chemin, std::string(secret_pose.begin(), secret_pose.end()));
    fs::permissions(chemin, droits);
  }

  // The settings the other user would like the user to have, sealed under the secret it chose.
  void forger(const fs::path& chemin) const {
    plateforme::detail_linux::MaterielCle materiel;
    materiel.secret = secret_pose;
    auto poste = plateforme::detail_linux::identite_poste(plateforme::detail_linux::fichiers_identite_poste());
    ASSERT_TRUE(poste) << poste.erreur();
    materiel.identite_poste = poste.valeur();
    materiel.uid = static_cast<std::uint32_t>(::getuid());
    const std::string reglages = R"({"verrouillageMinutes":0,"effacerPressePapiersSecondes":0})";
    auto blob = plateforme::detail_linux::sceller_avec(Octets(reglages.begin(), reglages.end()),
                                                      entropie_scellement, materiel);
    ASSERT_TRUE(blob) << blob.erreur();
    ecrire(chemin, std::string(blob.valeur().begin(), blob.valeur().end()));
  }

  void verifier(const Cas& c) {
    SCOPED_TRACE(c.nom);
    for (const char* lieu : {"donnees", "config", "ailleurs"}) fs::remove_all(racine() / lieu);
    c.poser();
    std::map<std::string, std::string> avant;
    for (const fs::path& lieu : c.intacts) avant.merge(releve(lieu));
    ASSERT_FALSE(avant.empty());

    auto lu = fichier_local_lire("reglages.bin");
    ASSERT_FALSE(lu) << "lu : " << lu.valeur().value_or("(absent)");
    EXPECT_EQ(lu.erreur(), c.lecture);
    auto ecrit = fichier_local_ecrire("reglages.bin", "{}");
    if (c.ecriture.empty()) {
      EXPECT_TRUE(ecrit) << ecrit.erreur();
    } else {
      ASSERT_FALSE(ecrit);
      EXPECT_EQ(ecrit.erreur(), c.ecriture);
    }
    for (const std::string& texte : {lu.erreur(), ecrit ? std::string() : ecrit.erreur()}) {
      EXPECT_EQ(texte.find('\n'), std::string::npos) << texte;
    }

    std::map<std::string, std::string> apres;
    for (const fs::path& lieu : c.intacts) apres.merge(releve(lieu));
    EXPECT_EQ(apres, avant);
  }

  const Octets secret_pose = Octets(plateforme::detail_linux::taille_secret, 0x42);
  // A key refused is said as such by the read as by the write.
  static std::string lu(const std::string& raison) { return "données locales illisibles : " + raison; }
  static std::string scelle(const std::string& raison) { return "scellement impossible : " + raison; }
  std::string donnees_refusees(const std::string& raison) const { return "dossier de données inaccessible : " + raison; }
};

TEST_F(StockageAutrui, UneCleOuUnDossierQuiNEstPasSurEstRefuse) {
  const auto refus_cle = [](const std::string& ligne) { return "clé de l'utilisateur refusée : " + ligne; };
  const std::string cle_liee = "dossier de la clé inaccessible : " + cle().string() + " est un lien symbolique";
  const std::vector<Cas> cas = {
      {"le dossier de la clé est un lien",
       [&] {
         poser_secret(ailleurs() / "secret", fs::perms::owner_read | fs::perms::owner_write);
         fs::permissions(ailleurs(), fs::perms::owner_all);
         fs::create_directories(dossier_config());
         fs::create_directory_symlink(ailleurs(), cle());
         forger(dossier_donnees() / "reglages.bin");
       },
       lu(cle_liee), scelle(cle_liee), {cle(), ailleurs()}},
      {"la clé est ouverte aux autres",
       [&] {
         poser_secret(secret(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
         forger(dossier_donnees() / "reglages.bin");
       },
       lu(refus_cle(secret().string() + " est ouvert au groupe ou aux autres (mode 0644)")),
       scelle(refus_cle(secret().string() + " est ouvert au groupe ou aux autres (mode 0644)")), {secret()}},
      {"la clé est modifiable par le groupe",
       [&] {
         poser_secret(secret(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
         forger(dossier_donnees() / "reglages.bin");
       },
       lu(refus_cle(secret().string() + " est ouvert au groupe ou aux autres (mode 0620)")),
       scelle(refus_cle(secret().string() + " est ouvert au groupe ou aux autres (mode 0620)")), {secret()}},
      {"la clé est un lien",
       [&] {
         poser_secret(ailleurs() / "secret", fs::perms::owner_read | fs::perms::owner_write);
         fs::create_directories(cle());
         fs::create_symlink(ailleurs() / "secret", secret());
         forger(dossier_donnees() / "reglages.bin");
       },
       lu(refus_cle(secret().string() + " est un lien symbolique")), scelle(refus_cle(secret().string() + " est un lien symbolique")),
       {secret(), ailleurs()}},
      {"le dossier de données est un lien",
       [&] {
         fs::create_directories(ailleurs());
         fs::permissions(ailleurs(), fs::perms::owner_all);
         fs::create_directories(dossier_donnees().parent_path());
         fs::create_directory_symlink(ailleurs(), dossier_donnees());
         forger(ailleurs() / "reglages.bin");
       },
       "dossier de données inaccessible : " + dossier_donnees().string() + " est un lien symbolique",
       "dossier de données inaccessible : " + dossier_donnees().string() + " est un lien symbolique",
       {dossier_donnees(), ailleurs()}},
  };
  for (const Cas& c : cas) verifier(c);
}

TEST_F(StockageAutrui, CeQuiEstAUnAutreUtilisateurEstRefuse) {
  if (::getuid() != 0) GTEST_SKIP() << "il faut root pour donner un dossier à un autre utilisateur";
  const std::string a_autrui = " appartient à un autre utilisateur (uid " + std::to_string(autre_uid) + ")";
  std::string ancien;
  const std::vector<Cas> cas = {
      {"le dossier de la clé est à un autre",
       [&] {
         poser_secret(secret(), fs::perms::owner_read | fs::perms::owner_write);
         donner(cle(), autre_uid);
         forger(dossier_donnees() / "reglages.bin");
       },
       lu("dossier de la clé inaccessible : " + cle().string() + a_autrui),
       scelle("dossier de la clé inaccessible : " + cle().string() + a_autrui), {cle()}},
      {"la clé est à un autre",
       [&] {
         poser_secret(secret(), fs::perms::owner_read | fs::perms::owner_write);
         fs::permissions(cle(), fs::perms::owner_all);
         donner(secret(), autre_uid);
         forger(dossier_donnees() / "reglages.bin");
       },
       lu("clé de l'utilisateur refusée : " + secret().string() + a_autrui),
       scelle("clé de l'utilisateur refusée : " + secret().string() + a_autrui), {secret()}},
      // Open to all, as another user makes it to be sure that the user can write there.
      {"le dossier de données est à un autre",
       [&] {
         fs::create_directories(dossier_donnees());
         fs::permissions(dossier_donnees(), fs::perms::all);
         forger(dossier_donnees() / "reglages.bin");
         donner(dossier_donnees(), autre_uid);
       },
       "dossier de données inaccessible : " + dossier_donnees().string() + a_autrui,
       "dossier de données inaccessible : " + dossier_donnees().string() + a_autrui, {dossier_donnees()}},
      // An older file of the user's, put back by another: taken for the current one, it would
      // bring back a session or settings the user had replaced.
      {"un fichier scellé est à un autre",
       [&] {
         ASSERT_TRUE(fichier_local_ecrire("reglages.bin", "ancien"));
         ancien = contenu(dossier_donnees() / "reglages.bin");
         fs::remove(dossier_donnees() / "reglages.bin");
         ecrire(dossier_donnees() / "reglages.bin", ancien);
         donner(dossier_donnees() / "reglages.bin", autre_uid);
       },
       "lecture impossible : " + (dossier_donnees() / "reglages.bin").string() + a_autrui, "", {secret()}},
  };
  for (const Cas& c : cas) verifier(c);
  // The write put the user's own file in place of the other's.
  struct stat etat {};
  ASSERT_EQ(::lstat((dossier_donnees() / "reglages.bin").c_str(), &etat), 0);
  EXPECT_EQ(etat.st_uid, ::getuid());
  EXPECT_EQ(fichier_local_lire("reglages.bin").valeur(), "{}");
}

// The primary group of an account that is neither root nor the user, if there is one.
std::optional<gid_t> groupe_d_un_autre() {
  std::optional<gid_t> trouve;
  ::setpwent();
  while (const passwd* compte = ::getpwent()) {
    if (compte->pw_uid != 0 && compte->pw_uid != ::getuid()) {
      trouve = compte->pw_gid;
      break;
    }
  }
  ::endpwent();
  return trouve;
}

// Whether no account but root has `gid` as its group and none is listed in it: root's own.
bool groupe_de_root_seul(gid_t gid) {
  const group* groupe = ::getgrgid(gid);
  if (groupe == nullptr || (groupe->gr_mem[0] != nullptr && std::string(groupe->gr_mem[0]) != "root")) return false;
  bool seul = true;
  ::setpwent();
  while (const passwd* compte = ::getpwent()) seul = seul && (compte->pw_gid != gid || compte->pw_uid == 0);
  ::endpwent();
  return seul;
}

// Whoever can rename the folder that holds the data folder or the key folder can set those aside
// and put them back later, older: the folders above are checked up to the nearest one root owns.
TEST_F(StockageAutrui, UnDossierAuDessusQuUnAutrePeutChangerEstRefuse) {
  if (::getuid() != 0) GTEST_SKIP() << "il faut root pour donner un dossier à un autre utilisateur";
  constexpr uid_t autre = 12345;
  const fs::path donnees = dossier_donnees().parent_path();
  const fs::path partage = ailleurs() / "donnees";
  const auto garder = [](const fs::path& lieu, mode_t mode, uid_t uid, gid_t gid) {
    ASSERT_EQ(::chmod(lieu.c_str(), mode), 0);
    ASSERT_EQ(::lchown(lieu.c_str(), uid, gid), 0);
  };
  const auto a_autrui = [](const fs::path& lieu) { return lieu.string() + " appartient à un autre utilisateur (uid 12345)"; };
  std::vector<Cas> cas = {
      {"le dossier qui tient les données est à un autre",
       [&] {
         forger(dossier_donnees() / "reglages.bin");
         garder(donnees, 0755, autre, autre);
       },
       donnees_refusees(a_autrui(donnees)), donnees_refusees(a_autrui(donnees)), {donnees}},
      {"le dossier qui tient les données est modifiable par tous",
       [&] {
         forger(dossier_donnees() / "reglages.bin");
         garder(donnees, 0777, 0, 0);
       },
       donnees_refusees(donnees.string() + " peut être modifié par un autre utilisateur (propriétaire uid 0, mode 0777)"),
       donnees_refusees(donnees.string() + " peut être modifié par un autre utilisateur (propriétaire uid 0, mode 0777)"),
       {donnees}},
      {"le dossier qui tient la clé est à un autre",
       [&] {
         poser_secret(secret(), fs::perms::owner_read | fs::perms::owner_write);
         fs::permissions(cle(), fs::perms::owner_all);
         forger(dossier_donnees() / "reglages.bin");
         garder(dossier_config(), 0755, autre, autre);
       },
       lu("dossier de la clé inaccessible : " + a_autrui(dossier_config())),
       scelle("dossier de la clé inaccessible : " + a_autrui(dossier_config())), {dossier_config()}},
      // XDG_DATA_HOME names a folder of a shared sticky folder that another user made first.
      {"un nom d'un dossier partagé qu'un autre a pris d'abord",
       [&] {
         fs::create_directories(partage);
         garder(ailleurs(), 01777, 0, 0);
         garder(partage, 0777, autre, autre);
         definir("XDG_DATA_HOME", partage.string());
       },
       donnees_refusees(a_autrui(partage)), donnees_refusees(a_autrui(partage)), {partage}},
      // The check is on the folders the path really goes through, which are then the ones used.
      {"XDG_DATA_HOME est un lien vers le dossier d'un autre",
       [&] {
         forger(ailleurs() / "Tavisen" / "reglages.bin");
         fs::permissions(ailleurs() / "Tavisen", fs::perms::owner_all);
         garder(ailleurs(), 0777, autre, autre);
         fs::create_directory_symlink(ailleurs(), donnees);
       },
       donnees_refusees(a_autrui(ailleurs())), donnees_refusees(a_autrui(ailleurs())), {ailleurs()}},
  };
  if (const auto groupe = groupe_d_un_autre()) {
    const std::string ligne = donnees.string() + " peut être modifié par un autre utilisateur du groupe " + std::to_string(*groupe) +
                              " (propriétaire uid 0, mode 0775)";
    cas.push_back({"le dossier qui tient les données est modifiable par un groupe d'un autre",
                   [&, g = *groupe] {
                     forger(dossier_donnees() / "reglages.bin");
                     garder(donnees, 0775, 0, g);
                   },
                   donnees_refusees(ligne), donnees_refusees(ligne), {donnees}});
  } else {
    ADD_FAILURE() << "aucun compte autre que root dont prendre le groupe";
  }
  for (const Cas& c : cas) {
    definir("XDG_DATA_HOME", donnees.string());
    verifier(c);
  }
}

// What a normal installation makes is taken: a sticky folder open to all, a folder the user's
// private group can write.
TEST_F(StockageAutrui, UnDossierAuDessusStickyOuAuGroupePriveEstPris) {
  if (::getuid() != 0) GTEST_SKIP() << "il faut root pour donner un dossier au groupe de root";
  const fs::path donnees = dossier_donnees().parent_path();
  std::vector<std::pair<const char*, mode_t>> cas = {{"sticky et ouvert à tous", 01777}};
  if (groupe_de_root_seul(0)) cas.emplace_back("modifiable par le groupe de root seul", 0775);
  for (const auto& [nom, mode] : cas) {
    SCOPED_TRACE(nom);
    fs::remove_all(racine() / "donnees");
    fs::create_directories(donnees);
    ASSERT_EQ(::chown(donnees.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(donnees.c_str(), mode), 0);
    const auto ecrit = fichier_local_ecrire("reglages.bin", "r");
    ASSERT_TRUE(ecrit) << ecrit.erreur();
    const auto relu = fichier_local_lire("reglages.bin");
    ASSERT_TRUE(relu) << relu.erreur();
    EXPECT_EQ(relu.valeur(), "r");
  }
}

// A path from the environment may hold an escape sequence or a new line: the refusal shows each
// control character as "?", so the terminal and the journal get one plain line.
TEST_F(StockageAutrui, UnRefusMontreLesCaracteresDeControleCommeDesPointsDInterrogation) {
  const std::string brut = "a\x1b]0;pris\x07\nfaux\xc2\x9b" "2J";
  const fs::path donnees = racine() / brut;
  const std::string vu = (racine() / "a?]0;pris??faux?2J").string();
  definir("XDG_DATA_HOME", donnees.string());
  fs::create_directories(ailleurs());
  fs::create_directories(donnees);
  fs::create_directory_symlink(ailleurs(), donnees / "Tavisen");
  std::vector<std::pair<std::function<void()>, std::string>> cas = {
      {[] {}, donnees_refusees(vu + "/Tavisen est un lien symbolique")}};
  if (::getuid() == 0) {
    cas.push_back({[&] {
                     fs::remove(donnees / "Tavisen");
                     fs::permissions(donnees, fs::perms::all);
                   },
                   donnees_refusees(vu + " peut être modifié par un autre utilisateur (propriétaire uid 0, mode 0777)")});
  }
  for (const auto& [poser, attendu] : cas) {
    poser();
    const auto lu = fichier_local_lire("reglages.bin");
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.erreur(), attendu);
    for (const char c : lu.erreur()) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << lu.erreur();
  }
}

// A folder of the user's own left open (an archive unpacked, a umask of 0) is closed before
// anything goes in, and what the user already keeps there still opens.
TEST_F(StockageAutrui, UnDossierALUtilisateurOuvertEstFermeEtGarde) {
  const auto ecrit = fichier_local_ecrire("coffre.bin", "cache");
  ASSERT_TRUE(ecrit) << ecrit.erreur();
  const std::string secret_avant = contenu(secret());
  for (const fs::path& dossier : {cle(), dossier_donnees()}) {
    for (const fs::perms ouvert : {fs::perms::all, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                                   fs::perms::owner_all | fs::perms::others_exec}) {
      SCOPED_TRACE(dossier.string() + " " + std::to_string(static_cast<unsigned>(ouvert)));
      fs::permissions(dossier, ouvert);
      EXPECT_EQ(fichier_local_lire("coffre.bin").valeur(), "cache");
      for (const fs::path& ferme : {cle(), dossier_donnees()}) {
        EXPECT_EQ(static_cast<unsigned>(fs::status(ferme).permissions()), 0700u) << ferme;
      }
    }
  }
  ASSERT_TRUE(fichier_local_ecrire("reglages.bin", "r"));
  EXPECT_EQ(fichier_local_lire("reglages.bin").valeur(), "r");
  EXPECT_EQ(contenu(secret()), secret_avant);
}

}  // namespace
}  // namespace tavisen
