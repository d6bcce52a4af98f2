#include "plateforme/gtk/instance_unique.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "plateforme/erreur_systeme.h"
#include "plateforme/linux/dossier_donnees_linux.h"

namespace tavisen::plateforme::gtk {

namespace {

// A peer that connects and sends nothing must not hold its connection for ever.
constexpr unsigned delai_lecture_ms = 3000;
// The first instance takes its lock before it listens: a second launch that comes in between
// finds the lock taken and no socket yet, and tries again for this long.
constexpr auto attente_socket = std::chrono::seconds(5);
constexpr auto attente_reponse_ms = 5000;
// Out of descriptors, accept fails at once and the socket stays readable: listening waits this
// long before it tries again, instead of spinning.
constexpr unsigned pause_descripteurs_ms = 200;

Echec echec_systeme(std::string_view prefixe, int code) {
  return echec(std::string(prefixe) + texte_erreur_systeme(code));
}

std::optional<uid_t> uid_du_pair(int fd) {
  ucred identite{};
  socklen_t longueur = sizeof identite;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &identite, &longueur) != 0) return std::nullopt;
  return identite.uid;
}

// A socket's address holds at most 107 bytes of path, less than a long home's data folder
// needs. Through the descriptor of the folder held open (/proc/self/fd/N/name) the address is
// short whatever the folder's path, and still names that very folder.
bool adresse_socket(int dossier, const std::filesystem::path& chemin, sockaddr_un& adresse) {
  std::memset(&adresse, 0, sizeof adresse);
  adresse.sun_family = AF_UNIX;
  std::string texte = chemin.string();
  if (texte.size() >= sizeof adresse.sun_path) {
    texte = "/proc/self/fd/" + std::to_string(dossier) + "/" + chemin.filename().string();
  }
  if (texte.size() >= sizeof adresse.sun_path) return false;
  std::memcpy(adresse.sun_path, texte.c_str(), texte.size() + 1);
  return true;
}

bool ecrire_tout(int fd, std::string_view octets) {
  while (!octets.empty()) {
    const ssize_t n = send(fd, octets.data(), octets.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    octets.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Hands the message over to the instance that holds the lock.
Resultat<Rien> transmettre(int dossier, const std::filesystem::path& chemin_socket,
                           const MessageSecondeInstance& message) {
  sockaddr_un adresse;
  if (!adresse_socket(dossier, chemin_socket, adresse)) return echec("chemin de socket trop long");
  const auto limite = std::chrono::steady_clock::now() + attente_socket;
  int derniere_erreur = 0;
  while (true) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return echec_systeme("instance unique : ", errno);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) == 0) {
      const auto pair = uid_du_pair(fd);
      if (!pair || *pair != getuid()) {
        close(fd);
        return echec("instance unique : l'instance en cours appartient à un autre utilisateur");
      }
      const bool envoye = ecrire_tout(fd, message_encoder(message)) && shutdown(fd, SHUT_WR) == 0;
      // The answer tells that the first instance took the message; we wait for it so that our
      // exit never races the hand-over.
      pollfd attente{fd, POLLIN, 0};
      char accuse = 0;
      const bool recu = envoye && poll(&attente, 1, attente_reponse_ms) == 1 &&
                        recv(fd, &accuse, 1, 0) == 1 && accuse == '1';
      close(fd);
      if (!recu) return echec("instance unique : l'instance en cours ne répond pas");
      return Rien{};
    }
    derniere_erreur = errno;
    close(fd);
    if (std::chrono::steady_clock::now() >= limite) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return echec_systeme("instance unique : connexion impossible : ", derniere_erreur);
}

}  // namespace

std::string message_encoder(const MessageSecondeInstance& message) {
  std::string octets;
  auto ajouter = [&octets](std::string_view texte) {
    // A NUL byte cannot be in a path or an argument; cut there rather than shift the fields.
    octets.append(texte.substr(0, texte.find('\0')));
    octets.push_back('\0');
  };
  ajouter(message.dossier_courant);
  for (const std::string& argument : message.arguments) ajouter(argument);
  return octets;
}

std::optional<MessageSecondeInstance> message_decoder(std::string_view octets) {
  if (octets.empty() || octets.size() > taille_message_max || octets.back() != '\0') return std::nullopt;
  MessageSecondeInstance message;
  bool premier = true;
  while (!octets.empty()) {
    const std::size_t fin = octets.find('\0');
    std::string champ(octets.substr(0, fin));
    octets.remove_prefix(fin + 1);
    if (premier) {
      message.dossier_courant = std::move(champ);
      premier = false;
    } else {
      message.arguments.push_back(std::move(champ));
    }
  }
  return message;
}

Resultat<std::filesystem::path> dossier_instance(const std::filesystem::path& dossier_donnees) {
  // The data folder's own rule: the user's folder left open is closed, anything else refused.
  auto ouvert = detail_linux::dossier_a_moi_ouvrir(dossier_donnees / "instance", true);
  if (!ouvert) return echec("dossier de l'instance inaccessible : " + ouvert.erreur());
  return std::move(ouvert).valeur().chemin;
}

struct InstanceUnique::Connexion {
  InstanceUnique* instance = nullptr;
  int fd = -1;
  unsigned source = 0;
  unsigned delai = 0;
  std::string recu;
};

Resultat<Prise> Prise::prendre(const std::filesystem::path& dossier, std::string_view identifiant,
                               const MessageSecondeInstance& message) {
  const std::string nom_verrou = std::string(identifiant) + ".verrou";
  const std::filesystem::path chemin_socket = dossier / (std::string(identifiant) + ".socket");

  // Held open for the life of the instance: the lock, the socket and its removal all go
  // through it, into the folder that was checked, whatever becomes of its path.
  const int fd_dossier = open(dossier.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_dossier < 0) return echec_systeme("instance unique : dossier inaccessible : ", errno);
  std::unique_ptr<InstanceUnique> instance(new InstanceUnique());
  instance->dossier_ = fd_dossier;
  const int verrou = openat(fd_dossier, nom_verrou.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (verrou < 0) return echec_systeme("instance unique : verrou inaccessible : ", errno);
  instance->verrou_ = verrou;
  if (flock(verrou, LOCK_EX | LOCK_NB) != 0) {
    const int erreur = errno;
    if (erreur != EWOULDBLOCK) return echec_systeme("instance unique : verrou inaccessible : ", erreur);
    auto transmis = transmettre(fd_dossier, chemin_socket, message);
    if (!transmis) return echec(transmis.erreur());
    return Prise{};
  }

  instance->nom_socket_ = chemin_socket.filename();
  sockaddr_un adresse;
  if (!adresse_socket(fd_dossier, chemin_socket, adresse)) return echec("chemin de socket trop long");
  // We hold the lock: whatever socket is there was left by an instance that is gone.
  unlinkat(fd_dossier, instance->nom_socket_.c_str(), 0);
  instance->socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (instance->socket_ < 0) return echec_systeme("instance unique : ", errno);
  const mode_t masque = umask(0077);
  const int lie = bind(instance->socket_, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse);
  const int erreur_liaison = errno;
  umask(masque);
  if (lie != 0 || listen(instance->socket_, 8) != 0) {
    return echec_systeme("instance unique : écoute impossible : ", lie != 0 ? erreur_liaison : errno);
  }
  Prise prise;
  prise.premiere = std::move(instance);
  return prise;
}

InstanceUnique::~InstanceUnique() {
  ecoute_ = false;
  while (!connexions_.empty()) fermer(connexions_.back().get());
  if (source_ != 0) g_source_remove(source_);
  if (pause_ != 0) g_source_remove(pause_);
  if (socket_ >= 0) {
    close(socket_);
    unlinkat(dossier_, nom_socket_.c_str(), 0);
  }
  if (verrou_ >= 0) close(verrou_);
  if (dossier_ >= 0) close(dossier_);
}

void InstanceUnique::ecouter(Rappel rappel) {
  rappel_ = std::move(rappel);
  ecoute_ = true;
  reprendre_ecoute();
}

void InstanceUnique::reprendre_ecoute() {
  if (!ecoute_ || source_ != 0 || pause_ != 0 || connexions_.size() >= connexions_max) return;
  source_ = g_unix_fd_add(socket_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&sur_connexion), this);
}

int InstanceUnique::sur_connexion(int fd, unsigned, void* donnees) {
  auto* instance = static_cast<InstanceUnique*>(donnees);
  const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) {
    if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return G_SOURCE_CONTINUE;
    instance->source_ = 0;
    instance->pause_ = g_timeout_add(pause_descripteurs_ms, &sur_fin_pause, instance);
    return G_SOURCE_REMOVE;
  }
  // The folder already keeps other users out; the uid check holds even where it does not.
  const auto pair = uid_du_pair(client);
  if (!pair || *pair != getuid()) {
    close(client);
    return G_SOURCE_CONTINUE;
  }
  auto connexion = std::make_unique<Connexion>();
  connexion->instance = instance;
  connexion->fd = client;
  connexion->source =
      g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), reinterpret_cast<GUnixFDSourceFunc>(&sur_donnees),
                    connexion.get());
  connexion->delai = g_timeout_add(delai_lecture_ms, &sur_delai, connexion.get());
  instance->connexions_.push_back(std::move(connexion));
  // Full: the others wait in the socket's backlog until one of these is done.
  if (instance->connexions_.size() < connexions_max) return G_SOURCE_CONTINUE;
  instance->source_ = 0;
  return G_SOURCE_REMOVE;
}

int InstanceUnique::sur_fin_pause(void* donnees) {
  auto* instance = static_cast<InstanceUnique*>(donnees);
  instance->pause_ = 0;
  instance->reprendre_ecoute();
  return G_SOURCE_REMOVE;
}

int InstanceUnique::sur_donnees(int fd, unsigned, void* donnees) {
  auto* connexion = static_cast<Connexion*>(donnees);
  InstanceUnique* instance = connexion->instance;
  char tampon[4096];
  while (true) {
    const ssize_t n = recv(fd, tampon, sizeof tampon, 0);
    if (n > 0) {
      connexion->recu.append(tampon, static_cast<std::size_t>(n));
      if (connexion->recu.size() > taille_message_max) break;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (n == 0) {
      auto message = message_decoder(connexion->recu);
      if (message) {
        ecrire_tout(fd, "1");
        // The connection goes before the callback: it may well run a nested main loop.
        connexion->source = 0;
        instance->fermer(connexion);
        if (instance->rappel_) instance->rappel_(std::move(*message));
        return G_SOURCE_REMOVE;
      }
    }
    break;
  }
  connexion->source = 0;
  instance->fermer(connexion);
  return G_SOURCE_REMOVE;
}

int InstanceUnique::sur_delai(void* donnees) {
  auto* connexion = static_cast<Connexion*>(donnees);
  connexion->delai = 0;
  connexion->instance->fermer(connexion);
  return G_SOURCE_REMOVE;
}

void InstanceUnique::fermer(Connexion* connexion) {
  if (connexion->source != 0) g_source_remove(connexion->source);
  if (connexion->delai != 0) g_source_remove(connexion->delai);
  close(connexion->fd);
  std::erase_if(connexions_, [connexion](const auto& c) { return c.get() == connexion; });
  reprendre_ecoute();
}

}  // namespace tavisen::plateforme::gtk
