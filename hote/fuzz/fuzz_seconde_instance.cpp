// The bytes a second launch sends to the first: decoded, they must encode back to themselves.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plateforme/gtk/instance_unique.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace tavisen::plateforme::gtk;
  const std::string_view octets(reinterpret_cast<const char*>(donnees), taille);
  const auto message = message_decoder(octets);
  if (message && message_encoder(*message) != octets) __builtin_trap();
  return 0;
}
