/*
 * Tests that message_pont_lire turns a bridge message's text into a command string and an
 * arguments object, and refuses every other shape with one fixed error text. The cases cover
 * accepted messages with and without arguments, nesting up to profondeur_max_message_pont, missing
 * or mistyped fields, nesting one level past the cap, and very deep or very wide inputs that must
 * be refused, or read whole, without bringing the host down.
 */
#include "plateforme/gtk/message_pont.h"

#include <gtest/gtest.h>

#include <string>

namespace tavisen::plateforme::gtk {
namespace {

// Wraps interieur in profondeur opening and closing brackets; for example imbrique(2, "x") gives
// "[[x]]", so each call adds profondeur array levels to the message's depth.
std::string imbrique(int profondeur, const std::string& interieur = "") {
  return std::string(static_cast<std::size_t>(profondeur), '[') + interieur +
         std::string(static_cast<std::size_t>(profondeur), ']');
}

TEST(MessagePont, LaCommandeEtSesArgumentsSontLus) {
  auto lu = message_pont_lire(R"({"cmd":"local_ecrire","args":{"nom":"a.bin","contenu":"é"},"autre":1})");
  ASSERT_TRUE(lu) << lu.erreur();
  EXPECT_EQ(lu.valeur().commande, "local_ecrire");
  EXPECT_EQ(lu.valeur().arguments, nlohmann::json({{"nom", "a.bin"}, {"contenu", "é"}}));

  auto sans_arguments = message_pont_lire(R"({"cmd":"version_application"})");
  ASSERT_TRUE(sans_arguments);
  // A missing "args" comes back as an empty object, not as null.
  EXPECT_EQ(sans_arguments.valeur().arguments, nlohmann::json::object());

  // The page's deepest record, and nesting up to the cap, still pass.
  const int permis = profondeur_max_message_pont - 2;
  EXPECT_TRUE(message_pont_lire(R"({"cmd":"plugin:notification|notify","args":{"options":{"title":"t"}}})"));
  // The outer object and the "args" object are two levels, so cap - 2 arrays under key "a" bring
  // the message exactly to the cap.
  EXPECT_TRUE(message_pont_lire(R"({"cmd":"x","args":{"a":)" + imbrique(permis) + "}}"));
}

TEST(MessagePont, TouteAutreFormeEstRefuseeSansRienLaisserPasser) {
  // The last two cases each reach one level past the cap: cap - 1 arrays under "args", or cap
  // arrays beside "args" under the outer object alone, so depth is counted over the whole message
  // and not only its arguments.
  const std::string cas[] = {
      "",
      "pas du json",
      R"({"cmd":"x")",
      "[]",
      R"("cmd")",
      R"({"args":{}})",
      R"({"cmd":42,"args":{}})",
      R"({"cmd":null})",
      R"({"cmd":"x","args":[]})",
      R"({"cmd":"x","args":"nom"})",
      R"({"cmd":"x","args":null})",
      // One level past the cap, in the arguments and beside them.
      R"({"cmd":"x","args":{"a":)" + imbrique(profondeur_max_message_pont - 1) + "}}",
      R"({"cmd":"x","args":{},"z":)" + imbrique(profondeur_max_message_pont) + "}",
  };
  for (const std::string& texte : cas) {
    auto lu = message_pont_lire(texte);
    // Only the first 80 characters are printed, since some cases are a million bytes long.
    ASSERT_FALSE(lu) << texte.substr(0, 80);
    EXPECT_EQ(lu.erreur(), "message du pont invalide") << texte.substr(0, 80);
  }
}

// A million brackets once ended the process: the value was copied by recursion.
TEST(MessagePont, UnMessageTresProfondOuTresLargeNeFaitPasTomberLHote) {
  const int million = 1'000'000;
  // A million brackets closed inside "args", nested under a key, or never closed: each must come
  // back as the usual error.
  for (const std::string& texte : {R"({"cmd":"version_application","args":)" + imbrique(million) + "}",
                                   R"({"cmd":"version_application","args":{"a":)" + imbrique(million) + "}}",
                                   R"({"cmd":"version_application","args":)" + std::string(million, '[')}) {
    auto lu = message_pont_lire(texte);
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.erreur(), "message du pont invalide");
  }
  // A 32 MiB string (32 << 20 bytes) and a list of 1,000,001 numbers are wide but shallow, so they
  // stay under the depth cap and must be read whole.
  std::string large = R"({"cmd":"local_ecrire","args":{"nom":"a.bin","contenu":")" + std::string(32 << 20, 'x') +
                      R"(","liste":[)";
  for (int i = 0; i < million; ++i) large += "0,";
  large += "0]}}";
  auto lu = message_pont_lire(large);
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu.valeur().arguments["contenu"].get_ref<const std::string&>().size(), std::size_t{32} << 20);
}

}  // namespace
}  // namespace tavisen::plateforme::gtk
