#pragma once
// The names the sealed store accepts and the temporary file each write goes through.

#include <string>
#include <string_view>

namespace tavisen {

// Non-empty, only A–Z, a–z, 0–9, '-' and '.', not dots only: such a name holds no separator or
// drive, so every file lies directly in the data folder. A name whose extension is "tmp" (in any
// letter case and whatever dots trail it, since Windows folds both) is refused too: it would be
// its own temporary sibling, or another file's, and a write would truncate it in place or
// clobber it. So is a Windows device name (CON, PRN, AUX, NUL, COM0–COM9, LPT0–LPT9, in any
// case, alone or before a dot), which names no file of the folder there.
bool nom_local_valide(std::string_view nom);

// The name with its extension replaced by "tmp": coffre.bin → coffre.tmp, a.b.c → a.b.tmp,
// x. → x.tmp; without an extension ".tmp" is appended: coffre → coffre.tmp, .cache → .cache.tmp.
// A leading dot does not start an extension.
std::string nom_temporaire(std::string_view nom);

}  // namespace tavisen
