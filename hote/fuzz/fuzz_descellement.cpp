// A sealed file as the store reads it: arbitrary bytes unsealed, then checked as UTF-8. The
// first byte set apart seals the rest and unseals it back, which must give the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <span>
#include <string_view>

#include "environnement_fuzz.h"
#include "plateforme/scellement.h"
#include "stockage/stockage_local.h"
#include "stockage/utf8.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavisen::fuzz::isoler();
  // Sealing once makes the per-user secret: without it unsealing stops before the blob is read.
  const std::uint8_t octet = 0;
  if (!tavisen::plateforme::sceller(std::span(&octet, 1), tavisen::entropie_scellement)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace tavisen;
  if (taille == 0) return 0;
  const std::span<const std::uint8_t> reste(donnees + 1, taille - 1);
  if (donnees[0] == 0xA5) {
    auto blob = plateforme::sceller(reste, entropie_scellement);
    if (!blob) __builtin_trap();
    auto ouvert = plateforme::desceller(blob.valeur(), entropie_scellement);
    if (!ouvert || !std::equal(ouvert.valeur().begin(), ouvert.valeur().end(), reste.begin(), reste.end())) {
      __builtin_trap();
    }
    return 0;
  }
  auto ouvert = plateforme::desceller(std::span<const std::uint8_t>(donnees, taille), entropie_scellement);
  if (ouvert) {
    const auto& octets = ouvert.valeur();
    (void)utf8_valide(std::string_view(reinterpret_cast<const char*>(octets.data()), octets.size()));
  }
  return 0;
}
