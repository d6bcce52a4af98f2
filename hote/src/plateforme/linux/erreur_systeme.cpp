#include "plateforme/erreur_systeme.h"

#include <locale.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace tavisen::plateforme {

namespace {

// The user's locale when it is installed, else its messages alone, else C: the message is
// always given, in the user's language when the system can.
locale_t locale_utilisateur() {
  if (locale_t l = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0))) return l;
  if (locale_t l = newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(0))) return l;
  return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
}

}  // namespace

std::string texte_erreur_systeme(int code) {
  std::string message;
  if (locale_t l = locale_utilisateur()) {
    message = strerror_l(code, l);
    freelocale(l);
  } else {
    char tampon[256];
    message = strerror_r(code, tampon, sizeof tampon);
  }
  while (!message.empty() && std::strchr(" \t\r\n\v\f", message.back()) != nullptr) {
    message.pop_back();
  }
  return message + " (os error " + std::to_string(code) + ")";
}

std::string texte_derniere_erreur_systeme() { return texte_erreur_systeme(errno); }

}  // namespace tavisen::plateforme
