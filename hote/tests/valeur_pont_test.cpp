// What the bridge's script posts, made by JavaScriptCore itself: every text beside the message
// crosses whole, or the message is refused; it is never cut short.

#include "plateforme/gtk/valeur_pont.h"

#include <gtest/gtest.h>

#include <string>

#include "plateforme/gtk/message_pont.h"
#include "plateforme/gtk/objet_g.h"

namespace tavisen::plateforme::gtk {
namespace {

constexpr const char* entete = R"(JSON.stringify({cmd: 'local_ecrire', args: {nom: 'a.bin'}}))";

class ValeurPont : public ::testing::Test {
 protected:
  Possede<JSCContext> contexte{jsc_context_new()};

  Resultat<MessageRecu> lire(const std::string& script) {
    Possede<JSCValue> valeur(jsc_context_evaluate(contexte.get(), script.c_str(), -1));
    return message_recu_lire(valeur.get());
  }
  // The pair as the bridge sends it, with `contenu` given as script.
  Resultat<MessageRecu> paire(const std::string& contenu) {
    return lire("[" + std::string(entete) + ", " + contenu + "]");
  }
};

TEST_F(ValeurPont, UnTexteBienFormeTraverseEntier) {
  const std::pair<const char*, std::string> cas[] = {
      {"''", ""},
      {"'é'", "é"},
      {"'ab\\u{1F510}cd'", "ab🔐cd"},
      {"'a\\u0000b'", std::string("a\0b", 3)},
      {"'x'.repeat(1 << 20) + '\\u{1F600}'", std::string(1 << 20, 'x') + "😀"},
  };
  for (const auto& [script, attendu] : cas) {
    auto recu = paire(script);
    ASSERT_TRUE(recu) << script << " : " << recu.erreur();
    EXPECT_EQ(recu.valeur().contenu, attendu) << script;
    auto message = message_pont_assembler(recu.valeur().texte, recu.valeur().contenu);
    ASSERT_TRUE(message) << script;
    EXPECT_EQ(message.valeur().commande, "local_ecrire");
    EXPECT_EQ(message.valeur().arguments["contenu"].get_ref<const std::string&>(), attendu) << script;
  }
  auto seul = lire(entete);
  ASSERT_TRUE(seul);
  EXPECT_FALSE(seul.valeur().contenu);
}

// JavaScriptCore's conversion stops at a lone surrogate: the write once sealed "ab" for
// "ab\uD800cd" and answered success.
TEST_F(ValeurPont, UnTexteAvecUneDemiPaireIsoleeEstRefuse) {
  for (const char* script : {"'ab\\uD800cd'", "'\\uD800'", "'\\uDC00x'", "'x\\uD83D'", "'\\uDE00\\uD83D'",
                             "'🔐'.repeat(1000) + '\\uDBFF'"}) {
    auto recu = paire(script);
    ASSERT_FALSE(recu) << script;
    EXPECT_EQ(recu.erreur(), "contenu invalide : le texte contient une demi-paire UTF-16 isolée") << script;
  }
}

TEST_F(ValeurPont, UneAutreFormeEstRefusee) {
  for (const std::string& script :
       {std::string("42"), std::string("[]"), std::string("['x']"), "[" + std::string(entete) + ", 42]",
        "[" + std::string(entete) + ", 'a', 'b']", std::string("[42, 'contenu']"), std::string("({})"),
        // Cut at the lone surrogate, the message's text would be whole JSON again.
        std::string("'{\"cmd\":\"version_application\"}\\uD800'"),
        std::string("['{\"cmd\":\"local_ecrire\"}\\uDC00', 'a']")}) {
    auto recu = lire(script);
    ASSERT_FALSE(recu) << script;
    EXPECT_EQ(recu.erreur(), "message du pont invalide") << script;
  }
  // Sent apart and within the record at once.
  EXPECT_FALSE(message_pont_assembler(R"({"cmd":"local_ecrire","args":{"contenu":"a"}})", std::string("b")));
}

}  // namespace
}  // namespace tavisen::plateforme::gtk
