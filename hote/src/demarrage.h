#pragma once
// The program's start routine and owner of its main loop.

#include "commun/resultat.h"
#include "plateforme/application.h"

namespace tavisen {

// What the shell builds the application from: the window definition, the icon, the identity,
// the embedded origin with its files and the page's capability.
Resultat<plateforme::ContexteApplication> contexte_application();

// Assembles the application, builds its context, and runs the window event loop until the
// application is asked to exit; the process ends from inside (statuses: 0 on quitting and for a
// second launch, 101 when the context cannot be built). Never returns.
[[noreturn]] void application_lancer();

}  // namespace tavisen
