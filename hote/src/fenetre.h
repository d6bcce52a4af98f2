#pragma once
// The host's operations on its one window, `main`, and the handling of a second launch.

#include <string>
#include <string_view>
#include <vector>

#include "plateforme/coquille.h"

namespace tavisen {

// The window `main`, or nullptr when it does not exist. Never fails.
plateforme::Fenetre* fenetre_principale(plateforme::Coquille& coquille);

// Show, restore from minimised, give the focus: each asked even when the one before failed,
// every failure ignored. Nothing happens when the window does not exist, nor once the end of
// the program has been announced.
void fenetre_principale_afficher(plateforme::Coquille& coquille);

// Sent to the page whenever the host hides the window on its own (a close request, a click
// on the notification-area icon), so that the page can lock as its own close button does.
inline constexpr std::string_view evenement_fenetre_masquee = "tavisen://fenetre-masquee";

// Hides `main` and tells the page; nothing happens when the window does not exist.
void fenetre_principale_masquer(plateforme::Coquille& coquille);

using EvenementFenetre = plateforme::EvenementFenetre;

// A close request hides the window instead, and tells the page: the page, its state and its
// memory stay intact.
// Returns true when the close must be prevented.
bool sur_evenement_fenetre(plateforme::Coquille& coquille, EvenementFenetre evenement);

// A second launch only shows the running window; its arguments and folder have no meaning.
void sur_seconde_instance(plateforme::Coquille& coquille, const std::vector<std::string>& arguments,
                          const std::string& dossier_courant);

}  // namespace tavisen
