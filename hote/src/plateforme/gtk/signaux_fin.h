#pragma once
// The signals by which the system asks the program to end: SIGTERM (the session ending, a
// service manager), SIGINT (Ctrl+C in the terminal that started it) and SIGHUP (that terminal
// closed). Their handler only wakes the main loop (GLib's, which is async-signal-safe); the
// action runs there each time one arrives (two close together may run it once), for as long
// as the object lives.

#include <functional>
#include <vector>

#include <glib.h>

namespace tavisen::plateforme::gtk {

class SignauxFin {
 public:
  explicit SignauxFin(std::function<void()> action);
  ~SignauxFin();
  SignauxFin(const SignauxFin&) = delete;
  SignauxFin& operator=(const SignauxFin&) = delete;

 private:
  std::function<void()> action_;
  std::vector<guint> sources_;
};

}  // namespace tavisen::plateforme::gtk
