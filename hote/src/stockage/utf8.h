#pragma once
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.

#include <string_view>

namespace tavisen {

bool utf8_valide(std::string_view octets);

}  // namespace tavisen
