#pragma once
// Building and running the application: the shell's part of the start routine.
//
// Stands for the shell's application builder around WebView2: plugins registered by name in a
// fixed order, one command handler, one setup step, the built-in context, then the window
// event loop on the calling thread. Contract: `construire` starts the shell's facilities and
// the plugins in their order; the single-instance plugin ends there a second launch on the data
// folder it was given, with status 0, before any window exists. `executer` creates the window
// of the context, hidden and loaded with the embedded page, runs the setup step once, then the
// event loop, and gives the exit status asked through `Coquille::quitter`. The GTK
// implementation is in plateforme/gtk/.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/resultat.h"
#include "plateforme/coquille.h"

namespace tavisen::plateforme {

// One file of the embedded origin, ready to send.
struct ReponseServie {
  int statut = 200;
  std::string type_contenu;
  std::vector<std::pair<std::string, std::string>> entetes;
  std::string corps;
};

struct DefinitionFenetre {
  std::string libelle;
  std::string titre;
  int largeur = 0;
  int hauteur = 0;
  int largeur_min = 0;
  int hauteur_min = 0;
  bool centree = true;
  bool visible = false;
  bool decoree = false;
  bool redimensionnable = true;
};

// The built-in context the shell runs the application with; read-only once built.
struct ContexteApplication {
  DefinitionFenetre fenetre;
  ImageRgba icone;
  std::string identifiant;
  std::string nom_produit;
  std::string version;
  // The embedded origin: a scheme of our own and its one host; the page's start address.
  std::string schema;
  std::string hote;
  std::string adresse_depart;
  // Empty when the request fails.
  std::function<std::optional<ReponseServie>(std::string_view chemin, std::string_view origine)>
      servir;
  // The page's capability for facility commands ("plugin:…|…").
  std::function<bool(std::string_view cle, std::string_view libelle_fenetre, bool origine_propre,
                     std::optional<std::string_view> url)>
      autoriser;
};

// Empty when `nom` is not a command of the program: the shell answers with its own not-found
// failure.
using GestionnaireCommandes = std::function<std::optional<Resultat<nlohmann::json>>(
    Coquille&, std::string_view nom, const nlohmann::json& arguments)>;
// True for the commands that touch neither the window nor the shell: the shell runs those on a
// worker thread, still one command at a time and answered in the order of the calls.
using CommandeHorsFil = std::function<bool(std::string_view nom)>;
using EtapePreparation = std::function<Resultat<Rien>(Coquille&)>;
using RappelSecondeInstance = std::function<void(Coquille&, const std::vector<std::string>& arguments,
                                                 const std::string& dossier_courant)>;

class Application {
 public:
  virtual ~Application() = default;
  // Returns the exit status asked through `Coquille::quitter`.
  virtual int executer() = 0;
};

class ConstructeurApplication {
 public:
  ConstructeurApplication();
  ~ConstructeurApplication();
  ConstructeurApplication(const ConstructeurApplication&) = delete;
  ConstructeurApplication& operator=(const ConstructeurApplication&) = delete;

  // One instance per data folder: launches on another folder run beside it.
  ConstructeurApplication& greffon_instance_unique(std::filesystem::path dossier_donnees,
                                                   RappelSecondeInstance rappel);
  // A facility of the shell, known by its registration name ("notification", "clipboard-manager",
  // "http", "global-shortcut", "autostart", "opener").
  ConstructeurApplication& greffon(std::string nom);
  ConstructeurApplication& gestionnaire_commandes(GestionnaireCommandes gestionnaire,
                                                  CommandeHorsFil hors_fil = {});
  ConstructeurApplication& etape_preparation(EtapePreparation etape);

  // Starts the facilities and the plugins; a second launch does not come back from here.
  Resultat<std::unique_ptr<Application>> construire(ContexteApplication contexte);

 private:
  struct Etat;
  std::unique_ptr<Etat> etat_;
};

}  // namespace tavisen::plateforme
