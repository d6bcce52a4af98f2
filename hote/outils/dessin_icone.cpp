/*
 * Draws the icon by supersampling each pixel into a grid of points in the unit square. A point
 * outside the rounded square is dropped; otherwise it takes the diagonal gradient, or white inside
 * the shield, or the keyhole colour inside the keyhole when the size allows it. A pixel's colour
 * is the mean of its covered points and its alpha is the covered fraction, so edges soften through
 * alpha alone and colour stays unpremultiplied. The shield outline is built once per call, from
 * Bézier curves mirrored about x = 0.5.
 */
#include "dessin_icone.h"

#include <algorithm>
#include <cmath>

namespace tavisen::outils {

namespace {

struct Point {
  double x;
  double y;
};

struct Couleur {
  double r;
  double g;
  double b;
};

// All geometry is in a unit square, so every size is the same drawing.
constexpr double marge = 1.0 / 32.0;
constexpr double rayon_coin = 0.21;
constexpr Couleur violet_clair{0x8d / 255.0, 0x70 / 255.0, 0xf8 / 255.0};
constexpr Couleur violet_sombre{0x4a / 255.0, 0x2d / 255.0, 0xc2 / 255.0};
// The light theme's accent, seen through the keyhole.
constexpr Couleur violet_serrure{0x6d / 255.0, 0x4e / 255.0, 0xf0 / 255.0};
constexpr Couleur blanc{1.0, 1.0, 1.0};

bool dans_carre_arrondi(Point p) {
  const double bas = marge, haut = 1.0 - marge;
  if (p.x < bas || p.x > haut || p.y < bas || p.y > haut) return false;
  // The nearest point of the square shrunk by the corner radius: along a straight edge it is p
  // itself (distance 0), so only the corners test a real distance.
  const double cx = std::clamp(p.x, bas + rayon_coin, haut - rayon_coin);
  const double cy = std::clamp(p.y, bas + rayon_coin, haut - rayon_coin);
  return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= rayon_coin * rayon_coin;
}

// Appends the 32 points for t = 1/32 … 1 but not a, so curves that share an end point add it once;
// the caller seeds the very first point.
void bezier(std::vector<Point>& trace, Point a, Point b, Point c, Point d) {
  constexpr int pas = 32;
  for (int i = 1; i <= pas; ++i) {
    const double t = static_cast<double>(i) / pas, u = 1.0 - t;
    trace.push_back({u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
                     u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y});
  }
}

// The right half is drawn and mirrored: a raised top centre, square shoulders, straight sides
// and a curved point at the bottom.
std::vector<Point> contour_bouclier() {
  std::vector<Point> droite{{0.5, 0.165}};
  bezier(droite, {0.5, 0.165}, {0.59, 0.225}, {0.68, 0.245}, {0.775, 0.25});
  bezier(droite, {0.775, 0.25}, {0.775, 0.32}, {0.775, 0.39}, {0.775, 0.46});
  bezier(droite, {0.775, 0.46}, {0.775, 0.665}, {0.665, 0.775}, {0.5, 0.855});
  std::vector<Point> contour = droite;
  // Starting at rbegin() + 1 skips the bottom point, which lies on the axis and would otherwise
  // appear twice.
  for (auto i = droite.rbegin() + 1; i != droite.rend(); ++i) contour.push_back({1.0 - i->x, i->y});
  return contour;
}

bool dans_polygone(const std::vector<Point>& polygone, Point p) {
  bool dedans = false;
  for (std::size_t i = 0, j = polygone.size() - 1; i < polygone.size(); j = i++) {
    const Point a = polygone[i], b = polygone[j];
    // Even-odd ray casting: a point is inside when a ray to its right crosses an odd number of
    // edges. The strict > counts a shared vertex once, and a horizontal edge never passes the
    // first test, so the division never divides by zero.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) dedans = !dedans;
  }
  return dedans;
}

bool dans_serrure(Point p) {
  const Point centre{0.5, 0.45};
  constexpr double rayon = 0.077;
  if ((p.x - centre.x) * (p.x - centre.x) + (p.y - centre.y) * (p.y - centre.y) <= rayon * rayon) return true;
  // The bit slot widens downwards.
  constexpr double haut = 0.47, bas = 0.675, demi_haut = 0.03, demi_bas = 0.058;
  if (p.y < haut || p.y > bas) return false;
  // The half-width grows linearly with y: halfway down, at y = 0.5725, it is 0.044.
  const double demi = demi_haut + (demi_bas - demi_haut) * (p.y - haut) / (bas - haut);
  return std::abs(p.x - 0.5) <= demi;
}

Couleur fond(Point p) {
  // t is 0 at the square's top-left corner and 1 at its bottom-right; the centre (0.5, 0.5) gives
  // (1 − 0.0625) / 1.875 = 0.5.
  const double t = std::clamp((p.x + p.y - 2 * marge) / (2 * (1 - 2 * marge)), 0.0, 1.0);
  return {violet_clair.r + (violet_sombre.r - violet_clair.r) * t,
          violet_clair.g + (violet_sombre.g - violet_clair.g) * t,
          violet_clair.b + (violet_sombre.b - violet_clair.b) * t};
}

std::uint8_t octet(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

}  // namespace

std::vector<std::uint8_t> icone_dessiner(int cote) {
  const auto bouclier = contour_bouclier();
  const bool serrure = cote >= 32;
  // Enough samples a pixel for smooth edges at small sizes, fewer where pixels are small.
  const int echantillons = cote <= 64 ? 16 : 6;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(cote) * cote * 4);
  for (int y = 0; y < cote; ++y) {
    for (int x = 0; x < cote; ++x) {
      double r = 0, g = 0, b = 0;
      int couverts = 0;
      for (int sy = 0; sy < echantillons; ++sy) {
        for (int sx = 0; sx < echantillons; ++sx) {
          // Each point sits at the centre of its cell in the pixel's grid, scaled into the unit
          // square.
          const Point p{(x + (sx + 0.5) / echantillons) / cote, (y + (sy + 0.5) / echantillons) / cote};
          if (!dans_carre_arrondi(p)) continue;
          Couleur c = fond(p);
          if (dans_polygone(bouclier, p)) c = (serrure && dans_serrure(p)) ? violet_serrure : blanc;
          r += c.r;
          g += c.g;
          b += c.b;
          ++couverts;
        }
      }
      auto* pixel = &pixels[(static_cast<std::size_t>(y) * cote + x) * 4];
      // A pixel with no covered point keeps the zeroed colour of the fresh vector.
      if (couverts > 0) {
        pixel[0] = octet(r / couverts);
        pixel[1] = octet(g / couverts);
        pixel[2] = octet(b / couverts);
      }
      // For example, 128 covered points out of 256 give 0.5, stored as 128.
      pixel[3] = octet(static_cast<double>(couverts) / (echantillons * echantillons));
    }
  }
  return pixels;
}

}  // namespace tavisen::outils
