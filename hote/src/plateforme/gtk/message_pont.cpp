/*
 * Turns the bridge's JSON text into a command name and an argument object. Anything that is not an
 * object with a string "cmd", and "args" either absent or an object, is refused. The parse runs
 * without exceptions, and a callback caps the nesting depth. message_pont_assembler starts from
 * that result and adds a separately sent "contenu" to the arguments.
 */
#include "plateforme/gtk/message_pont.h"

#include <utility>

namespace tavisen::plateforme::gtk {

using nlohmann::json;

Resultat<MessagePont> message_pont_lire(std::string_view texte) {
  const auto invalide = [] { return echec("message du pont invalide"); };
  // The parser keeps its own stack; refusing to keep anything past the cap leaves a value
  // shallow enough for the recursive copy, dump and destruction.
  bool trop_profond = false;
  const json::parser_callback_t limite = [&](int profondeur, json::parse_event_t evenement, json&) {
    if ((evenement == json::parse_event_t::object_start || evenement == json::parse_event_t::array_start) &&
        profondeur >= profondeur_max_message_pont) {
      // A refused object or array is only dropped from its parent, so the top value alone could
      // still look valid. The flag carries the refusal out. Depth counts from the top value, and
      // any opening at depth 32 or more is refused.
      trop_profond = true;
      return false;
    }
    return true;
  };
  // With exceptions off, malformed text gives a discarded value instead of throwing; the next line
  // tests for it.
  json message = json::parse(texte.begin(), texte.end(), limite, false);
  if (trop_profond || message.is_discarded() || !message.is_object()) return invalide();

  auto commande = message.find("cmd");
  if (commande == message.end() || !commande->is_string()) return invalide();
  MessagePont lu;
  // Moved out of the parsed value, which dies on return, so the name is not copied.
  lu.commande = std::move(commande->get_ref<std::string&>());
  auto arguments = message.find("args");
  if (arguments == message.end()) {
    // An absent "args" becomes an empty object, so callers can look keys up without testing its
    // type.
    lu.arguments = json::object();
  } else if (arguments->is_object()) {
    lu.arguments = std::move(*arguments);
  } else {
    return invalide();
  }
  return lu;
}

Resultat<MessagePont> message_pont_assembler(std::string_view texte, std::optional<std::string> contenu) {
  auto lu = message_pont_lire(texte);
  // A failed read, or no separate content, returns the read result unchanged.
  if (!lu || !contenu) return lu;
  MessagePont message = std::move(lu).valeur();
  if (message.arguments.contains("contenu")) return echec("message du pont invalide");
  message.arguments["contenu"] = std::move(*contenu);
  return message;
}

}  // namespace tavisen::plateforme::gtk
