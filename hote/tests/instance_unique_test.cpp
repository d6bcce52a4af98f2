#include "plateforme/gtk/instance_unique.h"

#include <glib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "plateforme/dossier_donnees.h"
#include "plateforme/erreur_systeme.h"

namespace tavisen::plateforme::gtk {
namespace {

namespace fs = std::filesystem;

constexpr const char* identifiant = "fr.tavisen.essai";

class DossierTemporaire {
 public:
  DossierTemporaire() {
    std::string modele = (fs::temp_directory_path() / "tavisen-instance-XXXXXX").string();
    chemin_ = mkdtemp(modele.data());
  }
  ~DossierTemporaire() {
    std::error_code e;
    fs::remove_all(chemin_, e);
  }
  const fs::path& chemin() const { return chemin_; }

 private:
  fs::path chemin_;
};

// The second launch waits for the first to acknowledge, which the first does from its main
// loop: the hand-over runs on a thread while this one turns the loop.
struct SecondLancement {
  std::future<Resultat<Prise>> issue;
  SecondLancement(const fs::path& dossier, MessageSecondeInstance message)
      : issue(std::async(std::launch::async, [dossier, message] { return Prise::prendre(dossier, identifiant, message); })) {}
};

// Never blocks in the loop: the condition may turn true on another thread, with no event
// left to wake the loop.
template <typename Condition>
void tourner_jusqua(Condition condition) {
  while (!condition()) {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

template <typename T>
bool pret(std::future<T>& f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST(MessageInstance, LAllerRetourGardeLeDossierEtLesArguments) {
  const std::vector<MessageSecondeInstance> cas = {
      {{}, "/home/léa"},
      {{"--a", "", "b c", "ünï"}, "/"},
      {{""}, ""},
  };
  for (const auto& message : cas) {
    const auto lu = message_decoder(message_encoder(message));
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->dossier_courant, message.dossier_courant);
    EXPECT_EQ(lu->arguments, message.arguments);
  }
}

TEST(MessageInstance, UnMessageIncompletOuTropGrandEstRefuse) {
  EXPECT_FALSE(message_decoder(""));
  EXPECT_FALSE(message_decoder(std::string("/tmp\0--a", 8)));
  std::string grand(taille_message_max, 'a');
  grand.back() = '\0';
  EXPECT_TRUE(message_decoder(grand));
  grand.insert(0, "a");
  EXPECT_FALSE(message_decoder(grand));
}

class Environnement {
 public:
  Environnement(const char* nom, const char* valeur) : nom_(nom) {
    const char* avant = g_getenv(nom);
    if (avant) avant_ = avant;
    if (valeur) g_setenv(nom, valeur, TRUE); else g_unsetenv(nom);
  }
  ~Environnement() {
    if (avant_) g_setenv(nom_, avant_->c_str(), TRUE); else g_unsetenv(nom_);
  }

 private:
  const char* nom_;
  std::optional<std::string> avant_;
};

// Launches with and without a runtime folder, or another cache folder, must find the same lock:
// nothing but the data folder says where it is.
TEST(DossierInstance, CEstLeDossierInstanceDesDonneesQuoiQueDiseLEnvironnement) {
  DossierTemporaire temp;
  const fs::path execution = temp.chemin() / "execution";
  ASSERT_EQ(mkdir(execution.c_str(), 0700), 0);
  // Its parents are missing too, as on a first start.
  const fs::path donnees = temp.chemin() / "share" / "Tavisen";
  const std::string cache = (temp.chemin() / "cache").string();
  struct Cas {
    const char* execution;
    const char* cache;
  };
  for (const Cas& cas : {Cas{execution.c_str(), nullptr}, Cas{nullptr, nullptr}, Cas{"relatif", cache.c_str()},
                         Cas{nullptr, cache.c_str()}}) {
    const Environnement variable_execution("XDG_RUNTIME_DIR", cas.execution);
    const Environnement variable_cache("XDG_CACHE_HOME", cas.cache);
    auto choisi = dossier_instance(donnees);
    ASSERT_TRUE(choisi) << choisi.erreur();
    EXPECT_EQ(choisi.valeur(), donnees / "instance");
    struct stat etat {};
    ASSERT_EQ(lstat(choisi.valeur().c_str(), &etat), 0);
    EXPECT_TRUE(S_ISDIR(etat.st_mode));
    EXPECT_EQ(etat.st_mode & 0777, 0700u);
    EXPECT_EQ(etat.st_uid, getuid());
  }
  EXPECT_TRUE(fs::is_empty(execution));
  EXPECT_FALSE(fs::exists(cache));
}

// Whatever stands at the folder's name and is not ours is refused, never used nor mended.
TEST(DossierInstance, CeQuiEstDejaLaSansEtreAMoiEstRefuse) {
  DossierTemporaire temp;
  const fs::path ailleurs = temp.chemin() / "ailleurs";
  ASSERT_EQ(mkdir(ailleurs.c_str(), 0700), 0);
  struct Cas {
    const char* nom;
    std::function<void(const fs::path&)> poser;
    std::string raison;
    bool root_seulement = false;
  };
  const std::vector<Cas> cas = {
      {"lien vers un dossier à moi fermé", [&](const fs::path& chemin) { fs::create_directory_symlink(ailleurs, chemin); },
       " est un lien symbolique"},
      {"fichier", [](const fs::path& chemin) { std::FILE* f = std::fopen(chemin.c_str(), "w"); std::fclose(f); chmod(chemin.c_str(), 0700); },
       texte_erreur_systeme(EEXIST)},
      {"à un autre utilisateur", [](const fs::path& chemin) {
         ASSERT_EQ(mkdir(chemin.c_str(), 0777), 0);
         ASSERT_EQ(chmod(chemin.c_str(), 0777), 0);
         ASSERT_EQ(chown(chemin.c_str(), 65534, 65534), 0);
       }, " appartient à un autre utilisateur (uid 65534)", true},
  };
  for (const Cas& c : cas) {
    if (c.root_seulement && getuid() != 0) continue;
    const fs::path donnees = temp.chemin() / c.nom;
    ASSERT_EQ(mkdir(donnees.c_str(), 0700), 0);
    c.poser(donnees / "instance");
    struct stat avant {};
    ASSERT_EQ(lstat((donnees / "instance").c_str(), &avant), 0);
    auto choisi = dossier_instance(donnees);
    ASSERT_FALSE(choisi) << c.nom;
    const std::string nom = c.raison.front() == ' ' ? (donnees / "instance").string() : std::string();
    EXPECT_EQ(choisi.erreur(), "dossier de l'instance inaccessible : " + nom + c.raison) << c.nom;
    struct stat apres {};
    ASSERT_EQ(lstat((donnees / "instance").c_str(), &apres), 0);
    EXPECT_EQ(apres.st_mode, avant.st_mode) << c.nom;
    EXPECT_EQ(apres.st_uid, avant.st_uid) << c.nom;
  }
  EXPECT_EQ(fs::status(ailleurs).permissions(), fs::perms::owner_all);
}

// An archive or a copy leaves the data folder and its instance folder the user's own but open:
// both are closed, as one rule says, and the start goes on.
TEST(DossierInstance, UnDossierAMoiOuvertEstFermePuisPris) {
  DossierTemporaire temp;
  for (const mode_t ouvert : {mode_t{0755}, mode_t{0777}, mode_t{0750}, mode_t{0701}}) {
    SCOPED_TRACE(ouvert);
    const fs::path donnees = temp.chemin() / ("donnees-" + std::to_string(ouvert));
    for (const fs::path& dossier : {donnees, donnees / "instance"}) {
      ASSERT_EQ(mkdir(dossier.c_str(), 0700), 0);
      ASSERT_EQ(chmod(dossier.c_str(), ouvert), 0);
    }
    auto prive = dossier_prive(donnees);
    ASSERT_TRUE(prive) << prive.erreur();
    auto choisi = dossier_instance(prive.valeur());
    ASSERT_TRUE(choisi) << choisi.erreur();
    EXPECT_EQ(choisi.valeur(), donnees / "instance");
    for (const fs::path& dossier : {donnees, donnees / "instance"}) {
      EXPECT_EQ(fs::status(dossier).permissions(), fs::perms::owner_all) << dossier;
    }
    auto prise = Prise::prendre(choisi.valeur(), identifiant, {});
    ASSERT_TRUE(prise) << prise.erreur();
    EXPECT_TRUE(prise.valeur().premiere);
  }
}

// The lock is on the folder itself: the same data folder reached by another path is the same
// instance, another data folder is another.
TEST(DossierInstance, LeMemeDossierDeDonneesMemeParUnAutreCheminEstLaMemeInstance) {
  DossierTemporaire temp;
  const fs::path donnees = temp.chemin() / "donnees";
  const fs::path lien = temp.chemin() / "lien";
  const fs::path autres = temp.chemin() / "autres";
  ASSERT_EQ(mkdir(donnees.c_str(), 0700), 0);
  fs::create_directory_symlink(donnees, lien);

  auto dossier = dossier_instance(donnees);
  ASSERT_TRUE(dossier) << dossier.erreur();
  auto premiere = Prise::prendre(dossier.valeur(), identifiant, {});
  ASSERT_TRUE(premiere && premiere.valeur().premiere);
  int recus = 0;
  premiere.valeur().premiere->ecouter([&](MessageSecondeInstance) { ++recus; });

  auto par_le_lien = dossier_instance(lien);
  ASSERT_TRUE(par_le_lien) << par_le_lien.erreur();
  SecondLancement second(par_le_lien.valeur(), {{}, "/"});
  tourner_jusqua([&] { return pret(second.issue); });
  auto issue = second.issue.get();
  ASSERT_TRUE(issue) << issue.erreur();
  EXPECT_FALSE(issue.valeur().premiere);
  EXPECT_EQ(recus, 1);

  auto ailleurs = dossier_instance(autres);
  ASSERT_TRUE(ailleurs) << ailleurs.erreur();
  auto autre = Prise::prendre(ailleurs.valeur(), identifiant, {});
  ASSERT_TRUE(autre) << autre.erreur();
  EXPECT_TRUE(autre.valeur().premiere);
}

TEST(InstanceUnique, LeSecondLancementTransmetSonDossierEtSesArguments) {
  DossierTemporaire temp;
  auto premiere = Prise::prendre(temp.chemin(), identifiant, {});
  ASSERT_TRUE(premiere);
  ASSERT_TRUE(premiere.valeur().premiere);
  std::vector<MessageSecondeInstance> recus;
  premiere.valeur().premiere->ecouter([&](MessageSecondeInstance m) { recus.push_back(std::move(m)); });

  SecondLancement second(temp.chemin(), {{"--x", "y z"}, "/un/dossier"});
  tourner_jusqua([&] { return pret(second.issue); });
  auto issue = second.issue.get();
  ASSERT_TRUE(issue) << issue.erreur();
  EXPECT_FALSE(issue.valeur().premiere) << "le second lancement ne devient pas premier";
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_EQ(recus[0].dossier_courant, "/un/dossier");
  EXPECT_EQ(recus[0].arguments, (std::vector<std::string>{"--x", "y z"}));
}

// A socket's address holds 107 bytes of path; a home of 100 characters already goes past it.
TEST(InstanceUnique, UnDossierAuCheminTresLongSertQuandMeme) {
  DossierTemporaire temp;
  fs::path longues_donnees = temp.chemin();
  while (longues_donnees.string().size() < 200) longues_donnees /= std::string(40, 'l');
  auto choisi = dossier_instance(longues_donnees);
  ASSERT_TRUE(choisi) << choisi.erreur();
  const fs::path long_dossier = choisi.valeur();
  ASSERT_GT((long_dossier / (std::string(identifiant) + ".socket")).string().size(), sizeof(sockaddr_un::sun_path));

  auto premiere = Prise::prendre(long_dossier, identifiant, {});
  ASSERT_TRUE(premiere) << premiere.erreur();
  ASSERT_TRUE(premiere.valeur().premiere);
  std::vector<MessageSecondeInstance> recus;
  premiere.valeur().premiere->ecouter([&](MessageSecondeInstance m) { recus.push_back(std::move(m)); });
  // The socket lies in that folder, this account's alone.
  struct stat etat {};
  ASSERT_EQ(lstat((long_dossier / (std::string(identifiant) + ".socket")).c_str(), &etat), 0);
  EXPECT_TRUE(S_ISSOCK(etat.st_mode));
  EXPECT_EQ(etat.st_mode & 077, 0u);

  SecondLancement second(long_dossier, {{"--long"}, "/"});
  tourner_jusqua([&] { return pret(second.issue); });
  auto issue = second.issue.get();
  ASSERT_TRUE(issue) << issue.erreur();
  EXPECT_FALSE(issue.valeur().premiere);
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_EQ(recus[0].arguments, (std::vector<std::string>{"--long"}));
}

TEST(InstanceUnique, UneSocketLaisseeParUneInstanceDisparueEstRemplacee) {
  DossierTemporaire temp;
  // A socket bound by a process that died: the file stays, nobody listens on it.
  const fs::path chemin = temp.chemin() / (std::string(identifiant) + ".socket");
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un adresse{};
    adresse.sun_family = AF_UNIX;
    std::strcpy(adresse.sun_path, chemin.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
    close(fd);
  }
  auto premiere = Prise::prendre(temp.chemin(), identifiant, {});
  ASSERT_TRUE(premiere) << premiere.erreur();
  ASSERT_TRUE(premiere.valeur().premiere);
  int recus = 0;
  premiere.valeur().premiere->ecouter([&](MessageSecondeInstance) { ++recus; });
  SecondLancement second(temp.chemin(), {{}, "/"});
  tourner_jusqua([&] { return pret(second.issue); });
  EXPECT_TRUE(second.issue.get());
  EXPECT_EQ(recus, 1);
}

TEST(InstanceUnique, UnePremiereInstanceFermeeLaissePlaceALaSuivante) {
  DossierTemporaire temp;
  {
    auto premiere = Prise::prendre(temp.chemin(), identifiant, {});
    ASSERT_TRUE(premiere && premiere.valeur().premiere);
  }
  auto suivante = Prise::prendre(temp.chemin(), identifiant, {});
  ASSERT_TRUE(suivante);
  EXPECT_TRUE(suivante.valeur().premiere);
}

// Sends raw bytes to the listening socket from a child process, optionally as another user.
pid_t envoyer_depuis_enfant(const fs::path& chemin, std::string octets, std::optional<uid_t> uid) {
  const pid_t enfant = fork();
  if (enfant != 0) return enfant;
  if (uid && setuid(*uid) != 0) _exit(2);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  std::strcpy(adresse.sun_path, chemin.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0) _exit(3);
  std::size_t envoye = 0;
  while (envoye < octets.size()) {
    const ssize_t n = send(fd, octets.data() + envoye, octets.size() - envoye, MSG_NOSIGNAL);
    if (n <= 0) break;
    envoye += static_cast<std::size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  char c;
  while (recv(fd, &c, 1, 0) > 0) {
  }
  _exit(0);
}

int attendre_enfant(pid_t enfant) {
  int statut = 0;
  // The child may wait on the listener, which answers only while the loop turns.
  tourner_jusqua([&] { return waitpid(enfant, &statut, WNOHANG) != 0; });
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

int descripteurs_ouverts() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Opens `nombre` connections to the socket from a child process and holds them until it is
// killed; the byte on `pret` says they are all made (or waiting in the backlog).
pid_t inonder_depuis_enfant(const fs::path& chemin, int nombre, int pret) {
  const pid_t enfant = fork();
  if (enfant != 0) return enfant;
  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  std::strcpy(adresse.sun_path, chemin.c_str());
  for (int i = 0; i < nombre; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse);
  }
  const char c = '1';
  if (write(pret, &c, 1) != 1) _exit(1);
  for (;;) pause();
}

// Dispatches of the loop over many turns that never wait: an idle loop has next to none, a
// listener spinning on a readable socket has one every turn.
int tours_actifs(int tours) {
  int actifs = 0;
  for (int i = 0; i < tours; ++i) actifs += g_main_context_iteration(nullptr, FALSE) ? 1 : 0;
  return actifs;
}

class Inondation : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prise = Prise::prendre(temp_.chemin(), identifiant, {});
    ASSERT_TRUE(prise && prise.valeur().premiere);
    premiere_ = std::move(std::move(prise).valeur().premiere);
    premiere_->ecouter([this](MessageSecondeInstance m) { recus_.push_back(std::move(m)); });
    ASSERT_EQ(pipe(pret_), 0);
  }
  void TearDown() override {
    if (enfant_ > 0) {
      kill(enfant_, SIGKILL);
      waitpid(enfant_, nullptr, 0);
    }
    close(pret_[0]);
    close(pret_[1]);
  }
  void inonder(int nombre) {
    enfant_ = inonder_depuis_enfant(temp_.chemin() / (std::string(identifiant) + ".socket"), nombre, pret_[1]);
    char c;
    ASSERT_EQ(read(pret_[0], &c, 1), 1);
  }
  // The flood ends; a real second launch then gets through.
  void finir_et_passer() {
    kill(enfant_, SIGKILL);
    waitpid(enfant_, nullptr, 0);
    enfant_ = -1;
    SecondLancement second(temp_.chemin(), {{"--apres"}, "/"});
    tourner_jusqua([&] { return pret(second.issue); });
    auto issue = second.issue.get();
    ASSERT_TRUE(issue) << issue.erreur();
    ASSERT_EQ(recus_.size(), 1u);
    EXPECT_EQ(recus_[0].arguments, (std::vector<std::string>{"--apres"}));
  }

  DossierTemporaire temp_;
  std::unique_ptr<InstanceUnique> premiere_;
  std::vector<MessageSecondeInstance> recus_;
  int pret_[2] = {-1, -1};
  pid_t enfant_ = -1;
};

TEST_F(Inondation, DesConnexionsTenuesNePrennentQuUnNombreBorneDeDescripteurs) {
  const int avant = descripteurs_ouverts();
  inonder(64);
  const int cap = static_cast<int>(InstanceUnique::connexions_max);
  tourner_jusqua([&] { return descripteurs_ouverts() - avant >= cap; });
  EXPECT_LT(tours_actifs(1000), 100);
  EXPECT_EQ(descripteurs_ouverts() - avant, cap);
  finir_et_passer();
}

TEST_F(Inondation, ALaLimiteDesDescripteursLEcouteSArreteAuLieuDeTournerAVide) {
  rlimit limite{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limite), 0);
  inonder(64);
  // Room for two connections, fewer than the cap: accept then fails with EMFILE.
  rlimit basse = limite;
  basse.rlim_cur = static_cast<rlim_t>(descripteurs_ouverts() + 2);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &basse), 0);
  const int avant = descripteurs_ouverts();
  tourner_jusqua([&] { return descripteurs_ouverts() - avant >= 2; });
  EXPECT_LT(tours_actifs(1000), 100);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limite), 0);
  finir_et_passer();
}

// Each refused peer comes first; the accepted message sent after it proves the listener went
// past it without handing it to the host.
TEST(InstanceUnique, LePremierNAccepteQueSonUtilisateurEtDesMessagesBornes) {
  DossierTemporaire temp;
  auto premiere = Prise::prendre(temp.chemin(), identifiant, {});
  ASSERT_TRUE(premiere && premiere.valeur().premiere);
  std::vector<MessageSecondeInstance> recus;
  premiere.valeur().premiere->ecouter([&](MessageSecondeInstance m) { recus.push_back(std::move(m)); });
  const fs::path chemin = temp.chemin() / (std::string(identifiant) + ".socket");

  std::string trop_grand(taille_message_max + 10, 'x');
  trop_grand.back() = '\0';
  EXPECT_EQ(attendre_enfant(envoyer_depuis_enfant(chemin, trop_grand, std::nullopt)), 0);
  EXPECT_EQ(attendre_enfant(envoyer_depuis_enfant(chemin, "sans fin", std::nullopt)), 0);

  if (getuid() == 0) {
    // Only a folder that failed to keep others out would let them reach the socket; open it
    // so that the peer check alone stands.
    ASSERT_EQ(chmod(temp.chemin().c_str(), 0711), 0);
    ASSERT_EQ(chmod(chemin.c_str(), 0777), 0);
    EXPECT_EQ(attendre_enfant(envoyer_depuis_enfant(chemin, message_encoder({{"--autre"}, "/"}), 65534)), 0);
  }

  SecondLancement second(temp.chemin(), {{"--moi"}, "/"});
  tourner_jusqua([&] { return pret(second.issue); });
  EXPECT_TRUE(second.issue.get());
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_EQ(recus[0].arguments, (std::vector<std::string>{"--moi"}));
  if (getuid() != 0) GTEST_SKIP() << "le pair d'un autre utilisateur demande les droits de root";
}

}  // namespace
}  // namespace tavisen::plateforme::gtk
