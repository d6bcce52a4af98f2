#pragma once
// Sealing bytes to the current user of the current machine.
//
// Stands for DPAPI: CryptProtectData / CryptUnprotectData in the current user's scope (the
// local-machine flag not set), no description, `entropie` as the optional entropy,
// CRYPTPROTECT_UI_FORBIDDEN only, the system's output copied and released with LocalFree.
// Contract: sceller() never prompts; its blob is all the caller stores (no header of ours around
// it). desceller() gives the bytes back only for a blob sealed by the same user on the same
// machine with the same entropy; any other blob (another account or machine, another entropy, a
// changed byte, random bytes) fails. sceller()'s failure text is the one shown after
// "scellement impossible : " (Windows: the system's message, a space and the HRESULT as
// "(0x8007XXXX)"; the code alone when the system has no message). desceller()'s failure text is
// empty when the blob is not one this user's key opens (there is no key, or another account,
// machine or entropy sealed it, or a byte changed); otherwise the user's key itself cannot be
// had, and the text, shown after "données locales illisibles : ", says why (Linux only: the
// key's folder or file refused, unreadable or invalid; on Windows it is always empty). The Linux
// backend seals with AES-256-GCM under a key derived from a per-user secret kept outside the
// data folder, the machine identity and the uid. It takes that secret only from a folder and a
// file of the user's own (a folder of theirs open to group or others is closed first, and the
// folders above it are checked as the data folder's are): a link, another user's folder or file,
// or a secret others can read or write is refused in one line that names it, and nothing is read
// or written there.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "commun/resultat.h"

namespace tavisen::plateforme {

Resultat<std::vector<std::uint8_t>> sceller(std::span<const std::uint8_t> octets,
                                            std::string_view entropie);

Resultat<std::vector<std::uint8_t>> desceller(std::span<const std::uint8_t> blob,
                                              std::string_view entropie);

// Overwrites a buffer that held a secret, in a way the compiler may not drop (OPENSSL_cleanse,
// SecureZeroMemory).
void effacer_memoire(std::span<std::uint8_t> memoire);

}  // namespace tavisen::plateforme
