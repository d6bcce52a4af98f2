#include "plateforme/gtk/coquille_gtk.h"

#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "plateforme/gtk/extension_web.h"
#include "plateforme/gtk/pont_script.h"
#include "plateforme/gtk/valeur_pont.h"

namespace tavisen::plateforme::gtk {

namespace {

// The web process's memory budget: the page with a vault of ten thousand items holds about
// 170 MiB once unlocked; it starts releasing at a third of this, and collects at half.
constexpr guint limite_memoire_mio = 512;

// At quit, how long the writes the page queued last may take to reach the disk.
constexpr std::chrono::seconds attente_ecritures_fin{10};

// Under WebKitWebDriver (test builds only) the view must be built for automation; the driver
// says it is there by the inspector address it gives the program.
bool automatisation_demandee() {
#ifdef TAVISEN_AUTOMATISATION
  return g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
#else
  return false;
#endif
}

Possede<GdkPixbuf> pixbuf_de(const ImageRgba& image) {
  if (image.largeur <= 0 || image.hauteur <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.largeur * image.hauteur * 4)) {
    return Possede<GdkPixbuf>(nullptr);
  }
  GBytes* octets = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(octets, GDK_COLORSPACE_RGB, TRUE, 8, image.largeur,
                                                image.hauteur, image.largeur * 4);
  g_bytes_unref(octets);
  return Possede<GdkPixbuf>(pixbuf);
}

// "scheme://host[:port]" of an address, or empty.
std::string origine_de(const char* adresse) {
  if (adresse == nullptr) return {};
  GUri* uri = g_uri_parse(adresse, G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return {};
  std::string origine;
  if (g_uri_get_scheme(uri) != nullptr && g_uri_get_host(uri) != nullptr) {
    origine = std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri);
    if (g_uri_get_port(uri) != -1) origine += ":" + std::to_string(g_uri_get_port(uri));
  }
  g_uri_unref(uri);
  return origine;
}

void servir_requete(WebKitURISchemeRequest* requete, gpointer donnees) {
  auto* coquille = static_cast<CoquilleGtk*>(donnees);
  const ContexteApplication& contexte = coquille->contexte();
  const std::string adresse = webkit_uri_scheme_request_get_uri(requete);
  const std::string prefixe = contexte.schema + "://" + contexte.hote;
  std::optional<ReponseServie> reponse;
  // Another host under our scheme is nothing of ours: only the embedded origin is served.
  if (adresse.compare(0, prefixe.size(), prefixe) == 0 &&
      (adresse.size() == prefixe.size() || adresse[prefixe.size()] == '/' ||
       adresse[prefixe.size()] == '?' || adresse[prefixe.size()] == '#')) {
    std::string chemin = adresse.substr(prefixe.size());
    if (chemin.empty() || chemin[0] != '/') chemin.insert(0, "/");
    WebKitWebView* vue = webkit_uri_scheme_request_get_web_view(requete);
    std::string origine = origine_de(vue ? webkit_web_view_get_uri(vue) : nullptr);
    if (origine.empty()) origine = prefixe;
    reponse = contexte.servir(chemin, origine);
  }
  if (!reponse) {
    GError* erreur = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "fichier introuvable");
    webkit_uri_scheme_request_finish_error(requete, erreur);
    g_error_free(erreur);
    return;
  }
  GBytes* corps = g_bytes_new(reponse->corps.data(), reponse->corps.size());
  Possede<GInputStream> flux(g_memory_input_stream_new_from_bytes(corps));
  g_bytes_unref(corps);
  Possede<WebKitURISchemeResponse> sortie(
      webkit_uri_scheme_response_new(flux.get(), static_cast<gint64>(reponse->corps.size())));
  webkit_uri_scheme_response_set_status(sortie.get(), static_cast<guint>(reponse->statut), nullptr);
  if (!reponse->type_contenu.empty()) {
    webkit_uri_scheme_response_set_content_type(sortie.get(), reponse->type_contenu.c_str());
  }
  SoupMessageHeaders* entetes = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [nom, valeur] : reponse->entetes) {
    soup_message_headers_append(entetes, nom.c_str(), valeur.c_str());
  }
  // Set apart, the type would not be among the headers the page reads.
  if (!reponse->type_contenu.empty() && soup_message_headers_get_one(entetes, "Content-Type") == nullptr) {
    soup_message_headers_replace(entetes, "Content-Type", reponse->type_contenu.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(sortie.get(), entetes);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(requete, sortie.get());
}

gboolean sur_decision(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer donnees) {
  auto* coquille = static_cast<CoquilleGtk*>(donnees);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* requete = webkit_navigation_action_get_request(action);
    const std::string origine = origine_de(webkit_uri_request_get_uri(requete));
    const ContexteApplication& contexte = coquille->contexte();
    if (origine != contexte.schema + "://" + contexte.hote) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* sur_creation(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean sur_permission(WebKitWebView*, WebKitPermissionRequest* requete, gpointer) {
  webkit_permission_request_deny(requete);
  return TRUE;
}

// The extension lies beside the program; without it the page is never asked to collect.
void sur_initialisation_extensions(WebKitWebContext* contexte, gpointer) {
  g_autofree gchar* chemin = g_file_read_link("/proc/self/exe", nullptr);
  if (chemin == nullptr) return;
  g_autofree gchar* dossier = g_path_get_dirname(chemin);
  g_autofree gchar* extensions = g_build_filename(dossier, dossier_extension_web, nullptr);
  webkit_web_context_set_web_extensions_directory(contexte, extensions);
}

void sur_masquage(GtkWidget*, gpointer donnees) { static_cast<CoquilleGtk*>(donnees)->memoire_liberer(); }

gboolean sur_fermeture(GtkWidget*, GdkEvent*, gpointer donnees) {
  return static_cast<FenetreGtk*>(donnees)->sur_fermeture() ? TRUE : FALSE;
}

gboolean sur_etat_fenetre(GtkWidget*, GdkEventWindowState* evenement, gpointer donnees) {
  if (evenement->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    static_cast<FenetreGtk*>(donnees)->sur_etat((evenement->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  }
  return FALSE;
}

gboolean sur_pression(GtkWidget*, GdkEventButton* evenement, gpointer donnees) {
  static_cast<CoquilleGtk*>(donnees)->noter_pression(evenement);
  return FALSE;
}

gboolean sur_message(WebKitUserContentManager*, JSCValue* valeur, WebKitScriptMessageReply* reponse,
                     gpointer donnees) {
  auto* coquille = static_cast<CoquilleGtk*>(donnees);
  auto recu = message_recu_lire(valeur);
  if (!recu) {
    coquille->refuser(reponse, recu.erreur());
    return TRUE;
  }
  MessageRecu message = std::move(recu).valeur();
  coquille->noter_contexte(reponse, jsc_value_get_context(valeur));
  coquille->traiter_message(message.texte, std::move(message.contenu), reponse);
  return TRUE;
}

#ifdef TAVISEN_AUTOMATISATION
WebKitWebView* sur_vue_automatisee(WebKitAutomationSession*, gpointer donnees) {
  return static_cast<CoquilleGtk*>(donnees)->vue();
}

void sur_automatisation(WebKitWebContext*, WebKitAutomationSession* session, gpointer donnees) {
  auto* coquille = static_cast<CoquilleGtk*>(donnees);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, coquille->contexte().nom_produit.c_str());
  int majeure = 0, mineure = 0, correctif = 0;
  std::sscanf(coquille->contexte().version.c_str(), "%d.%d.%d", &majeure, &mineure, &correctif);
  webkit_application_info_set_version(info, majeure, mineure, correctif);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(sur_vue_automatisee), coquille);
}
#endif

void sur_fermeture_vue(WebKitWebView*, gpointer donnees) { static_cast<CoquilleGtk*>(donnees)->quitter(0); }

void sur_choix_article(GtkMenuItem* article, gpointer donnees) {
  auto* description = static_cast<DescriptionIcone*>(donnees);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(article), "tavisen-id"));
  if (id != nullptr && description->sur_choix_menu) description->sur_choix_menu(id);
}

gboolean sur_pression_icone(GtkStatusIcon*, GdkEventButton* evenement, gpointer donnees) {
  auto* description = static_cast<DescriptionIcone*>(donnees);
  EvenementIcone e;
  e.genre = evenement->type == GDK_2BUTTON_PRESS ? GenreEvenementIcone::double_clic : GenreEvenementIcone::clic;
  e.bouton = evenement->button == 1 ? BoutonSouris::gauche
             : evenement->button == 3 ? BoutonSouris::droit : BoutonSouris::milieu;
  e.etat = EtatBouton::enfonce;
  if (evenement->type == GDK_3BUTTON_PRESS) return TRUE;
  if (description->sur_evenement) description->sur_evenement(e);
  // The left button's menu, when asked for, is GTK's own on the press; everything else is
  // ours, the right button's menu included: it opens on the release, as the system's do.
  return evenement->button == 1 && description->menu_au_clic_gauche ? FALSE : TRUE;
}

gboolean sur_relache_icone(GtkStatusIcon* icone, GdkEventButton* evenement, gpointer donnees) {
  auto* description = static_cast<DescriptionIcone*>(donnees);
  EvenementIcone e;
  e.genre = GenreEvenementIcone::clic;
  e.bouton = evenement->button == 1 ? BoutonSouris::gauche
             : evenement->button == 3 ? BoutonSouris::droit : BoutonSouris::milieu;
  e.etat = EtatBouton::relache;
  if (description->sur_evenement) description->sur_evenement(e);
  if (evenement->button == 3) {
    if (auto* menu = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(icone), "tavisen-menu"))) {
      gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent*>(evenement));
    }
  }
  return FALSE;
}

void sur_menu_icone(GtkStatusIcon*, guint, guint, gpointer donnees) {
  gtk_menu_popup_at_pointer(GTK_MENU(donnees), nullptr);
}

void sur_activation_icone(GtkStatusIcon*, gpointer donnees) {
  gtk_menu_popup_at_pointer(GTK_MENU(donnees), nullptr);
}

}  // namespace

bool FenetreGtk::afficher() {
  gtk_widget_show(GTK_WIDGET(fenetre_));
  return true;
}

bool FenetreGtk::masquer() {
  gtk_widget_hide(GTK_WIDGET(fenetre_));
  return true;
}

bool FenetreGtk::reduire() {
  gtk_window_iconify(fenetre_);
  return true;
}

bool FenetreGtk::restaurer_reduction() {
  gtk_window_deiconify(fenetre_);
  return true;
}

bool FenetreGtk::agrandir() {
  demander_agrandissement(true);
  gtk_window_maximize(fenetre_);
  return true;
}

bool FenetreGtk::restaurer_agrandissement() {
  demander_agrandissement(false);
  gtk_window_unmaximize(fenetre_);
  return true;
}

void FenetreGtk::demander_agrandissement(bool agrandie) {
  // A request for the state the window manager last confirmed changes nothing: no confirmation
  // will come to clear it, and it would outweigh the manager's own changes from then on.
  if ((gtk_window_is_maximized(fenetre_) != FALSE) == agrandie) {
    agrandie_demandee_.reset();
  } else {
    agrandie_demandee_ = agrandie;
  }
}

bool FenetreGtk::donner_focus() {
  if (!gtk_widget_get_visible(GTK_WIDGET(fenetre_))) return false;
  // Window managers that prevent focus stealing refuse a request without a time; the X
  // server's own time is as recent as any the user made.
  guint32 moment = gtk_get_current_event_time();
  GdkWindow* natif = gtk_widget_get_window(GTK_WIDGET(fenetre_));
  if (moment == GDK_CURRENT_TIME && natif != nullptr && GDK_IS_X11_WINDOW(natif)) {
    moment = gdk_x11_get_server_time(natif);
  }
  gtk_window_present_with_time(fenetre_, moment);
  return true;
}

std::optional<bool> FenetreGtk::est_agrandie() const {
  if (agrandie_demandee_) return *agrandie_demandee_;
  return gtk_window_is_maximized(fenetre_) != FALSE;
}

void FenetreGtk::sur_etat(bool agrandie) {
  if (agrandie_demandee_ == agrandie) agrandie_demandee_.reset();
}

std::optional<bool> FenetreGtk::est_visible() const { return gtk_widget_get_visible(GTK_WIDGET(fenetre_)) != FALSE; }

void FenetreGtk::evenements_recevoir(GestionnaireFenetre gestionnaire) { gestionnaire_ = std::move(gestionnaire); }

bool FenetreGtk::sur_fermeture() {
  if (!gestionnaire_) return true;
  return gestionnaire_(EvenementFenetre::demande_fermeture);
}

CoquilleGtk::CoquilleGtk(const ContexteApplication& contexte, GestionnaireCommandes commandes,
                         CommandeHorsFil hors_fil)
    : contexte_(contexte),
      commandes_(std::move(commandes)),
      hors_fil_(std::move(hors_fil)),
      file_commandes_(
          [this](const std::string& commande, const nlohmann::json& arguments) -> FileCommandes::Reponse {
            if (!commandes_) return std::nullopt;
            return commandes_(*this, commande, arguments);
          },
          [this](std::string_view commande) { return commandes_ && hors_fil_ && hors_fil_(commande); }) {
  creer_vue();
}

CoquilleGtk::~CoquilleGtk() {
  if (derniere_pression_ != nullptr) gdk_event_free(reinterpret_cast<GdkEvent*>(derniere_pression_));
}

void CoquilleGtk::creer_vue() {
  const bool automatisation = automatisation_demandee();
  const std::string donnees = std::string(g_get_user_data_dir()) + "/" + contexte_.identifiant;
  const std::string cache = std::string(g_get_user_cache_dir()) + "/" + contexte_.identifiant;
  Possede<WebKitWebsiteDataManager> gestion_donnees(webkit_website_data_manager_new(
      "base-data-directory", donnees.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // WebKit's own thresholds take a third of the machine's memory, up to 3 GiB, before the web
  // process releases anything, and half of it before it collects its JavaScript heap. Every
  // redraw of the list leaves the rows it replaced for that collection to free, and the window
  // stays open for days in the tray: past the strict threshold the process collects and
  // releases its caches. It is never killed for its size: that would lose the open vault.
  WebKitMemoryPressureSettings* pression = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pression, limite_memoire_mio);
  webkit_memory_pressure_settings_set_conservative_threshold(pression, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(pression, 0.5);
  webkit_memory_pressure_settings_set_kill_threshold(pression, 0);
  webkit_memory_pressure_settings_set_poll_interval(pression, 5);
  contexte_web_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                      gestion_donnees.get(), "memory-pressure-settings",
                                                      pression, nullptr)));
  webkit_memory_pressure_settings_free(pression);
  WebKitWebContext* contexte_web = contexte_web_.get();
  g_signal_connect(contexte_web, "initialize-web-extensions", G_CALLBACK(sur_initialisation_extensions), nullptr);
  // Without a memory cache every script that the preload scanner fetched is fetched again
  // when its element runs; a small cache serves it from the first fetch.
  webkit_web_context_set_cache_model(contexte_web, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  webkit_web_context_register_uri_scheme(contexte_web, contexte_.schema.c_str(), servir_requete, this, nullptr);
  WebKitSecurityManager* securite = webkit_web_context_get_security_manager(contexte_web);
  // Web Crypto exists only in a secure context.
  webkit_security_manager_register_uri_scheme_as_secure(securite, contexte_.schema.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(securite, contexte_.schema.c_str());
#ifdef TAVISEN_AUTOMATISATION
  if (automatisation) {
    webkit_web_context_set_automation_allowed(contexte_web, TRUE);
    g_signal_connect(contexte_web, "automation-started", G_CALLBACK(sur_automatisation), this);
  }
#endif

  contenu_.reset(webkit_user_content_manager_new());
  WebKitUserScript* script = webkit_user_script_new(
      std::string(script_pont).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(contenu_.get(), script);
  webkit_user_script_unref(script);
  const std::string signal = "script-message-with-reply-received::" + std::string(nom_canal_pont);
  g_signal_connect(contenu_.get(), signal.c_str(), G_CALLBACK(sur_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      contenu_.get(), std::string(nom_canal_pont).c_str(), nullptr);

  WebKitSettings* reglages = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-write-console-messages-to-stdout", FALSE,
      "javascript-can-open-windows-automatically", FALSE, "javascript-can-access-clipboard", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-webaudio", FALSE,
      "enable-webgl", FALSE, "enable-media-stream", FALSE, "enable-webrtc", FALSE,
      // Compositing on the GPU costs the web process about a hundred MiB of graphics stack
      // for a page of forms and lists that gains nothing from it.
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  vue_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexte_web,
                                      "user-content-manager", contenu_.get(), "settings", reglages,
                                      "is-controlled-by-automation", automatisation ? TRUE : FALSE,
                                      nullptr));
  g_object_unref(reglages);
  g_signal_connect(vue_, "decide-policy", G_CALLBACK(sur_decision), this);
  g_signal_connect(vue_, "create", G_CALLBACK(sur_creation), this);
  g_signal_connect(vue_, "permission-request", G_CALLBACK(sur_permission), this);
  g_signal_connect(vue_, "button-press-event", G_CALLBACK(sur_pression), this);
  // The driver ends its session by closing the view. Otherwise a close asked by the page
  // (window.close()) is refused: the window lives as long as the process, which ends only
  // through quitting.
  if (automatisation) g_signal_connect(vue_, "close", G_CALLBACK(sur_fermeture_vue), this);
  // The web processes start with the load: the window is built while they do.
  webkit_web_view_load_uri(vue_, contexte_.adresse_depart.c_str());

  const DefinitionFenetre& definition = contexte_.fenetre;
  fenetre_gtk_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* fenetre = GTK_WINDOW(fenetre_gtk_);
  fenetre_ = std::make_unique<FenetreGtk>(fenetre);
  gtk_window_set_title(fenetre, definition.titre.c_str());
  gtk_window_set_default_size(fenetre, definition.largeur, definition.hauteur);
  GdkGeometry geometrie{};
  geometrie.min_width = definition.largeur_min;
  geometrie.min_height = definition.hauteur_min;
  gtk_window_set_geometry_hints(fenetre, nullptr, &geometrie, GDK_HINT_MIN_SIZE);
  if (definition.centree) gtk_window_set_position(fenetre, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(fenetre, definition.decoree ? TRUE : FALSE);
  gtk_window_set_resizable(fenetre, definition.redimensionnable ? TRUE : FALSE);
  if (auto icone = pixbuf_de(contexte_.icone)) gtk_window_set_icon(fenetre, icone.get());
  g_signal_connect(fenetre_gtk_, "delete-event", G_CALLBACK(sur_fermeture), fenetre_.get());
  g_signal_connect(fenetre_gtk_, "hide", G_CALLBACK(sur_masquage), this);
  g_signal_connect(fenetre_gtk_, "window-state-event", G_CALLBACK(sur_etat_fenetre), fenetre_.get());
  gtk_container_add(GTK_CONTAINER(fenetre_gtk_), GTK_WIDGET(vue_));
  gtk_widget_show(GTK_WIDGET(vue_));
  // Realised, and shown only if the definition says so: the page asks once it has booted.
  gtk_widget_realize(fenetre_gtk_);
  if (definition.visible) gtk_widget_show(fenetre_gtk_);
}

int CoquilleGtk::boucle() {
  dans_boucle_ = true;
  gtk_main();
  dans_boucle_ = false;
  // The program is gone for the user at once; what the page sealed last is still written.
  gtk_widget_hide(fenetre_gtk_);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (icone_) gtk_status_icon_set_visible(icone_.get(), FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gdk_display_flush(gdk_display_get_default());
  if (!file_commandes_.terminer(attente_ecritures_fin)) {
    // A stalled file system holds the worker in a system call: end without running anything
    // that could meet it there.
    std::fflush(nullptr);
    _exit(statut_);
  }
  return statut_;
}

Fenetre* CoquilleGtk::fenetre(std::string_view libelle) {
  return libelle == contexte_.fenetre.libelle ? fenetre_.get() : nullptr;
}

bool CoquilleGtk::origine_propre() const {
  const char* adresse = webkit_web_view_get_uri(vue_);
  return origine_de(adresse) == contexte_.schema + "://" + contexte_.hote;
}

bool CoquilleGtk::emettre(std::string_view nom, const nlohmann::json& charge) {
  if (!origine_propre()) return false;
  envoyer_a_la_page({{"evenement", nom}, {"charge", charge}});
  return true;
}

void CoquilleGtk::envoyer_a_la_page(const nlohmann::json& message) {
  // The message travels as an argument of the call, JSON text parsed by the page: nothing of
  // it is ever read as script.
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  const std::string texte = message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  g_variant_dict_insert_value(&arguments, "texte", g_variant_new_string(texte.c_str()));
  const std::string corps = std::string(nom_reception_pont) + "(texte);";
  webkit_web_view_call_async_javascript_function(vue_, corps.c_str(), -1, g_variant_dict_end(&arguments),
                                                  nullptr, nullptr, nullptr, nullptr, nullptr);
}

void CoquilleGtk::memoire_liberer() {
  // Once per burst, a moment later: the page is still tearing down what it let go of.
  if (liberation_prevue_.exchange(true)) return;
  g_timeout_add_full(G_PRIORITY_DEFAULT, 1000, [](gpointer donnees) -> gboolean {
    auto* coquille = static_cast<CoquilleGtk*>(donnees);
    coquille->liberation_prevue_ = false;
    webkit_web_view_send_message_to_page(coquille->vue(), webkit_user_message_new(message_ramasser, nullptr),
                                         nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
  }, this, nullptr);
}

void CoquilleGtk::quitter(int statut) {
  statut_ = statut;
  if (dans_boucle_) {
    gtk_main_quit();
    return;
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (icone_) gtk_status_icon_set_visible(icone_.get(), FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  std::exit(statut);
}

void CoquilleGtk::fin_demandee_recevoir(std::function<void()> gestionnaire) {
  signaux_fin_ = std::make_unique<SignauxFin>(std::move(gestionnaire));
}

void CoquilleGtk::plus_tard(std::chrono::milliseconds delai, std::function<void()> action) {
  using Action = std::function<void()>;
  auto tenue = std::make_unique<Action>(std::move(action));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delai.count()),
      [](gpointer donnees) -> gboolean {
        (*static_cast<Action*>(donnees))();
        return G_SOURCE_REMOVE;
      },
      tenue.release(), [](gpointer donnees) { std::unique_ptr<Action>(static_cast<Action*>(donnees)); });
}

Resultat<ElementMenu> CoquilleGtk::menu_element_creer(std::string_view id, std::string_view texte, bool actif,
                                                      std::optional<std::string_view> accelerateur) {
  if (id.empty() || texte.empty()) return echec("élément de menu sans identifiant ou sans texte");
  ElementMenu element;
  element.id = std::string(id);
  element.texte = std::string(texte);
  element.actif = actif;
  if (accelerateur) element.accelerateur = std::string(*accelerateur);
  return element;
}

Resultat<ElementMenu> CoquilleGtk::menu_separateur_creer() {
  ElementMenu separateur;
  separateur.separateur = true;
  return separateur;
}

Resultat<Menu> CoquilleGtk::menu_creer(std::vector<ElementMenu> elements) {
  if (elements.empty()) return echec("menu vide");
  return Menu{std::move(elements)};
}

Resultat<Rien> CoquilleGtk::icone_notification_creer(DescriptionIcone description) {
  if (icone_) return echec("l'icône de la zone de notification existe déjà");
  auto image = description.image ? pixbuf_de(*description.image) : Possede<GdkPixbuf>(nullptr);
  if (description.image && !image) return echec("image de l'icône invalide");
  description_icone_ = std::move(description);

  GtkWidget* menu = gtk_menu_new();
  if (description_icone_.menu) {
    for (const ElementMenu& element : description_icone_.menu->elements) {
      GtkWidget* article = element.separateur ? gtk_separator_menu_item_new()
                                              : gtk_menu_item_new_with_label(element.texte.c_str());
      if (!element.separateur) {
        g_object_set_data_full(G_OBJECT(article), "tavisen-id", g_strdup(element.id.c_str()), g_free);
        gtk_widget_set_sensitive(article, element.actif ? TRUE : FALSE);
        g_signal_connect(article, "activate", G_CALLBACK(sur_choix_article), &description_icone_);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), article);
    }
  }
  gtk_widget_show_all(menu);
  menu_icone_ = GTK_WIDGET(g_object_ref_sink(menu));

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // The indicator libraries give no left-button release, which the host's click needs.
  // Shown from its creation on, and not named: naming it (its WM_CLASS) unrealizes and shows
  // its window again, and a tray icon shown after its creation unbalances GDK's count of
  // frozen updates, which then prints a CRITICAL at every start.
  icone_.reset(image ? gtk_status_icon_new_from_pixbuf(image.get()) : gtk_status_icon_new());
  if (description_icone_.infobulle) {
    gtk_status_icon_set_tooltip_text(icone_.get(), description_icone_.infobulle->c_str());
    gtk_status_icon_set_title(icone_.get(), description_icone_.infobulle->c_str());
  }
  g_signal_connect(icone_.get(), "button-press-event", G_CALLBACK(sur_pression_icone), &description_icone_);
  g_signal_connect(icone_.get(), "button-release-event", G_CALLBACK(sur_relache_icone), &description_icone_);
  g_object_set_data(G_OBJECT(icone_.get()), "tavisen-menu", menu_icone_);
  // The keyboard's way to the menu; the right button's is the release above.
  g_signal_connect(icone_.get(), "popup-menu", G_CALLBACK(sur_menu_icone), menu_icone_);
  if (description_icone_.menu_au_clic_gauche) {
    g_signal_connect(icone_.get(), "activate", G_CALLBACK(sur_activation_icone), menu_icone_);
  }
  gtk_status_icon_set_visible(icone_.get(), TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return Rien{};
}

void CoquilleGtk::noter_contexte(WebKitScriptMessageReply* reponse, JSCContext* contexte) {
  if (contexte != nullptr) contextes_reponses_[reponse].reset(JSC_CONTEXT(g_object_ref(contexte)));
}

void CoquilleGtk::noter_pression(const GdkEventButton* evenement) {
  if (derniere_pression_ != nullptr) gdk_event_free(reinterpret_cast<GdkEvent*>(derniere_pression_));
  derniere_pression_ =
      reinterpret_cast<GdkEventButton*>(gdk_event_copy(reinterpret_cast<const GdkEvent*>(evenement)));
}

}  // namespace tavisen::plateforme::gtk
