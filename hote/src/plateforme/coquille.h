#pragma once
// The application shell, as the host's own logic sees it.
//
// Stands for the Windows shell around WebView2: the application object that owns the windows,
// sends events to the page and ends the process. The host asks it to act and never keeps a
// handle from one operation to the next: a window is looked up by its label each time. Every
// window operation may fail; the answer says whether it did, and the host decides what a
// failure means (almost always: nothing). The GTK implementation lives in plateforme/gtk/, a
// fake one in the tests. The notification-area members stand for Shell_NotifyIcon with its
// popup menu; their defaults fail, so that a shell without them says so instead of pretending.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/resultat.h"

namespace tavisen::plateforme {

// What the host distinguishes among a window's events: only the close request matters to it.
enum class EvenementFenetre { demande_fermeture, autre };

// The handler of a window's events answers true when the close must be prevented.
using GestionnaireFenetre = std::function<bool(EvenementFenetre)>;

// An item of a context menu. A separator has no id and no text.
struct ElementMenu {
  std::string id;
  std::string texte;
  bool actif = true;
  std::optional<std::string> accelerateur;
  bool separateur = false;
};

struct Menu {
  std::vector<ElementMenu> elements;
};

// An image as straight RGBA, 8 bits a channel, rows top to bottom.
struct ImageRgba {
  int largeur = 0;
  int hauteur = 0;
  std::vector<std::uint8_t> pixels;
};

enum class GenreEvenementIcone { clic, double_clic, entree, deplacement, sortie };
enum class BoutonSouris { gauche, droit, milieu };
enum class EtatBouton { enfonce, relache };

// One event of the notification-area icon; the button and its state mean something for the
// two kinds of click only.
struct EvenementIcone {
  GenreEvenementIcone genre = GenreEvenementIcone::deplacement;
  BoutonSouris bouton = BoutonSouris::gauche;
  EtatBouton etat = EtatBouton::relache;
};

// Everything the shell needs to create a notification-area icon. The handlers run on the main
// thread, once per menu choice or icon event, for the life of the process.
struct DescriptionIcone {
  std::string id;
  std::optional<ImageRgba> image;
  std::optional<std::string> infobulle;
  std::optional<Menu> menu;
  // The shell's default: the menu also opens on a left click.
  bool menu_au_clic_gauche = true;
  std::function<void(std::string_view id)> sur_choix_menu;
  std::function<void(const EvenementIcone&)> sur_evenement;
};

class Fenetre {
 public:
  virtual ~Fenetre() = default;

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
  // Replaces the window's event handler. Without one, a close request closes nothing either:
  // the window lives as long as the process.
  virtual void evenements_recevoir(GestionnaireFenetre gestionnaire) { (void)gestionnaire; }

 protected:
  // Reached through Coquille::montrer only, which keeps the end's guard.
  virtual bool afficher() = 0;

 private:
  friend class Coquille;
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
  // The end has been asked for, and the host gives the page a moment to settle what it has
  // under way before the process ends. Kept here, one per process, for the host's own use.
  bool fin_annoncee() const { return fin_annoncee_; }
  void annoncer_fin() { fin_annoncee_ = true; }
  // Shows a window. Every way to show one comes here, the host's and the page's bridge: once
  // the end is announced, none does, and the answer is false. The show's own failure is the
  // window's, and ignored as every window failure is.
  bool montrer(Fenetre& fenetre) {
    if (fin_annoncee_) return false;
    fenetre.afficher();
    return true;
  }
  // Runs the action once on the main thread after this delay (SetTimer). Without a timer, at
  // once.
  virtual void plus_tard(std::chrono::milliseconds delai, std::function<void()> action) {
    (void)delai;
    action();
  }
  // The system asks the program to end: the session closing, a service manager, the terminal
  // that started it (SIGTERM, SIGHUP, SIGINT). Stands for WM_QUERYENDSESSION and WM_ENDSESSION
  // on the shell's windows, the end held for as long as the system allows, and the console
  // control handler (SetConsoleCtrlHandler) when a console started it. The handler runs on the
  // main thread, once per request, for the life of the process, which lives on until the host
  // quits. A shell without one leaves the system's own end: at once.
  virtual void fin_demandee_recevoir(std::function<void()> gestionnaire) { (void)gestionnaire; }
  // The page has just let go of much of what it held (a lock, a new session, the window put
  // away): the web view is asked, shortly, to collect its script heap. WebView2's memory
  // target, or WebKit's collection. May be called from any thread.
  virtual void memoire_liberer() {}

  // The notification-area icon and its menu. Each step may fail, with the shell's own text.
  virtual Resultat<ElementMenu> menu_element_creer(std::string_view id, std::string_view texte,
                                                   bool actif,
                                                   std::optional<std::string_view> accelerateur) {
    (void)id, (void)texte, (void)actif, (void)accelerateur;
    return echec("menus indisponibles");
  }
  virtual Resultat<ElementMenu> menu_separateur_creer() { return echec("menus indisponibles"); }
  virtual Resultat<Menu> menu_creer(std::vector<ElementMenu> elements) {
    (void)elements;
    return echec("menus indisponibles");
  }
  // The icon stays in the notification area until the process ends.
  virtual Resultat<Rien> icone_notification_creer(DescriptionIcone description) {
    (void)description;
    return echec("zone de notification indisponible");
  }

 private:
  bool fin_annoncee_ = false;
};

}  // namespace tavisen::plateforme
