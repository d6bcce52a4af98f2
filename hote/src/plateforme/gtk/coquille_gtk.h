#pragma once
// The GTK 3 and WebKitGTK shell: one undecorated window holding one web view, the bridge, the
// notification-area icon, and the facilities the page reaches through the bridge.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plateforme/application.h"
#include "plateforme/coquille.h"
#include "plateforme/gtk/file_commandes.h"
#include "plateforme/gtk/objet_g.h"
#include "plateforme/gtk/signaux_fin.h"

namespace tavisen::plateforme::gtk {

class FenetreGtk final : public Fenetre {
 public:
  explicit FenetreGtk(GtkWindow* fenetre) : fenetre_(fenetre) {}

  bool masquer() override;
  bool reduire() override;
  bool restaurer_reduction() override;
  bool agrandir() override;
  bool restaurer_agrandissement() override;
  bool donner_focus() override;
  std::optional<bool> est_agrandie() const override;
  std::optional<bool> est_visible() const override;
  void evenements_recevoir(GestionnaireFenetre gestionnaire) override;

  // The window manager's answer to a close request: true keeps the window.
  bool sur_fermeture();
  // The window manager confirms a state: from then on it, not the last request, is the answer.
  void sur_etat(bool agrandie);
  GtkWindow* gtk() const { return fenetre_; }

 private:
  bool afficher() override;
  void demander_agrandissement(bool agrandie);

  GtkWindow* fenetre_;
  GestionnaireFenetre gestionnaire_;
  // Maximising is a request the window manager carries out later; until it confirms, the
  // state asked for is the one that counts, or two toggles in a row would both maximise.
  std::optional<bool> agrandie_demandee_;
};

class CoquilleGtk final : public Coquille {
 public:
  // Builds the web view, starts loading the page into it, then builds the hidden window.
  CoquilleGtk(const ContexteApplication& contexte, GestionnaireCommandes commandes, CommandeHorsFil hors_fil = {});
  ~CoquilleGtk() override;

  Fenetre* fenetre(std::string_view libelle) override;
  bool emettre(std::string_view nom, const nlohmann::json& charge) override;
  void quitter(int statut) override;
  void plus_tard(std::chrono::milliseconds delai, std::function<void()> action) override;
  void memoire_liberer() override;
  void fin_demandee_recevoir(std::function<void()> gestionnaire) override;
  Resultat<ElementMenu> menu_element_creer(std::string_view id, std::string_view texte, bool actif,
                                           std::optional<std::string_view> accelerateur) override;
  Resultat<ElementMenu> menu_separateur_creer() override;
  Resultat<Menu> menu_creer(std::vector<ElementMenu> elements) override;
  Resultat<Rien> icone_notification_creer(DescriptionIcone description) override;

  // Runs the event loop until `quitter`; gives the status asked.
  int boucle();

  // For the bridge.
  const ContexteApplication& contexte() const { return contexte_; }
  WebKitWebView* vue() const { return vue_; }
  FenetreGtk& fenetre_principale() { return *fenetre_; }
  bool origine_propre() const;
  void envoyer_a_la_page(const nlohmann::json& message);
  void repondre(WebKitScriptMessageReply* reponse, const nlohmann::json& valeur);
  void refuser(WebKitScriptMessageReply* reponse, const std::string& texte);
  // `texte` is the message's JSON text; `contenu`, when the page sent it apart, the text of its
  // argument `contenu`, which then crosses without being JSON-encoded a second time.
  void traiter_message(const std::string& texte, std::optional<std::string> contenu,
                       WebKitScriptMessageReply* reponse);
  // Each answer's value is made in the context its message arrived in: WebKit shares one
  // context between messages and makes a new one once it has been idle for a while, and a
  // reply carrying a value of any other context (an older shared one, or one of the
  // program's own) could abort the program inside the reply's call.
  void noter_contexte(WebKitScriptMessageReply* reponse, JSCContext* contexte);
  void raccourci_presse(const std::string& combinaison);
  // The last button press on the page, for a window move the page asks for.
  GdkEventButton* derniere_pression() const { return derniere_pression_; }
  void noter_pression(const GdkEventButton* evenement);

 private:
  void facilite(const std::string& cle, const nlohmann::json& arguments, WebKitScriptMessageReply* reponse);
  void creer_vue();
  void conclure_commande(const std::string& commande, WebKitScriptMessageReply* reponse,
                         const FileCommandes::Reponse& resultat);

  const ContexteApplication& contexte_;
  GestionnaireCommandes commandes_;
  CommandeHorsFil hors_fil_;
  FileCommandes file_commandes_;
  std::atomic<bool> liberation_prevue_ = false;
  GtkWidget* fenetre_gtk_ = nullptr;
  WebKitWebView* vue_ = nullptr;
  Possede<WebKitWebContext> contexte_web_;
  Possede<WebKitUserContentManager> contenu_;
  std::map<WebKitScriptMessageReply*, Possede<JSCContext>> contextes_reponses_;
  std::unique_ptr<FenetreGtk> fenetre_;
  Possede<GtkStatusIcon> icone_;
  GtkWidget* menu_icone_ = nullptr;
  DescriptionIcone description_icone_;
  std::unique_ptr<SignauxFin> signaux_fin_;
  GdkEventButton* derniere_pression_ = nullptr;
  std::map<std::string, std::string> raccourcis_;  // page form → native form
  long prochain_ecouteur_ = 1;
  int statut_ = 0;
  bool dans_boucle_ = false;
};

}  // namespace tavisen::plateforme::gtk
