// What the bridge makes of a posted value: JavaScriptCore builds it from arbitrary UTF-16 (lone
// surrogates, NUL characters, anything), the shell reads it and assembles the command. A text
// beside the message crosses whole, or the message is refused: never cut short.
//
// Input: one byte for the value's shape, one for the length of the message's text, that text,
// then the text beside it as little-endian UTF-16 code units.

#include <jsc/jsc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/gtk/message_pont.h"
#include "plateforme/gtk/valeur_pont.h"

namespace {

JSCContext* contexte = nullptr;
JSCValue* fabrique = nullptr;

// The UTF-8 of well-formed UTF-16; empty when a surrogate stands without its pair.
std::optional<std::string> utf8_de(const std::vector<std::uint16_t>& unites) {
  std::string texte;
  for (std::size_t i = 0; i < unites.size(); ++i) {
    std::uint32_t c = unites[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == unites.size() || unites[i + 1] < 0xDC00 || unites[i + 1] > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (unites[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    if (c < 0x80) {
      texte.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      texte.push_back(static_cast<char>(0xC0 | (c >> 6)));
      texte.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      texte.push_back(static_cast<char>(0xE0 | (c >> 12)));
      texte.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      texte.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      texte.push_back(static_cast<char>(0xF0 | (c >> 18)));
      texte.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      texte.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      texte.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return texte;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contexte = jsc_context_new();
  // Shape 0 is the pair the bridge sends; the others are what a page's own script could post.
  fabrique = jsc_context_evaluate(contexte, R"JS((function (forme, entete, unites) {
    let texte = '';
    for (let i = 0; i < unites.length; i += 4096) texte += String.fromCharCode.apply(null, unites.subarray(i, i + 4096));
    switch (forme % 5) {
      case 0: return [entete, texte];
      case 1: return entete;
      case 2: return [entete, texte, texte];
      case 3: return [texte, entete];
      default: return [entete, unites.length];
    }
  }))JS", -1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace tavisen::plateforme::gtk;
  if (taille < 2) return 0;
  const int forme = donnees[0] % 5;
  const std::size_t longueur_entete = std::min<std::size_t>(donnees[1], taille - 2);
  const std::string entete(reinterpret_cast<const char*>(donnees + 2), longueur_entete);
  const std::uint8_t* reste = donnees + 2 + longueur_entete;
  std::vector<std::uint16_t> unites((taille - 2 - longueur_entete) / 2);
  for (std::size_t i = 0; i < unites.size(); ++i) unites[i] = static_cast<std::uint16_t>(reste[2 * i] | (reste[2 * i + 1] << 8));

  GBytes* octets = g_bytes_new(entete.data(), entete.size());
  JSCValue* valeur_entete = jsc_value_new_string_from_bytes(contexte, octets);
  g_bytes_unref(octets);
  JSCValue* tableau = jsc_value_new_typed_array(contexte, JSC_TYPED_ARRAY_UINT16, unites.size());
  gsize place = 0;
  if (!unites.empty()) std::memcpy(jsc_value_typed_array_get_data(tableau, &place), unites.data(), unites.size() * 2);
  JSCValue* valeur = jsc_value_function_call(fabrique, G_TYPE_INT, forme, JSC_TYPE_VALUE, valeur_entete, JSC_TYPE_VALUE,
                                             tableau, G_TYPE_NONE);

  auto recu = message_recu_lire(valeur);
  const auto attendu = utf8_de(unites);
  switch (forme) {
    case 0:  // the text beside the message, whole or refused
      if (recu.ok() != attendu.has_value() || (recu && recu.valeur().contenu != attendu)) __builtin_trap();
      break;
    case 1:
      if (!recu || recu.valeur().contenu) __builtin_trap();
      break;
    case 3:  // the message's own text, likewise
      if (recu.ok() != attendu.has_value() || (recu && recu.valeur().texte != *attendu)) __builtin_trap();
      break;
    default:
      if (recu) __builtin_trap();
  }
  if (recu) {
    auto message = message_pont_assembler(recu.valeur().texte, recu.valeur().contenu);
    if (message) {
      if (!message.valeur().arguments.is_object()) __builtin_trap();
      if (recu.valeur().contenu &&
          message.valeur().arguments["contenu"].get_ref<const std::string&>() != *recu.valeur().contenu) {
        __builtin_trap();
      }
    }
  }
  g_object_unref(valeur);
  g_object_unref(tableau);
  g_object_unref(valeur_entete);
  return 0;
}
