// The line of native commands against commands that record what they see: the order of the
// answers, a command that throws, and quitting with writes queued, on a sound file system and on
// one that never answers. A command is held with a gate the test opens, never with a sleep.

#include "plateforme/gtk/file_commandes.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavisen::plateforme::gtk {
namespace {

using nlohmann::json;

// What the commands saw and where; shared with a worker that may outlive the test's line.
struct Banc {
  std::mutex verrou;
  std::condition_variable signal;
  bool porte_ouverte = true;
  bool attend = false;  // a command is held at the gate
  std::vector<std::string> vues;
  std::vector<std::thread::id> fils;

  void fermer() {
    std::lock_guard<std::mutex> v(verrou);
    porte_ouverte = false;
  }
  void ouvrir() {
    {
      std::lock_guard<std::mutex> v(verrou);
      porte_ouverte = true;
    }
    signal.notify_all();
  }
  void attendre_tenue() {
    std::unique_lock<std::mutex> v(verrou);
    signal.wait(v, [&] { return attend; });
  }
  std::vector<std::string> lues() {
    std::lock_guard<std::mutex> v(verrou);
    return vues;
  }
};

// local_* commands go to the worker, as the program's file commands do. "lance" throws what
// its argument names; every other command answers its own name and argument.
FileCommandes::Executer executer(std::shared_ptr<Banc> banc) {
  return [banc](const std::string& commande, const json& arguments) -> FileCommandes::Reponse {
    {
      std::unique_lock<std::mutex> v(banc->verrou);
      banc->vues.push_back(commande + (arguments.contains("n") ? ":" + arguments["n"].dump() : ""));
      banc->fils.push_back(std::this_thread::get_id());
      banc->attend = !banc->porte_ouverte;
      banc->signal.notify_all();
      banc->signal.wait(v, [&] { return banc->porte_ouverte; });
      banc->attend = false;
    }
    if (commande == "inconnue") return std::nullopt;
    if (commande.ends_with("lance")) {
      const std::string quoi = arguments.value("quoi", "");
      if (quoi == "memoire") throw std::bad_alloc();
      if (quoi == "texte") throw std::runtime_error("disque en panne");
      throw 42;
    }
    return Resultat<json>(json(commande + ":" + arguments.value("n", json()).dump()));
  };
}

bool sur_le_fil(std::string_view commande) { return commande.starts_with("local_"); }

struct Reponses {
  std::vector<std::string> textes;
  FileCommandes::Conclure noter() {
    return [this](FileCommandes::Reponse r) {
      textes.push_back(!r ? "(introuvable)" : *r ? r->valeur().get<std::string>() : "échec : " + r->erreur());
    };
  }
  void attendre(std::size_t combien) {
    while (textes.size() < combien) g_main_context_iteration(nullptr, TRUE);
  }
};

TEST(FileCommandes, ChaqueReponseVientDansLOrdreDesAppelsEtLesFichiersHorsDuFilPrincipal) {
  auto banc = std::make_shared<Banc>();
  FileCommandes file(executer(banc), sur_le_fil);
  Reponses reponses;
  const std::vector<std::string> ordre = {"local_ecrire", "version", "local_lire", "local_lire", "fenetre", "local_supprimer"};
  for (std::size_t i = 0; i < ordre.size(); ++i) file.ajouter(ordre[i], {{"n", i}}, reponses.noter());
  file.ajouter("inconnue", json::object(), reponses.noter());
  reponses.attendre(ordre.size() + 1);

  std::vector<std::string> attendues;
  for (std::size_t i = 0; i < ordre.size(); ++i) attendues.push_back(ordre[i] + ":" + std::to_string(i));
  EXPECT_EQ(banc->lues(), [&] {
    auto v = attendues;
    v.push_back("inconnue");
    return v;
  }());
  attendues.push_back("(introuvable)");
  EXPECT_EQ(reponses.textes, attendues);
  for (std::size_t i = 0; i < ordre.size(); ++i) {
    EXPECT_EQ(banc->fils[i] != std::this_thread::get_id(), sur_le_fil(ordre[i])) << ordre[i];
  }
}

TEST(FileCommandes, UneExceptionDansUneCommandeEstSonEchecEtLaSuivantePasse) {
  auto banc = std::make_shared<Banc>();
  FileCommandes file(executer(banc), sur_le_fil);
  Reponses reponses;
  for (const char* commande : {"local_lance", "lance"}) {
    for (const char* quoi : {"memoire", "texte", "autre"}) file.ajouter(commande, {{"quoi", quoi}}, reponses.noter());
  }
  file.ajouter("local_lire", {{"n", 1}}, reponses.noter());
  reponses.attendre(7);
  EXPECT_EQ(reponses.textes, (std::vector<std::string>{
                                 "échec : commande local_lance interrompue : mémoire insuffisante",
                                 "échec : commande local_lance interrompue : disque en panne",
                                 "échec : commande local_lance interrompue : erreur inconnue",
                                 "échec : commande lance interrompue : mémoire insuffisante",
                                 "échec : commande lance interrompue : disque en panne",
                                 "échec : commande lance interrompue : erreur inconnue",
                                 "local_lire:1",
                             }));
}

// Quitting while a write is under way and others wait behind it: every file command still
// runs, in order, though the main loop never turns again; the others are dropped.
TEST(FileCommandes, QuitterFinitLesCommandesDeFichiersEnAttente) {
  auto banc = std::make_shared<Banc>();
  FileCommandes file(executer(banc), sur_le_fil);
  Reponses reponses;
  banc->fermer();
  for (int i = 0; i < 36; ++i) {
    file.ajouter(i % 9 == 4 ? "fenetre" : "local_ecrire", {{"n", i}}, reponses.noter());
  }
  banc->attendre_tenue();
  banc->ouvrir();
  ASSERT_TRUE(file.terminer(std::chrono::minutes(5)));

  std::vector<std::string> attendues;
  for (int i = 0; i < 36; ++i) {
    if (i % 9 != 4) attendues.push_back("local_ecrire:" + std::to_string(i));
  }
  EXPECT_EQ(banc->lues(), attendues);
  // Nothing answers after the end, nor comes back through the loop later.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(reponses.textes.empty());
}

// A file system that never answers holds the write for good: quitting gives up after its bound
// instead of waiting for ever.
TEST(FileCommandes, QuitterNAttendPasPlusQueSaBorneUnSystemeDeFichiersBloque) {
  auto banc = std::make_shared<Banc>();
  Reponses reponses;
  {
    FileCommandes file(executer(banc), sur_le_fil);
    banc->fermer();
    file.ajouter("local_ecrire", {{"n", 1}}, reponses.noter());
    file.ajouter("local_ecrire", {{"n", 2}}, reponses.noter());
    banc->attendre_tenue();
    EXPECT_FALSE(file.terminer(std::chrono::milliseconds(50)));
  }
  // The worker was let go with the line; freed, it finishes the held write and stops there.
  banc->ouvrir();
  EXPECT_EQ(banc->lues(), std::vector<std::string>{"local_ecrire:1"});
}

}  // namespace
}  // namespace tavisen::plateforme::gtk
