#include "plateforme/gtk/signaux_fin.h"

#include <glib-unix.h>

#include <csignal>
#include <utility>

namespace tavisen::plateforme::gtk {

namespace {

bool ignore_au_depart(int signal) {
  struct sigaction actuelle {};
  return sigaction(signal, nullptr, &actuelle) == 0 && !(actuelle.sa_flags & SA_SIGINFO) &&
         actuelle.sa_handler == SIG_IGN;
}

}  // namespace

SignauxFin::SignauxFin(std::function<void()> action) : action_(std::move(action)) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // Whoever started the program deaf to one (nohup, a script's job in the background) meant
    // it to outlive that signal.
    if (ignore_au_depart(signal)) continue;
    sources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer donnees) -> gboolean {
          auto& action = *static_cast<std::function<void()>*>(donnees);
          if (action) action();
          return G_SOURCE_CONTINUE;
        },
        &action_));
  }
}

SignauxFin::~SignauxFin() {
  for (const guint source : sources_) g_source_remove(source);
}

}  // namespace tavisen::plateforme::gtk
