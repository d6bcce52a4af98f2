#include "stockage/nom_local.h"

#include <algorithm>

namespace tavisen {

namespace {

bool caractere_permis(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

// Position of the dot that starts the extension, or npos.
std::size_t debut_extension(std::string_view nom) {
  const std::size_t point = nom.rfind('.');
  if (point == std::string_view::npos || point == 0) return std::string_view::npos;
  return point;
}

bool egal_sans_casse(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto bas = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return bas(x) == bas(y);
  });
}

// Windows opens a device instead of a file for these names in any folder, with or without an
// extension ("nul.bin" is NUL on many versions): such a name leaves the data folder, and a read
// of a serial port can wait for ever.
bool nom_de_peripherique(std::string_view nom) {
  const std::string_view base = nom.substr(0, nom.find('.'));
  for (std::string_view reserve : {"CON", "PRN", "AUX", "NUL"}) {
    if (egal_sans_casse(base, reserve)) return true;
  }
  return base.size() == 4 &&
         (egal_sans_casse(base.substr(0, 3), "COM") || egal_sans_casse(base.substr(0, 3), "LPT")) &&
         base[3] >= '0' && base[3] <= '9';
}

}  // namespace

bool nom_local_valide(std::string_view nom) {
  if (nom.empty()) return false;
  if (!std::all_of(nom.begin(), nom.end(), caractere_permis)) return false;
  if (std::all_of(nom.begin(), nom.end(), [](char c) { return c == '.'; })) return false;
  if (nom_de_peripherique(nom)) return false;
  // Windows drops trailing dots from a name as it folds case: "a.tmp." is the file a.tmp.
  std::string_view replie = nom;
  while (replie.back() == '.') replie.remove_suffix(1);
  const std::size_t point = debut_extension(replie);
  if (point != std::string_view::npos && egal_sans_casse(replie.substr(point + 1), "tmp"))
    return false;
  return true;
}

std::string nom_temporaire(std::string_view nom) {
  const std::size_t point = debut_extension(nom);
  if (point == std::string_view::npos) return std::string(nom) + ".tmp";
  return std::string(nom.substr(0, point + 1)) + "tmp";
}

}  // namespace tavisen
