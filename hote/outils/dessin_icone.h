#pragma once
// The application icon, drawn from its description rather than kept as artwork: a white
// shield pierced by a keyhole on a violet rounded square, lighter at the top left and darker at
// the bottom right. Below 32 pixels the keyhole would be a smudge and is left out.

#include <cstdint>
#include <vector>

namespace tavisen::outils {

// cote × cote pixels, RGBA, 8 bits a channel, not premultiplied, rows top to bottom.
std::vector<std::uint8_t> icone_dessiner(int cote);

}  // namespace tavisen::outils
