#pragma once
// The line of the program's native commands: one at a time, in the order of the calls, each
// answered before the next starts. Those that only touch files run on a worker thread, so that
// sealing and writing a large file never freezes the window; the others on the main loop. Each
// answer comes back on the default GLib main context, and an exception inside a command is that
// command's failure, never the end of the program.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "commun/resultat.h"

namespace tavisen::plateforme::gtk {

class FileCommandes {
 public:
  // Empty when the name is not one of the program's commands.
  using Reponse = std::optional<Resultat<nlohmann::json>>;
  using Executer = std::function<Reponse(const std::string& commande, const nlohmann::json& arguments)>;
  using HorsFil = std::function<bool(std::string_view commande)>;
  using Conclure = std::function<void(Reponse)>;

  FileCommandes(Executer executer, HorsFil hors_fil);
  ~FileCommandes();
  FileCommandes(const FileCommandes&) = delete;
  FileCommandes& operator=(const FileCommandes&) = delete;

  // Called on the main thread; `conclure` runs there too, with the command's answer.
  void ajouter(std::string commande, nlohmann::json arguments, Conclure conclure);

  // Once the main loop has ended: the file commands already in the line still run, in order,
  // on the worker (their answers go nowhere); the others are dropped. Waits for them at most
  // `borne` and tells whether they all ran. When not, the worker may still be inside a system
  // call that never returns: the caller ends the process without running anything further.
  bool terminer(std::chrono::milliseconds borne);

 private:
  struct Tache;
  struct Partage;

  void avancer();
  static void travailler(std::shared_ptr<Partage> partage, FileCommandes* file);
  static int sur_executee(void* donnees);

  HorsFil hors_fil_;
  std::deque<std::unique_ptr<Tache>> file_;
  bool sur_le_fil_ = false;  // the front of the line is the worker's
  bool termine_ = false;
  std::shared_ptr<Partage> partage_;
  std::thread fil_;
};

}  // namespace tavisen::plateforme::gtk
