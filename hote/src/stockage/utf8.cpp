#include "stockage/utf8.h"

#include <cstddef>
#include <cstdint>

namespace tavisen {

bool utf8_valide(std::string_view octets) {
  std::size_t i = 0;
  const std::size_t n = octets.size();
  while (i < n) {
    const auto c = static_cast<std::uint8_t>(octets[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t longueur;
    std::uint8_t min_suivant = 0x80, max_suivant = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      longueur = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      longueur = 3;
      if (c == 0xE0) min_suivant = 0xA0;  // overlong
      if (c == 0xED) max_suivant = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      longueur = 4;
      if (c == 0xF0) min_suivant = 0x90;  // overlong
      if (c == 0xF4) max_suivant = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (n - i < longueur) return false;
    for (std::size_t k = 1; k < longueur; ++k) {
      const auto s = static_cast<std::uint8_t>(octets[i + k]);
      const std::uint8_t bas = k == 1 ? min_suivant : 0x80;
      const std::uint8_t haut = k == 1 ? max_suivant : 0xBF;
      if (s < bas || s > haut) return false;
    }
    i += longueur;
  }
  return true;
}

}  // namespace tavisen
