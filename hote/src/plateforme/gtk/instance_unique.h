#pragma once
// One running client per data folder: a lock and a local socket in its folder `instance`.
//
// Stands for the single-instance plugin's named mutex and hidden message window. The lock
// (flock on a file) decides who is first; the socket carries a second launch's folder and
// arguments to it. Both live in a folder of the data folder, so two launches on one data folder
// meet there whatever else their environments say, and a launch on another data folder runs
// beside. That folder is this user's alone, and the first instance still accepts only peers of
// its own uid and messages of bounded size. A socket left by a crashed instance is replaced:
// the lock, which the system drops with its holder, is what says whether an instance runs.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/resultat.h"

namespace tavisen::plateforme::gtk {

inline constexpr std::size_t taille_message_max = 64 * 1024;

struct MessageSecondeInstance {
  std::vector<std::string> arguments;
  std::string dossier_courant;
};

// The folder, then every argument, each ended by a NUL byte.
std::string message_encoder(const MessageSecondeInstance& message);
// Empty when the bytes are not a whole message or exceed the bound.
std::optional<MessageSecondeInstance> message_decoder(std::string_view octets);

// The folder `instance` of the data folder, by its real path: created 0700 when missing, closed
// to group and others when it is ours and open, and refused when it is a link or not ours, as
// the data folder is (dossier_prive): the lock's identity is the data folder's.
Resultat<std::filesystem::path> dossier_instance(const std::filesystem::path& dossier_donnees);

class InstanceUnique {
 public:
  using Rappel = std::function<void(MessageSecondeInstance)>;

  ~InstanceUnique();
  InstanceUnique(const InstanceUnique&) = delete;
  InstanceUnique& operator=(const InstanceUnique&) = delete;

  // Waits for second launches on the default GLib main context; the callback runs there. At
  // most connexions_max hand-overs are read at once, and listening pauses while the process
  // is out of descriptors: a flood of connections never spins the loop nor starves the store.
  void ecouter(Rappel rappel);

  static constexpr std::size_t connexions_max = 8;

 private:
  friend struct Prise;
  InstanceUnique() = default;
  struct Connexion;
  int dossier_ = -1;
  int verrou_ = -1;
  int socket_ = -1;
  unsigned source_ = 0;
  unsigned pause_ = 0;
  bool ecoute_ = false;
  std::string nom_socket_;
  Rappel rappel_;
  std::vector<std::unique_ptr<Connexion>> connexions_;
  static int sur_connexion(int fd, unsigned condition, void* donnees);
  static int sur_donnees(int fd, unsigned condition, void* donnees);
  static int sur_delai(void* donnees);
  static int sur_fin_pause(void* donnees);
  void reprendre_ecoute();
  void fermer(Connexion* connexion);
};

// The outcome of a launch: this process is the first, or it has handed over to the first.
struct Prise {
  std::unique_ptr<InstanceUnique> premiere;  // empty when handed over
  static Resultat<Prise> prendre(const std::filesystem::path& dossier, std::string_view identifiant,
                                 const MessageSecondeInstance& message);
};

}  // namespace tavisen::plateforme::gtk
