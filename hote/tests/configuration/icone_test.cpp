#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "configuration/application.h"
#include "dessin_icone.h"

namespace tavisen {
namespace {

struct Pixel {
  int r, g, b, a;
};

Pixel pixel(std::span<const std::uint8_t> image, int cote, int x, int y) {
  const auto* p = &image[(static_cast<std::size_t>(y) * cote + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

bool violet(Pixel p) { return p.a == 255 && p.b > p.r + 40 && p.r > p.g; }
bool blanc(Pixel p) { return p.a == 255 && p.r > 245 && p.g > 245 && p.b > 245; }

TEST(IconeDefaut, BouclierBlancSurCarreViolet) {
  const auto image = configuration::icone_defaut_rgba();
  ASSERT_EQ(image.size(), 1024u);
  ASSERT_EQ(configuration::icone_defaut_cote, 16);
  // Rounded corners: the four corner pixels show what is behind.
  for (const auto& [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) {
    EXPECT_EQ(pixel(image, 16, x, y).a, 0) << x << "," << y;
  }
  // The shield is whole at this size: no keyhole in its middle.
  for (const auto& [x, y] : {std::pair{7, 7}, {8, 7}, {7, 8}, {8, 9}, {7, 6}}) {
    EXPECT_TRUE(blanc(pixel(image, 16, x, y))) << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{1, 8}, {14, 8}, {8, 1}, {2, 2}, {13, 13}}) {
    EXPECT_TRUE(violet(pixel(image, 16, x, y))) << x << "," << y;
  }
  // Lighter at the top left than at the bottom right.
  const auto clair = pixel(image, 16, 2, 2), sombre = pixel(image, 16, 13, 13);
  EXPECT_GT(clair.r + clair.g + clair.b, sombre.r + sombre.g + sombre.b + 60);
  // Anti-aliased: where the shield's sides cross a row, the pixels fall between white and the
  // violet beside them.
  for (const auto& [bord, dehors] : {std::pair{3, 2}, {12, 13}}) {
    const auto p = pixel(image, 16, bord, 8);
    EXPECT_EQ(p.a, 255);
    EXPECT_GT(p.r, pixel(image, 16, dehors, 8).r + 10) << bord;
    EXPECT_LT(p.r, 245) << bord;
  }
}

TEST(IconeDefaut, MemeDessinQueLesIcones) {
  const auto image = configuration::icone_defaut_rgba();
  const auto dessin = outils::icone_dessiner(16);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), dessin.begin(), dessin.end()));
}

TEST(IconeDefaut, SerrureDesTrenteDeuxPixels) {
  const auto image = outils::icone_dessiner(32);
  // The keyhole shows the accent violet #6d4ef0, set in the white shield.
  const auto trou = pixel(image, 32, 16, 14);
  EXPECT_EQ(trou.r, 0x6d);
  EXPECT_EQ(trou.g, 0x4e);
  EXPECT_EQ(trou.b, 0xf0);
  EXPECT_EQ(trou.a, 255);
  EXPECT_TRUE(blanc(pixel(image, 32, 11, 14)));
  EXPECT_TRUE(blanc(pixel(image, 32, 20, 14)));
}

std::string lire(const std::filesystem::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>()};
}

// A PNG stream as rows of RGBA without padding; empty when it is not a square RGBA image.
std::optional<std::vector<std::uint8_t>> png_lire(std::string_view png, int cote) {
  g_autoptr(GdkPixbufLoader) chargeur = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!chargeur) return std::nullopt;
  const bool lu = gdk_pixbuf_loader_write(chargeur, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  if (!gdk_pixbuf_loader_close(chargeur, nullptr) || !lu) return std::nullopt;
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(chargeur);
  if (!image || gdk_pixbuf_get_width(image) != cote || gdk_pixbuf_get_height(image) != cote ||
      !gdk_pixbuf_get_has_alpha(image) || gdk_pixbuf_get_n_channels(image) != 4) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(cote) * cote * 4);
  const guchar* source = gdk_pixbuf_read_pixels(image);
  for (int y = 0; y < cote; ++y) {
    std::memcpy(&pixels[static_cast<std::size_t>(y) * cote * 4], source + y * gdk_pixbuf_get_rowstride(image),
                static_cast<std::size_t>(cote) * 4);
  }
  return pixels;
}

std::uint32_t petit_boutiste(std::string_view octets, std::size_t position, int taille) {
  std::uint32_t valeur = 0;
  for (int i = taille - 1; i >= 0; --i) valeur = (valeur << 8) | static_cast<unsigned char>(octets[position + i]);
  return valeur;
}

// The committed packaging icons are the drawing itself, and the window's built-in icon is,
// pixel for pixel, their 16-pixel image: a drawing changed without remaking the files (or the
// other way round) shows here.
TEST(IconesPaquet, LeDessinAChaqueTaille) {
  const std::filesystem::path dossier = TAVISEN_DOSSIER_ICONES;
  for (const auto& [nom, cote] : {std::pair{"32x32.png", 32}, {"128x128.png", 128}}) {
    const auto image = png_lire(lire(dossier / nom), cote);
    ASSERT_TRUE(image) << nom;
    EXPECT_EQ(*image, outils::icone_dessiner(cote)) << nom;
  }

  const std::string ico = lire(dossier / "icon.ico");
  ASSERT_GE(ico.size(), 6u);
  ASSERT_EQ(petit_boutiste(ico, 0, 2), 0u);
  ASSERT_EQ(petit_boutiste(ico, 2, 2), 1u);
  const int cotes[] = {16, 32, 48, 256};
  ASSERT_EQ(petit_boutiste(ico, 4, 2), std::size(cotes));
  ASSERT_GE(ico.size(), 6u + 16u * std::size(cotes));
  for (std::size_t i = 0; i < std::size(cotes); ++i) {
    const std::size_t entree = 6 + 16 * i;
    const int cote = cotes[i];
    // 0 stands for 256 in the one-byte sizes.
    EXPECT_EQ(petit_boutiste(ico, entree, 1), static_cast<std::uint32_t>(cote % 256)) << cote;
    const auto taille = petit_boutiste(ico, entree + 8, 4), debut = petit_boutiste(ico, entree + 12, 4);
    ASSERT_LE(static_cast<std::size_t>(debut) + taille, ico.size()) << cote;
    const auto png = std::string_view(ico).substr(debut, taille);
    EXPECT_TRUE(png.starts_with("\x89PNG")) << cote;
    const auto image = png_lire(png, cote);
    ASSERT_TRUE(image) << cote;
    EXPECT_EQ(*image, outils::icone_dessiner(cote)) << cote;
    if (cote == 16) {
      const auto defaut = configuration::icone_defaut_rgba();
      EXPECT_TRUE(std::equal(defaut.begin(), defaut.end(), image->begin(), image->end()));
    }
  }
}

}  // namespace
}  // namespace tavisen
