#pragma once
// The 16-pixel drawing of the application icon, generated when the program is built by the
// same drawing code that made the packaging icons (hote/outils/).

#include <cstdint>
#include <span>

namespace tavisen::configuration::genere {

// 16 × 16 × 4 bytes.
std::span<const std::uint8_t> icone_defaut_pixels();

}  // namespace tavisen::configuration::genere
