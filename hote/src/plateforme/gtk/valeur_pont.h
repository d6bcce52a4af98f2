#pragma once
// What the bridge's script posts, as the script message handler receives it: the message's
// JSON text or, when its argument `contenu` is a text (a whole sealed file), the pair [JSON text
// of the rest, that text], so that the file's text is neither escaped into the message nor
// parsed out of it again.

#include <jsc/jsc.h>

#include <optional>
#include <string>

#include "commun/resultat.h"

namespace tavisen::plateforme::gtk {

struct MessageRecu {
  std::string texte;                   // the message's JSON text
  std::optional<std::string> contenu;  // the text sent beside it, in UTF-8
};

// Fails with "message du pont invalide" for a value of any other shape, and refuses a text
// beside the message that is not Unicode (a surrogate without its pair): it would not cross
// whole.
Resultat<MessageRecu> message_recu_lire(JSCValue* valeur);

}  // namespace tavisen::plateforme::gtk
