#pragma once
// The notification-area icon `principal`, its menu, and what the host does when they are used.

#include <string_view>

#include "commun/resultat.h"
#include "plateforme/coquille.h"

namespace tavisen {

// The setup step: builds the menu and the icon, turns the window's close request into hiding,
// and the system's request to end into the menu's "Quitter". Runs once, on the main thread;
// the first failure ends it.
Resultat<Rien> application_preparer(plateforme::Coquille& coquille);

// The menu's handler; an id that is not one of the menu's does nothing.
void sur_choix_menu(plateforme::Coquille& coquille, std::string_view id);

// The icon's handler: only the release of a single left click counts, and it toggles `main`.
void sur_clic_icone(plateforme::Coquille& coquille, const plateforme::EvenementIcone& evenement);

// A new icon description with the shell's defaults and the id `principal`.
plateforme::DescriptionIcone icone_creer();

void infobulle_definir(plateforme::DescriptionIcone& description);

}  // namespace tavisen
