#pragma once
// The application shell, as the host's own logic sees it.
//
// Stands for the Windows shell around WebView2: the application object that owns the windows,
// sends events to the page and ends the process. The host asks it to act and never keeps a
// handle from one operation to the next: a window is looked up by its label each time. Every
// window operation may fail; the answer says whether it did, and the host decides what a
// failure means (almost always: nothing). The GTK implementation lives in plateforme/gtk/, a
// fake one in the tests.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavisen::plateforme {

class Fenetre {
 public:
  virtual ~Fenetre() = default;

  virtual bool afficher() = 0;
  virtual bool masquer() = 0;
  virtual bool reduire() = 0;
  // Brings a minimised window back.
  virtual bool restaurer_reduction() = 0;
  virtual bool agrandir() = 0;
  // Brings a maximised window back to its earlier size.
  virtual bool restaurer_agrandissement() = 0;
  virtual bool donner_focus() = 0;
  // Empty when the question itself failed.
  virtual std::optional<bool> est_agrandie() const = 0;
  // A minimised window counts as visible.
  virtual std::optional<bool> est_visible() const = 0;
};

class Coquille {
 public:
  virtual ~Coquille() = default;

  // The window with this label, or nullptr when there is none. The shell owns it.
  virtual Fenetre* fenetre(std::string_view libelle) = 0;
  // Sends an event to every listener registered at this moment; nothing is queued.
  virtual bool emettre(std::string_view nom, const nlohmann::json& charge) = 0;
  // Ends the application with this exit status, through the event loop when it is reachable.
  virtual void quitter(int statut) = 0;
};

}  // namespace tavisen::plateforme
