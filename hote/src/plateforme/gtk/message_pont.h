#pragma once
// A message of the page's bridge, as the injected script posts it: the JSON text
// {"cmd": name, "args": record}. Whatever script runs in the page can post any text here, so
// the reading holds against every input: the nesting depth is capped while parsing (a value is
// copied and written out by recursion: a million brackets would overflow the stack),
// and nothing of the message is copied once parsed.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commun/resultat.h"

namespace tavisen::plateforme::gtk {

// Deeper than any record the page sends ({"args": {"options": {…}}} is three levels).
inline constexpr int profondeur_max_message_pont = 32;

struct MessagePont {
  std::string commande;
  nlohmann::json arguments;  // always an object; empty when the message has no "args"
};

// Fails with "message du pont invalide" for a text that is not JSON, not an object, nested
// deeper than the cap, without a text "cmd", or whose "args" is there and is not an object.
Resultat<MessagePont> message_pont_lire(std::string_view texte);

// The message read from its text, with `contenu`, when the page sent it apart, put in its
// arguments. Fails as message_pont_lire, and when the record holds a "contenu" of its own too:
// which of the two would count is anyone's guess.
Resultat<MessagePont> message_pont_assembler(std::string_view texte, std::optional<std::string> contenu);

}  // namespace tavisen::plateforme::gtk
