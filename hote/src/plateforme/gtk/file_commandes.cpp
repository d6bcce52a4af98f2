#include "plateforme/gtk/file_commandes.h"

#include <glib.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace tavisen::plateforme::gtk {

struct FileCommandes::Tache {
  std::string commande;
  nlohmann::json arguments;
  Conclure conclure;
  Reponse reponse;
};

// What the worker shares with the main thread. The worker holds its own reference: when the end
// of the program stops waiting for it, it may outlive the line.
struct FileCommandes::Partage {
  explicit Partage(Executer e) : executer(std::move(e)) {}
  std::mutex verrou;
  std::condition_variable signal;
  const Executer executer;
  std::deque<std::unique_ptr<Tache>> a_faire;
  std::unique_ptr<Tache> faite;  // waiting for the main loop to answer it
  unsigned source = 0;           // the main loop's call that will
  bool occupe = false;
  bool fin = false;    // the main loop has ended: nothing goes back through it
  bool arret = false;  // the worker stops once nothing is left to do
};

namespace {

FileCommandes::Reponse executer_protege(const FileCommandes::Executer& executer, const std::string& commande,
                                        const nlohmann::json& arguments) {
  const auto interrompue = [&](std::string_view cause) {
    return FileCommandes::Reponse(echec("commande " + commande + " interrompue : " + std::string(cause)));
  };
  try {
    return executer(commande, arguments);
  } catch (const std::bad_alloc&) {
    return interrompue("mémoire insuffisante");
  } catch (const std::exception& e) {
    return interrompue(e.what());
  } catch (...) {
    return interrompue("erreur inconnue");
  }
}

}  // namespace

FileCommandes::FileCommandes(Executer executer, HorsFil hors_fil)
    : hors_fil_(std::move(hors_fil)), partage_(std::make_shared<Partage>(std::move(executer))) {}

FileCommandes::~FileCommandes() {
  {
    std::lock_guard<std::mutex> verrou(partage_->verrou);
    partage_->fin = true;
    partage_->arret = true;
    partage_->a_faire.clear();
    partage_->faite.reset();
    if (partage_->source != 0) g_source_remove(partage_->source);
    partage_->source = 0;
  }
  partage_->signal.notify_all();
  if (fil_.joinable()) fil_.join();
}

void FileCommandes::ajouter(std::string commande, nlohmann::json arguments, Conclure conclure) {
  if (termine_) return;
  file_.push_back(std::make_unique<Tache>(Tache{std::move(commande), std::move(arguments), std::move(conclure), {}}));
  avancer();
}

void FileCommandes::travailler(std::shared_ptr<Partage> partage, FileCommandes* file) {
  std::unique_lock<std::mutex> verrou(partage->verrou);
  while (true) {
    partage->signal.wait(verrou, [&] { return partage->arret || !partage->a_faire.empty(); });
    if (partage->a_faire.empty()) return;
    std::unique_ptr<Tache> tache = std::move(partage->a_faire.front());
    partage->a_faire.pop_front();
    partage->occupe = true;
    verrou.unlock();
    tache->reponse = executer_protege(partage->executer, tache->commande, tache->arguments);
    // The arguments may hold a whole file's text: it need not wait for the answer to go.
    tache->arguments = nlohmann::json();
    verrou.lock();
    partage->occupe = false;
    if (!partage->fin) {
      partage->faite = std::move(tache);
      partage->source = g_idle_add_full(G_PRIORITY_DEFAULT, &sur_executee, file, nullptr);
    }
    partage->signal.notify_all();
  }
}

// From the front of the line until a command goes to the worker or none is left.
void FileCommandes::avancer() {
  while (!termine_ && !sur_le_fil_ && !file_.empty()) {
    std::unique_ptr<Tache> tache = std::move(file_.front());
    file_.pop_front();
    if (hors_fil_ && hors_fil_(tache->commande)) {
      if (!fil_.joinable()) fil_ = std::thread(&FileCommandes::travailler, partage_, this);
      sur_le_fil_ = true;
      {
        std::lock_guard<std::mutex> verrou(partage_->verrou);
        partage_->a_faire.push_back(std::move(tache));
      }
      partage_->signal.notify_all();
      return;
    }
    tache->reponse = executer_protege(partage_->executer, tache->commande, tache->arguments);
    // The command may have ended the loop (quitter): the answer still goes out.
    tache->conclure(std::move(tache->reponse));
  }
}

int FileCommandes::sur_executee(void* donnees) {
  auto* file = static_cast<FileCommandes*>(donnees);
  std::unique_ptr<Tache> tache;
  {
    std::lock_guard<std::mutex> verrou(file->partage_->verrou);
    file->partage_->source = 0;
    tache = std::move(file->partage_->faite);
  }
  file->sur_le_fil_ = false;
  if (tache) tache->conclure(std::move(tache->reponse));
  file->avancer();
  return G_SOURCE_REMOVE;
}

bool FileCommandes::terminer(std::chrono::milliseconds borne) {
  const auto limite = std::chrono::steady_clock::now() + borne;
  termine_ = true;
  std::unique_lock<std::mutex> verrou(partage_->verrou);
  partage_->fin = true;
  // Done already: only its answer is left, and it has nowhere to go.
  partage_->faite.reset();
  if (partage_->source != 0) g_source_remove(partage_->source);
  partage_->source = 0;
  for (std::unique_ptr<Tache>& tache : file_) {
    if (hors_fil_ && hors_fil_(tache->commande)) partage_->a_faire.push_back(std::move(tache));
  }
  file_.clear();
  if (!partage_->a_faire.empty() && !fil_.joinable()) fil_ = std::thread(&FileCommandes::travailler, partage_, this);
  partage_->signal.notify_all();
  const bool fini =
      partage_->signal.wait_until(verrou, limite, [&] { return !partage_->occupe && partage_->a_faire.empty(); });
  // Past the bound, what is still waiting is let go with the process.
  partage_->a_faire.clear();
  partage_->arret = true;
  verrou.unlock();
  partage_->signal.notify_all();
  if (fil_.joinable()) {
    if (fini) {
      fil_.join();
    } else {
      fil_.detach();
    }
  }
  return fini;
}

}  // namespace tavisen::plateforme::gtk
