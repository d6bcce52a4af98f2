#include "plateforme/gtk/signaux_fin.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace tavisen::plateforme::gtk {
namespace {

// Turns the default loop until the action has run `attendu` times; false if it never does.
// The bound only keeps a fault from hanging the run: a signal raised here is handled before
// raise() returns, and its wake-up is already on its way to the loop.
bool attendre_actions(const int& faites, int attendu) {
  bool expire = false;
  const guint garde = g_timeout_add_seconds(30, [](gpointer donnees) -> gboolean {
    *static_cast<bool*>(donnees) = true;
    return G_SOURCE_REMOVE;
  }, &expire);
  while (faites < attendu && !expire) g_main_context_iteration(nullptr, TRUE);
  if (!expire) g_source_remove(garde);
  return faites >= attendu;
}

bool ignore(int signal) {
  struct sigaction actuelle {};
  return sigaction(signal, nullptr, &actuelle) == 0 && actuelle.sa_handler == SIG_IGN;
}

TEST(SignauxFin, ChaqueSignalDeFinReveilleLaBoucleEtYLanceLAction) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // Whatever the test runner was started with: a shell's job in the background ignores SIGINT.
    std::signal(signal, SIG_DFL);
    int faites = 0;
    {
      SignauxFin signaux([&faites] { ++faites; });
      ASSERT_EQ(raise(signal), 0);
      EXPECT_TRUE(attendre_actions(faites, 1)) << strsignal(signal);
      // Not once for the life of the object: the host decides what a second one means.
      ASSERT_EQ(raise(signal), 0);
      EXPECT_TRUE(attendre_actions(faites, 2)) << strsignal(signal);
    }
    while (g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_EQ(faites, 2) << strsignal(signal);
  }
}

// nohup, or a script's job in the background: whoever started the program meant it to outlive
// that signal.
TEST(SignauxFin, UnSignalIgnoreAuDepartLeReste) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    std::signal(signal, SIG_IGN);
    {
      SignauxFin signaux([] { ADD_FAILURE() << "action lancée pour un signal ignoré"; });
      EXPECT_TRUE(ignore(signal)) << strsignal(signal);
      ASSERT_EQ(raise(signal), 0);
      while (g_main_context_iteration(nullptr, FALSE)) {}
    }
    std::signal(signal, SIG_DFL);
  }
}

}  // namespace
}  // namespace tavisen::plateforme::gtk
