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

}  // namespace
}  // namespace tavisen
