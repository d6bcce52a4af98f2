#include "plateforme/gtk/valeur_pont.h"

#include <string_view>
#include <utility>

#include "plateforme/gtk/objet_g.h"

namespace tavisen::plateforme::gtk {

namespace {

using Valeur = Possede<JSCValue>;

// UTF-16 code units of well-formed UTF-8 (what JavaScriptCore's conversion gives): one for each
// character, two for those beyond the basic plane.
std::size_t longueur_utf16(std::string_view utf8) {
  std::size_t unites = 0;
  for (const char c : utf8) {
    const auto octet = static_cast<unsigned char>(c);
    if ((octet & 0xC0) != 0x80) unites += octet >= 0xF0 ? 2 : 1;
  }
  return unites;
}

// The whole text in UTF-8, NUL characters included. JavaScriptCore's conversion stops without
// a word at a surrogate without its pair, so the text is taken only if the UTF-8 it gave holds
// as many UTF-16 units as the string: a text cut short is refused, never sealed as it came.
std::optional<std::string> texte_entier(JSCValue* valeur) {
  Valeur longueur(jsc_value_object_get_property(valeur, "length"));
  GBytes* octets = jsc_value_to_string_as_bytes(valeur);
  gsize taille = 0;
  const auto* donnees = static_cast<const char*>(octets ? g_bytes_get_data(octets, &taille) : nullptr);
  std::string texte(donnees ? donnees : "", taille);
  if (octets) g_bytes_unref(octets);
  const double attendue = jsc_value_is_number(longueur.get()) ? jsc_value_to_double(longueur.get()) : -1;
  if (attendue < 0 || static_cast<double>(longueur_utf16(texte)) != attendue) return std::nullopt;
  return texte;
}

}  // namespace

Resultat<MessageRecu> message_recu_lire(JSCValue* valeur) {
  const auto invalide = [] { return echec("message du pont invalide"); };
  MessageRecu recu;
  Valeur entete(nullptr);
  JSCValue* message = valeur;
  if (jsc_value_is_array(valeur)) {
    Valeur longueur(jsc_value_object_get_property(valeur, "length"));
    if (jsc_value_to_int32(longueur.get()) != 2) return invalide();
    entete.reset(jsc_value_object_get_property_at_index(valeur, 0));
    Valeur second(jsc_value_object_get_property_at_index(valeur, 1));
    if (!jsc_value_is_string(second.get())) return invalide();
    recu.contenu = texte_entier(second.get());
    if (!recu.contenu) return echec("contenu invalide : le texte contient une demi-paire UTF-16 isolée");
    message = entete.get();
  }
  if (!jsc_value_is_string(message)) return invalide();
  auto texte = texte_entier(message);
  if (!texte) return invalide();
  recu.texte = std::move(*texte);
  return recu;
}

}  // namespace tavisen::plateforme::gtk
