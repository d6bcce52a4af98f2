// The first instance's listener reading what a peer of the same user sends over the real
// socket, in two pieces with the loop turning between them: it hands over exactly the messages
// that decode, acknowledges those alone, and always closes the connection.
//
// Input: one byte that says where the bytes are cut in two, then the bytes.

#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "environnement_fuzz.h"
#include "plateforme/gtk/instance_unique.h"

namespace {

using namespace tavisen::plateforme::gtk;

constexpr const char* identifiant = "fr.tavisen.fuzz";

std::unique_ptr<InstanceUnique> premiere;
sockaddr_un adresse{};
std::vector<MessageSecondeInstance> recus;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavisen::fuzz::isoler();
  const std::string dossier = std::string(getenv("HOME")) + "/instance";
  if (mkdir(getenv("HOME"), 0700) != 0 || mkdir(dossier.c_str(), 0700) != 0) abort();
  auto prise = Prise::prendre(dossier, identifiant, {});
  if (!prise || !prise.valeur().premiere) abort();
  premiere = std::move(std::move(prise).valeur().premiere);
  premiere->ecouter([](MessageSecondeInstance m) { recus.push_back(std::move(m)); });
  adresse.sun_family = AF_UNIX;
  const std::string chemin = dossier + "/" + identifiant + ".socket";
  if (chemin.size() >= sizeof adresse.sun_path) abort();
  std::memcpy(adresse.sun_path, chemin.c_str(), chemin.size() + 1);
  return 0;
}

namespace {

// Sends what the socket takes now; turns the loop while the listener reads the rest.
void envoyer(int fd, std::string_view octets) {
  while (!octets.empty()) {
    const ssize_t n = send(fd, octets.data(), octets.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      octets.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      g_main_context_iteration(nullptr, FALSE);
    } else {
      return;  // the listener closed: past the bound
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  if (taille == 0) return 0;
  const std::string_view octets(reinterpret_cast<const char*>(donnees + 1), taille - 1);
  const std::size_t coupure = octets.size() * donnees[0] / 255;

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0) abort();
  recus.clear();
  envoyer(fd, octets.substr(0, coupure));
  g_main_context_iteration(nullptr, FALSE);
  envoyer(fd, octets.substr(coupure));
  shutdown(fd, SHUT_WR);

  // Until the listener has closed its end: the answer, if any, comes before.
  std::string reponse;
  while (true) {
    pollfd attente{fd, POLLIN, 0};
    if (poll(&attente, 1, 0) == 1) {
      char tampon[16];
      const ssize_t n = recv(fd, tampon, sizeof tampon, 0);
      if (n <= 0) break;
      reponse.append(tampon, static_cast<std::size_t>(n));
      continue;
    }
    g_main_context_iteration(nullptr, FALSE);
  }
  close(fd);

  const auto attendu = message_decoder(octets);
  if (attendu.has_value() != (reponse == "1")) __builtin_trap();
  if (recus.size() != (attendu ? 1u : 0u)) __builtin_trap();
  if (attendu && (recus[0].dossier_courant != attendu->dossier_courant || recus[0].arguments != attendu->arguments)) {
    __builtin_trap();
  }
  return 0;
}
