/*
 * Turns a page's key combination into the native accelerator text. It splits on '+', maps every
 * part but the last through the modifier table and the last through the key table, all
 * case-insensitively through minuscules. Any unmapped part makes the whole result empty.
 */
#include "plateforme/gtk/raccourci.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace tavisen::plateforme::gtk {

namespace {

// The cast to unsigned char keeps tolower defined for bytes above 0x7F, which a plain char could
// pass as negative.
std::string minuscules(std::string_view texte) {
  std::string resultat(texte);
  std::transform(resultat.begin(), resultat.end(), resultat.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return resultat;
}

// "Command" is the Mac's key; on this desktop the "or Control" half is the one that exists.
std::optional<std::string_view> modificateur(std::string_view nom) {
  // Several page aliases share one native name, so "Ctrl+CmdOrCtrl" yields `<Control>` twice,
  // which the duplicate check in raccourci_traduire rejects.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> table{{
      {"commandorcontrol", "<Control>"}, {"cmdorctrl", "<Control>"}, {"commandorctrl", "<Control>"},
      {"cmdorcontrol", "<Control>"},     {"control", "<Control>"},   {"ctrl", "<Control>"},
      {"shift", "<Shift>"},              {"alt", "<Alt>"},           {"option", "<Alt>"},
      {"super", "<Super>"},              {"meta", "<Super>"},        {"command", "<Super>"},
      {"cmd", "<Super>"},                {"win", "<Super>"},
  }};
  const std::string cle = minuscules(nom);
  for (const auto& [nom_page, nom_natif] : table) {
    if (cle == nom_page) return nom_natif;
  }
  return std::nullopt;
}

std::optional<std::string> touche(std::string_view nom) {
  if (nom.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(nom[0]);
    // A single letter or digit is the key itself, lowercased: "L" gives "l".
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    static constexpr std::array<std::pair<char, std::string_view>, 11> signes{{
        {'-', "minus"}, {'=', "equal"}, {',', "comma"}, {'.', "period"}, {'/', "slash"},
        {';', "semicolon"}, {'\'', "apostrophe"}, {'[', "bracketleft"}, {']', "bracketright"},
        {'\\', "backslash"}, {'`', "grave"},
    }};
    for (const auto& [signe, natif] : signes) {
      if (nom[0] == signe) return std::string(natif);
    }
    return std::nullopt;
  }
  const std::string cle = minuscules(nom);
  // Function keys are "f" followed by one or two digits, so stoi sees at most two digits. A
  // leading zero ("f0", "f07") and numbers above 24 are refused, while "F12" gives "F12".
  if (cle.size() >= 2 && cle.size() <= 3 && cle[0] == 'f' &&
      std::all_of(cle.begin() + 1, cle.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int numero = std::stoi(cle.substr(1));
    if (numero >= 1 && numero <= 24 && cle[1] != '0') return "F" + std::to_string(numero);
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 23> noms{{
      {"space", "space"},       {"enter", "Return"},      {"return", "Return"},
      {"tab", "Tab"},           {"escape", "Escape"},     {"esc", "Escape"},
      {"backspace", "BackSpace"}, {"delete", "Delete"},   {"del", "Delete"},
      {"insert", "Insert"},     {"home", "Home"},         {"end", "End"},
      {"pageup", "Page_Up"},    {"pagedown", "Page_Down"}, {"up", "Up"},
      {"down", "Down"},         {"left", "Left"},         {"right", "Right"},
      {"arrowup", "Up"},        {"arrowdown", "Down"},    {"arrowleft", "Left"},
      {"arrowright", "Right"},  {"plus", "plus"},
  }};
  // "plus" is the only way to name the '+' key, since '+' is the separator: "Ctrl++" splits into
  // "Ctrl", "", "" and fails on the empty modifier.
  for (const auto& [nom_page, natif] : noms) {
    if (cle == nom_page) return std::string(natif);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> raccourci_traduire(std::string_view combinaison) {
  std::vector<std::string_view> parties;
  std::size_t debut = 0;
  // Each '+' closes one part, and the last part runs to the end, so the vector never ends empty
  // and back() below is always valid. An empty text gives one empty part, which touche refuses.
  while (true) {
    const std::size_t plus = combinaison.find('+', debut);
    parties.push_back(combinaison.substr(debut, plus == std::string_view::npos ? std::string_view::npos
                                                                               : plus - debut));
    if (plus == std::string_view::npos) break;
    debut = plus + 1;
  }
  std::string natif;
  std::vector<std::string_view> vus;
  // Every part but the last must be a modifier, so "A+B" fails at "A" and a lone "Shift" fails in
  // touche.
  for (std::size_t i = 0; i + 1 < parties.size(); ++i) {
    const auto mod = modificateur(parties[i]);
    // Repeats are compared by native name, so "Ctrl+Control+X" is refused as well as
    // "Ctrl+Ctrl+X".
    if (!mod || std::find(vus.begin(), vus.end(), *mod) != vus.end()) return std::nullopt;
    vus.push_back(*mod);
    natif.append(*mod);
  }
  const auto cle = touche(parties.back());
  if (!cle) return std::nullopt;
  // Modifiers keep their written order: "Shift+Ctrl+K" gives "<Shift><Control>k".
  return natif + *cle;
}

}  // namespace tavisen::plateforme::gtk
