#pragma once
// The application's fixed configuration beyond its identity: the window `main`, the origin
// that serves the embedded page, the default window icon and the two addresses chosen when
// the program is built. Constant for the life of the process; nothing writes it back.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "configuration/identite.h"

namespace tavisen::configuration {

struct DefinitionFenetre {
  std::string_view libelle;
  std::string_view titre;
  // Logical pixels: at a scale factor of 1.5, 1180 × 760 covers 1770 × 1140 physical ones.
  int largeur;
  int hauteur;
  int largeur_minimale;
  int hauteur_minimale;
  bool centree;
  // Created hidden: the page shows it at the end of its boot, so no empty window is ever seen.
  bool visible;
  // No system frame: the page draws its own title bar.
  bool decorations;
  bool redimensionnable;
  // File drops are not in it: the shell takes none, they go to the page, which handles none.
  std::string_view adresse;
};

// The page is served by the host under its own scheme, which the shell marks secure (Web
// Crypto needs a secure context) and CORS-enabled.
inline constexpr std::string_view schema_embarque = "tavisen";
inline constexpr std::string_view hote_embarque = "localhost";
inline constexpr std::string_view origine_embarquee = "tavisen://localhost";
inline constexpr std::string_view adresse_depart = "tavisen://localhost/index.html";

inline constexpr DefinitionFenetre fenetre_principale_definition{
    .libelle = identite::libelle_fenetre,
    .titre = identite::nom_produit,
    .largeur = 1180,
    .hauteur = 760,
    .largeur_minimale = 940,
    .hauteur_minimale = 600,
    .centree = true,
    .visible = false,
    .decorations = false,
    .redimensionnable = true,
    .adresse = adresse_depart,
};

// The window's and the notification area's icon: 16 × 16 pixels, RGBA, 8 bits a channel, rows
// top to bottom, not premultiplied. The same drawing as the packaging icons at 16 pixels.
inline constexpr int icone_defaut_cote = 16;
std::span<const std::uint8_t> icone_defaut_rgba();

// The default server address, as the build gave it: the page's default setting, the policy's
// connect-src and the HTTP scope all come from it.
std::string_view serveur_defaut();
// The breached-password range service.
std::string_view service_fuites();

// "scheme://host[:port]" of the two addresses above (the build refuses addresses without one).
const std::string& origine_serveur();
const std::string& origine_service_fuites();

}  // namespace tavisen::configuration
