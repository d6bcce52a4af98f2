#pragma once
// Opening an address in the user's default web browser.

#include <string_view>

#include "commun/resultat.h"

namespace tavisen::plateforme::gtk {

// Only an absolute https address that reads one way only: the update file that names it comes
// from the network, and any other scheme would hand the desktop a file, a program or a handler
// of the sender's choosing.
bool adresse_ouvrable(std::string_view adresse);

// Hands the address, as one argument and through no shell, to the desktop's opener.
Resultat<Rien> adresse_ouvrir(std::string_view adresse);

}  // namespace tavisen::plateforme::gtk
