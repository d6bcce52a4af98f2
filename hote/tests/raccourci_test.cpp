/*
 * Checks that raccourci_traduire turns a shortcut written in the page's form into a GTK
 * accelerator string. Modifier aliases become <Control>, <Shift>, <Alt> or <Super>, key names
 * become GTK names, and letters become lowercase. Anything malformed, any repeated modifier, any
 * unknown key and any text already in GTK form gives nullopt.
 */
#include "plateforme/gtk/raccourci.h"

#include <gtest/gtest.h>

namespace tavisen::plateforme::gtk {
namespace {

TEST(Raccourci, LesCombinaisonsDeLaPagePrennentLaFormeDuBureau) {
  const std::pair<const char*, const char*> cas[] = {
      {"CommandOrControl+Shift+L", "<Control><Shift>l"},
      {"CmdOrCtrl+Alt+K", "<Control><Alt>k"},
      {"ctrl+shift+l", "<Control><Shift>l"},
      {"Super+Space", "<Super>space"},
      {"Alt+F4", "<Alt>F4"},
      {"Control+F12", "<Control>F12"},
      {"Shift+PageDown", "<Shift>Page_Down"},
      {"Control+ArrowUp", "<Control>Up"},
      {"Ctrl+Plus", "<Control>plus"},
      {"Ctrl+-", "<Control>minus"},
      {"Ctrl+1", "<Control>1"},
      {"F9", "F9"},
  };
  for (const auto& [page, natif] : cas) {
    EXPECT_EQ(raccourci_traduire(page), std::optional<std::string>(natif)) << page;
  }
}

TEST(Raccourci, CeQuiNEstPasUneCombinaisonEstRefuse) {
  // Also refused: spaces around the plus, a trailing newline, function keys outside F1 to F24, a
  // leading zero, a non-ASCII key.
  for (const char* texte : {"", "Ctrl+", "+L", "Ctrl+Shift", "Ctrl+Ctrl+L", "CmdOrCtrl+Control+L", "Hyper+L",
                            "Ctrl+Touche", "Ctrl+L+K", "Ctrl + L", "Ctrl+F0", "Ctrl+F25", "Ctrl+F013", "Ctrl+é",
                            "<Control>l", "Ctrl+L\n"}) {
    EXPECT_EQ(raccourci_traduire(texte), std::nullopt) << '"' << texte << '"';
  }
}

}  // namespace
}  // namespace tavisen::plateforme::gtk
