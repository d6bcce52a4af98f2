#include "plateforme/scellement.h"

#include <windows.h>
#include <dpapi.h>

#include <climits>
#include <string>

#include "plateforme/windows/message_systeme.h"

namespace tavisen::plateforme {

namespace {

// DPAPI takes non-const pointers but reads its inputs only. An empty input still gets a valid
// pointer, so that no version's handling of a null one matters.
DATA_BLOB blob_entree(std::span<const std::uint8_t> octets) {
  static std::uint8_t vide = 0;
  return DATA_BLOB{static_cast<DWORD>(octets.size()),
                   const_cast<BYTE*>(octets.empty() ? &vide : octets.data())};
}

DATA_BLOB blob_entropie(std::string_view entropie) {
  return blob_entree({reinterpret_cast<const std::uint8_t*>(entropie.data()), entropie.size()});
}

// Copies the system's output into our own memory and releases the system's buffer; `secret`
// overwrites it first, for the unsealed bytes.
std::vector<std::uint8_t> prendre_sortie(DATA_BLOB& sortie, bool secret) {
  std::vector<std::uint8_t> copie(sortie.pbData, sortie.pbData + sortie.cbData);
  if (secret) SecureZeroMemory(sortie.pbData, sortie.cbData);
  LocalFree(sortie.pbData);
  sortie.pbData = nullptr;
  return copie;
}

}  // namespace

Resultat<std::vector<std::uint8_t>> sceller(std::span<const std::uint8_t> octets,
                                            std::string_view entropie) {
  if (octets.size() > UINT32_MAX || entropie.size() > UINT32_MAX) {
    return echec(windows::texte_echec_scellement(ERROR_INVALID_PARAMETER));
  }
  DATA_BLOB entree = blob_entree(octets);
  DATA_BLOB sel = blob_entropie(entropie);
  DATA_BLOB sortie{};
  if (!CryptProtectData(&entree, nullptr, &sel, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &sortie)) {
    return echec(windows::texte_echec_scellement(GetLastError()));
  }
  return prendre_sortie(sortie, false);
}

Resultat<std::vector<std::uint8_t>> desceller(std::span<const std::uint8_t> blob,
                                              std::string_view entropie) {
  // Whatever the system's reason, the blob is not one this account opens: no text to show.
  if (blob.size() > UINT32_MAX || entropie.size() > UINT32_MAX) return echec(std::string());
  DATA_BLOB entree = blob_entree(blob);
  DATA_BLOB sel = blob_entropie(entropie);
  DATA_BLOB sortie{};
  if (!CryptUnprotectData(&entree, nullptr, &sel, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &sortie)) {
    return echec(std::string());
  }
  return prendre_sortie(sortie, true);
}

void effacer_memoire(std::span<std::uint8_t> memoire) {
  if (!memoire.empty()) SecureZeroMemory(memoire.data(), memoire.size());
}

}  // namespace tavisen::plateforme
