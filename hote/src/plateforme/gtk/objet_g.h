#pragma once
// Ownership of GObject references.

#include <glib-object.h>

#include <memory>

namespace tavisen::plateforme::gtk {

struct LibererObjet {
  void operator()(gpointer objet) const {
    if (objet != nullptr) g_object_unref(objet);
  }
};

// Holds one reference; taken over from a constructor that gives one ("transfer full").
template <typename T>
using Possede = std::unique_ptr<T, LibererObjet>;

}  // namespace tavisen::plateforme::gtk
