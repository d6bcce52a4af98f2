#pragma once
// The Windows message table, shared by the two failure texts the backend builds: the system
// failure text (erreur_systeme.h) and the sealing failure text (scellement.h).

#include <cstdint>
#include <optional>
#include <string>

namespace tavisen::plateforme::windows {

// The system's message for a Win32 error code in the user's language, trailing white space
// removed; nothing when the system has none.
std::optional<std::string> message_systeme(std::uint32_t code);

// The error as an HRESULT: 0x and eight upper-case hexadecimal digits. A Win32 code becomes
// 0x8007 and its four digits; a code that already is an HRESULT (DPAPI reports some of its own
// failures that way) is written as it is.
std::string hresult(std::uint32_t code);

// The text shown after "scellement impossible : ": the message, a space and the HRESULT in
// parentheses, or the HRESULT alone when the system has no message.
std::string texte_echec_scellement(std::uint32_t code);

}  // namespace tavisen::plateforme::windows
