// The application builder and runner on GTK: single instance first, before the display is
// even opened, then the facilities in their registration order, then the window and its page.

#include <keybinder.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "plateforme/application.h"
#include "plateforme/gtk/coquille_gtk.h"
#include "plateforme/gtk/instance_unique.h"

namespace tavisen::plateforme {

namespace {

// What the second launch hands over: its folder and its arguments, as the system has them.
gtk::MessageSecondeInstance ce_lancement() {
  // Reads the running process's own command line as raw bytes; when message_decoder yields
  // nothing, the arguments stay empty and only the folder is handed over.
  gtk::MessageSecondeInstance message;
  std::ifstream ligne("/proc/self/cmdline", std::ios::binary);
  std::string octets((std::istreambuf_iterator<char>(ligne)), std::istreambuf_iterator<char>());
  if (auto lu = gtk::message_decoder(octets)) message.arguments = std::move(lu->arguments);
  // With a null buffer and zero size, getcwd allocates the string itself, hence the free; when it
  // fails, dossier_courant stays empty.
  if (char* dossier = getcwd(nullptr, 0)) {
    message.dossier_courant = dossier;
    std::free(dossier);
  }
  return message;
}

// Holds what the builder gathered until executer, which is the only place the shell and its window
// are created.
class ApplicationGtk final : public Application {
 public:
  ApplicationGtk(ContexteApplication contexte, GestionnaireCommandes commandes, CommandeHorsFil hors_fil,
                 EtapePreparation preparation, RappelSecondeInstance rappel,
                 std::unique_ptr<gtk::InstanceUnique> instance)
      : contexte_(std::move(contexte)),
        commandes_(std::move(commandes)),
        hors_fil_(std::move(hors_fil)),
        preparation_(std::move(preparation)),
        rappel_(std::move(rappel)),
        instance_(std::move(instance)) {}

  int executer() override {
    // The shell lives on this stack frame, so the listener and the preparation step both receive a
    // shell whose window and page already exist.
    gtk::CoquilleGtk coquille(contexte_, commandes_, hors_fil_);
    if (instance_) {
      // Each message from a later launch on the same data folder reaches the callback on this
      // shell, with that launch's arguments and folder.
      instance_->ecouter([this, &coquille](gtk::MessageSecondeInstance message) {
        if (rappel_) rappel_(coquille, message.arguments, message.dossier_courant);
      });
    }
    if (preparation_) {
      auto prete = preparation_(coquille);
      // A failed preparation ends the process after printing its text; the event loop is never
      // entered.
      if (!prete) {
        std::fprintf(stderr, "la préparation de l'application a échoué : %s\n", prete.erreur().c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
    // Returns the status given to quitter once the loop ends.
    return coquille.boucle();
  }

 private:
  ContexteApplication contexte_;
  GestionnaireCommandes commandes_;
  CommandeHorsFil hors_fil_;
  EtapePreparation preparation_;
  RappelSecondeInstance rappel_;
  std::unique_ptr<gtk::InstanceUnique> instance_;
};

}  // namespace

// The settings gathered by the chained calls; construire moves the handlers out of it into the
// application.
struct ConstructeurApplication::Etat {
  std::filesystem::path dossier_donnees;
  RappelSecondeInstance rappel;
  std::vector<std::string> greffons;
  GestionnaireCommandes commandes;
  CommandeHorsFil hors_fil;
  EtapePreparation preparation;
};

ConstructeurApplication::ConstructeurApplication() : etat_(std::make_unique<Etat>()) {}
ConstructeurApplication::~ConstructeurApplication() = default;

ConstructeurApplication& ConstructeurApplication::greffon_instance_unique(std::filesystem::path dossier_donnees,
                                                                          RappelSecondeInstance rappel) {
  etat_->dossier_donnees = std::move(dossier_donnees);
  etat_->rappel = std::move(rappel);
  // The single-instance plugin takes its place in the same ordered list, so its position decides
  // whether it runs before the display is opened.
  etat_->greffons.emplace_back("single-instance");
  return *this;
}

ConstructeurApplication& ConstructeurApplication::greffon(std::string nom) {
  etat_->greffons.push_back(std::move(nom));
  return *this;
}

ConstructeurApplication& ConstructeurApplication::gestionnaire_commandes(GestionnaireCommandes gestionnaire,
                                                                         CommandeHorsFil hors_fil) {
  etat_->commandes = std::move(gestionnaire);
  etat_->hors_fil = std::move(hors_fil);
  return *this;
}

ConstructeurApplication& ConstructeurApplication::etape_preparation(EtapePreparation etape) {
  etat_->preparation = std::move(etape);
  return *this;
}

Resultat<std::unique_ptr<Application>> ConstructeurApplication::construire(ContexteApplication contexte) {
  std::unique_ptr<gtk::InstanceUnique> instance;
  bool affichage = false;
  std::set<std::string> vus;
  // Plugins start in registration order, and the display opens lazily at the first one that is not
  // single-instance: with single-instance first, a second launch exits without touching the
  // display. A name seen twice, such as "http" registered twice, fails the whole build.
  for (const std::string& nom : etat_->greffons) {
    if (!vus.insert(nom).second) return echec("greffon enregistré deux fois : " + nom);
    if (nom == "single-instance") {
      auto dossier = gtk::dossier_instance(etat_->dossier_donnees);
      if (!dossier) return echec(dossier.erreur());
      auto prise = gtk::Prise::prendre(dossier.valeur(), contexte.identifiant, ce_lancement());
      if (!prise) return echec(prise.erreur());
      // Handed over: this launch ends here, before any window exists.
      if (!prise.valeur().premiere) std::exit(0);
      // The first launch keeps the handle so that executer can listen for later launches.
      instance = std::move(std::move(prise).valeur().premiere);
      continue;
    }
    if (!affichage) {
      if (!gtk_init_check(nullptr, nullptr)) return echec("aucun affichage n'est accessible");
      affichage = true;
    }
    if (nom == "notification") {
      // Without a notification service this fails, and each notification says so when asked.
      notify_init(contexte.nom_produit.c_str());
    } else if (nom == "global-shortcut") {
      keybinder_init();
      // Without this, combinations with Shift never fire.
      keybinder_set_use_cooked_accelerators(FALSE);
    } else if (nom != "clipboard-manager" && nom != "http" && nom != "autostart" && nom != "opener") {
      return echec("greffon inconnu : " + nom);
    }
  }
  // When single-instance is the only plugin, the display is still opened here, so that executer
  // can build the window.
  if (!affichage && !gtk_init_check(nullptr, nullptr)) return echec("aucun affichage n'est accessible");
  std::unique_ptr<Application> application = std::make_unique<ApplicationGtk>(
      std::move(contexte), std::move(etat_->commandes), std::move(etat_->hors_fil), std::move(etat_->preparation), std::move(etat_->rappel),
      std::move(instance));
  return application;
}

}  // namespace tavisen::plateforme
