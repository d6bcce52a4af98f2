/*
 * Starts the program. It builds the shell's application context on a dedicated thread with an 8
 * MiB stack: the window definition, the icon, the identity, the embedded origin with its file
 * server, and the command check. It registers the single-instance lock on the data folder, the
 * shell facilities, the command handlers and the setup step. The builder then turns the context
 * into an application whose loop status becomes the exit status. Failures before the loop print to
 * stderr, then abort, or exit with 101 when the context cannot be built.
 */
#include "demarrage.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "commandes/commandes.h"
#include "configuration/application.h"
#include "configuration/autorisations.h"
#include "configuration/fichiers_embarques.h"
#include "configuration/identite.h"
#include "fenetre.h"
#include "icone_notification.h"
#include "plateforme/application.h"
#include "stockage/stockage_local.h"

namespace tavisen {

namespace {

constexpr std::size_t pile_contexte = 8 * 1024 * 1024;

// Moves the configuration's response into the shell's type; nullopt (no file can answer) passes
// through unchanged.
std::optional<plateforme::ReponseServie> servir(std::string_view chemin, std::string_view origine) {
  auto reponse = configuration::fichier_servir(chemin, origine);
  if (!reponse) return std::nullopt;
  return plateforme::ReponseServie{reponse->statut, std::move(reponse->type_contenu),
                                   std::move(reponse->entetes), std::move(reponse->corps)};
}

}  // namespace

// Fails when the built-in page cannot be served: a program without its page has nothing to
// show, and saying so at once beats an empty window that never appears.
Resultat<plateforme::ContexteApplication> contexte_application() {
  const auto& definition = configuration::fenetre_principale_definition;
  plateforme::ContexteApplication contexte;
  contexte.fenetre = plateforme::DefinitionFenetre{
      std::string(definition.libelle), std::string(definition.titre), definition.largeur,
      definition.hauteur, definition.largeur_minimale, definition.hauteur_minimale,
      definition.centree, definition.visible, definition.decorations, definition.redimensionnable};
  // The icon bytes are copied into an owned vector declared icone_defaut_cote pixels on each side.
  const auto icone = configuration::icone_defaut_rgba();
  contexte.icone = plateforme::ImageRgba{configuration::icone_defaut_cote,
                                         configuration::icone_defaut_cote,
                                         std::vector<std::uint8_t>(icone.begin(), icone.end())};
  contexte.identifiant = std::string(identite::identifiant);
  contexte.nom_produit = std::string(identite::nom_produit);
  contexte.version = std::string(identite::version);
  contexte.schema = std::string(configuration::schema_embarque);
  contexte.hote = std::string(configuration::hote_embarque);
  contexte.adresse_depart = std::string(definition.adresse);
  contexte.servir = servir;
  // Every facility command the shell checks goes through the page's capability, with the window
  // label, origin flag and optional URL passed on as given.
  contexte.autoriser = [](std::string_view cle, std::string_view fenetre, bool origine_propre,
                          std::optional<std::string_view> url) {
    return configuration::commande_facilite_autorisee(cle, fenetre, origine_propre, url);
  };
  // Serving "/index.html" once proves the table has its root page and that it decompresses; the
  // body is discarded.
  if (!configuration::fichier_servir("/index.html", configuration::origine_embarquee)) {
    return echec("la page embarquée est introuvable");
  }
  // Width × height × 4 bytes are required: a 16-pixel side needs exactly 1024.
  if (contexte.icone.pixels.size() !=
      static_cast<std::size_t>(contexte.icone.largeur * contexte.icone.hauteur * 4)) {
    return echec("l'icône par défaut est invalide");
  }
  return contexte;
}

namespace {

struct TacheContexte {
  // Stays empty if the thread wrote no result.
  std::optional<Resultat<plateforme::ContexteApplication>> resultat;
};

void* construire_contexte(void* donnees) {
  auto* tache = static_cast<TacheContexte*>(donnees);
  // An exception escaping a thread's start routine would terminate the process; a std::exception
  // here becomes a failed result instead.
  try {
    tache->resultat = contexte_application();
  } catch (const std::exception& e) {
    tache->resultat = Resultat<plateforme::ContexteApplication>(echec(e.what()));
  }
  return nullptr;
}

[[noreturn]] void demarrage_impossible(const std::string& description) {
  // stderr is flushed before abort, which does not flush stdio buffers itself.
  std::fprintf(stderr, "démarrage de %s impossible: %s\n", std::string(identite::nom_produit).c_str(),
               description.c_str());
  std::fflush(stderr);
  std::abort();
}

// The context is built on a thread of its own with a deep stack; its construction needs it.
plateforme::ContexteApplication contexte_sur_fil_dedie() {
  pthread_attr_t attributs;
  if (pthread_attr_init(&attributs) != 0 || pthread_attr_setstacksize(&attributs, pile_contexte) != 0) {
    demarrage_impossible("unable to create thread with 8MiB stack");
  }
  TacheContexte tache;
  pthread_t fil;
  const int erreur = pthread_create(&fil, &attributs, construire_contexte, &tache);
  // The attributes are needed only by pthread_create, so they are released before its result is
  // checked.
  pthread_attr_destroy(&attributs);
  if (erreur != 0) demarrage_impossible("unable to create thread with 8MiB stack");
  // Joined at once: `tache` lives on this stack and must outlive the thread's write into it.
  pthread_join(fil, nullptr);
  // No result and a failed result both exit with 101; the " : " and the message are printed only
  // when there is an error to show.
  if (!tache.resultat || !*tache.resultat) {
    std::fprintf(stderr, "construction du contexte de l'application impossible%s%s\n",
                 tache.resultat ? " : " : "", tache.resultat ? tache.resultat->erreur().c_str() : "");
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*tache.resultat).valeur();
}

}  // namespace

void application_lancer() {
  // The single instance is the data folder's, not the environment's: two programs never share
  // one store, and one started on another data folder runs beside.
  auto donnees = dossier_local();
  if (!donnees) demarrage_impossible("dossier de données requis par l'instance unique : " + donnees.erreur());
  plateforme::ConstructeurApplication constructeur;
  // The single-instance plugin gets the data folder and sur_seconde_instance; the plugins, the
  // command handlers and the setup step are registered on the builder before any context exists.
  constructeur.greffon_instance_unique(std::move(donnees).valeur(), sur_seconde_instance)
      .greffon("notification")
      .greffon("clipboard-manager")
      .greffon("http")
      .greffon("global-shortcut")
      .greffon("autostart")
      .greffon("opener")
      .gestionnaire_commandes(commande_traiter, commande_hors_fil)
      .etape_preparation(application_preparer);

  plateforme::ContexteApplication contexte = contexte_sur_fil_dedie();

  auto application = constructeur.construire(std::move(contexte));
  if (!application) demarrage_impossible(application.erreur());
  // executer runs the event loop, and its return value becomes the process's exit status.
  std::exit(application.valeur()->executer());
}

}  // namespace tavisen
