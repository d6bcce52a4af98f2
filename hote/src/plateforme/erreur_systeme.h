#pragma once
// The operating system's own words for a failure.
//
// Stands for the Windows message table (FormatMessageW on a Win32 error code, in the user's
// language). Contract: the system's message for `code` in the user's language, trailing white
// space removed, then " (os error ", the code in decimal and ")". On Linux the code is an errno
// value and the message comes from strerror_l in the user's locale; on Windows it is the value
// GetLastError() gave. A code the system has no message for still yields the parenthesis.

#include <string>

namespace tavisen::plateforme {

std::string texte_erreur_systeme(int code);

// The same for the calling thread's last failure (errno on Linux, GetLastError() on Windows).
std::string texte_derniere_erreur_systeme();

}  // namespace tavisen::plateforme
