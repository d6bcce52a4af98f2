// The bridge's native half: every message of the page arrives here, is checked, and answered.
// Nothing of what the page sends is written anywhere: arguments carry secrets (file contents
// with the session token, clipboard text).

#include <keybinder.h>
#include <libnotify/notify.h>

#include <string>
#include <utility>

#include "configuration/identite.h"
#include "plateforme/demarrage_auto.h"
#include "plateforme/gtk/coquille_gtk.h"
#include "plateforme/gtk/message_pont.h"
#include "plateforme/gtk/ouverture.h"
#include "plateforme/gtk/raccourci.h"

namespace tavisen::plateforme::gtk {

namespace {

// Gives a value only when the arguments are an object and the key holds a string. A number, null
// or missing key all give empty, which callers report as a missing argument.
std::optional<std::string> texte_de(const nlohmann::json& arguments, const char* cle) {
  if (!arguments.is_object()) return std::nullopt;
  auto it = arguments.find(cle);
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string argument_manquant(std::string_view cle, std::string_view commande) {
  return "argument " + std::string(cle) + " invalide ou absent pour la commande " + std::string(commande);
}

// Carries the shell and a reply reference across the asynchronous clipboard read; the callback
// frees both.
struct AttenteReponse {
  CoquilleGtk* coquille;
  WebKitScriptMessageReply* reponse;
};

// Runs on the main loop once per request. A null text, when the clipboard holds no text, answers
// null. The reference taken at the request is dropped after answering, then the carrier is
// deleted.
void sur_texte_presse_papiers(GtkClipboard*, const gchar* texte, gpointer donnees) {
  auto* attente = static_cast<AttenteReponse*>(donnees);
  attente->coquille->repondre(attente->reponse, texte ? nlohmann::json(texte) : nlohmann::json(nullptr));
  webkit_script_message_reply_unref(attente->reponse);
  delete attente;
}

// libnotify talks to the notification daemon synchronously over D-Bus; without a daemon, or
// with one that does not answer, that would freeze the window. One worker thread sends them,
// one at a time, and the answer comes back through the main loop.
struct EnvoiNotification {
  // Created on the main thread and filled on the worker. reussi and erreur are read only after
  // g_idle_add has handed the object back to the main loop, where it is deleted.
  CoquilleGtk* coquille;
  WebKitScriptMessageReply* reponse;
  std::string titre;
  std::string corps;
  std::string erreur;
  bool reussi = false;
};

// Runs on the main loop, where the reply may be used. It answers null on success and otherwise
// refuses with the stored error. It then drops the reply reference taken when the send was queued.
gboolean sur_notification_envoyee(gpointer donnees) {
  auto* envoi = static_cast<EnvoiNotification*>(donnees);
  if (envoi->reussi) {
    envoi->coquille->repondre(envoi->reponse, nullptr);
  } else {
    envoi->coquille->refuser(envoi->reponse, "notification impossible : " + envoi->erreur);
  }
  webkit_script_message_reply_unref(envoi->reponse);
  delete envoi;
  return G_SOURCE_REMOVE;
}

// Pool worker: the notification is shown synchronously here. When the failure brings no GError,
// "service indisponible" is reported as the reason. The g_idle_add call passes the envoi back to
// the main loop.
void envoyer_notification(gpointer donnees, gpointer) {
  auto* envoi = static_cast<EnvoiNotification*>(donnees);
  NotifyNotification* notification = notify_notification_new(envoi->titre.c_str(), envoi->corps.c_str(), nullptr);
  GError* erreur = nullptr;
  envoi->reussi = notify_notification_show(notification, &erreur) != FALSE;
  if (!envoi->reussi) envoi->erreur = erreur ? erreur->message : "service indisponible";
  g_clear_error(&erreur);
  g_object_unref(notification);
  g_idle_add(sur_notification_envoyee, envoi);
}

GThreadPool* fil_notifications() {
  // Created on first use through the static's initialisation. With one thread at most,
  // notifications go out one after another in push order.
  static GThreadPool* fil = g_thread_pool_new(envoyer_notification, nullptr, 1, FALSE, nullptr);
  return fil;
}

// Handed to keybinder with liberer_raccourci as its free function, so it lives exactly as long as
// the binding.
struct RaccourciPose {
  CoquilleGtk* coquille;
  std::string combinaison;
};

// Passes on the combination as the page wrote it, not keybinder's native text, so the page sees
// the string it registered.
void sur_raccourci(const char*, void* donnees) {
  auto* pose = static_cast<RaccourciPose*>(donnees);
  pose->coquille->raccourci_presse(pose->combinaison);
}

void liberer_raccourci(void* donnees) { delete static_cast<RaccourciPose*>(donnees); }

// The dark flag wins. Otherwise a theme name ending in -dark or :dark, compared in lowercase,
// counts as dark: "Adwaita-Dark" becomes "adwaita-dark" and gives "dark". Null only when GTK has
// no default settings.
const char* theme_systeme() {
  GtkSettings* reglages = gtk_settings_get_default();
  if (reglages == nullptr) return nullptr;
  gboolean sombre = FALSE;
  gchar* nom = nullptr;
  g_object_get(reglages, "gtk-application-prefer-dark-theme", &sombre, "gtk-theme-name", &nom, nullptr);
  std::string theme = nom ? nom : "";
  g_free(nom);
  for (char& c : theme) c = static_cast<char>(g_ascii_tolower(c));
  if (sombre || theme.ends_with("-dark") || theme.ends_with(":dark")) return "dark";
  return "light";
}

}  // namespace

// Uses the JSC context stored for this reply when there is one, taking it out of the map;
// otherwise it makes a new context. Strings become JSC string values, and every other value is
// sent as JSON text that JSC parses.
void CoquilleGtk::repondre(WebKitScriptMessageReply* reponse, const nlohmann::json& valeur) {
  auto noeud = contextes_reponses_.extract(reponse);
  Possede<JSCContext> contexte(noeud ? noeud.mapped().release() : jsc_context_new());
  Possede<JSCValue> valeur_js(nullptr);
  if (valeur.is_string()) {
    // A file's text goes back as a string value: JSON-encoded here, it would be decoded again
    // before the page even sees it.
    const std::string& texte = valeur.get_ref<const std::string&>();
    // g_bytes_new_static wraps the text's own buffer without copying it.
    GBytes* octets = g_bytes_new_static(texte.data(), texte.size());
    valeur_js.reset(jsc_value_new_string_from_bytes(contexte.get(), octets));
    g_bytes_unref(octets);
  } else {
    // The replace handler writes invalid UTF-8 as replacement characters instead of throwing, so
    // serialising an answer cannot fail.
    const std::string texte = valeur.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    valeur_js.reset(jsc_value_new_from_json(contexte.get(), texte.c_str()));
  }
  webkit_script_message_reply_return_value(reponse, valeur_js.get());
}

// Drops any context stored for this reply, since a refusal builds no value.
void CoquilleGtk::refuser(WebKitScriptMessageReply* reponse, const std::string& texte) {
  contextes_reponses_.erase(reponse);
  webkit_script_message_reply_return_error_message(reponse, texte.c_str());
}

void CoquilleGtk::traiter_message(const std::string& texte, std::optional<std::string> contenu,
                                  WebKitScriptMessageReply* reponse) {
  // A malformed message is refused with the reader's own text, before any origin or grant check.
  auto lu = message_pont_assembler(texte, std::move(contenu));
  if (!lu) {
    refuser(reponse, lu.erreur());
    return;
  }
  MessagePont message = std::move(lu).valeur();
  const std::string& commande = message.commande;
  const nlohmann::json& arguments = message.arguments;
  // Read once, so the grant check and the own-command check judge the same origin.
  const bool propre = origine_propre();

  if (commande.starts_with("plugin:")) {
    std::optional<std::string> adresse;
    // Only http commands pass their url to the grant check; for every other command it stays
    // empty.
    if (commande.starts_with("plugin:http|")) adresse = texte_de(arguments, "url");
    const std::optional<std::string_view> url =
        adresse ? std::optional<std::string_view>(*adresse) : std::nullopt;
    // Checked at every call: the page's capability, for this window and origin.
    if (!contexte_.autoriser(commande, contexte_.fenetre.libelle, propre, url)) {
      refuser(reponse, "commande non autorisée : " + commande);
      return;
    }
    facilite(commande, arguments, reponse);
    return;
  }

  // The program's own commands need no grant, but only the embedded page may call them.
  if (!propre) {
    refuser(reponse, "commande refusée hors de la page de l'application");
    return;
  }
  // The name is copied for the answer's error text, because command and arguments are moved into
  // the queue.
  std::string nom = message.commande;
  // The closure holds its own reply reference until conclure_commande drops it. It also captures
  // this.
  file_commandes_.ajouter(std::move(message.commande), std::move(message.arguments),
                          [this, nom = std::move(nom), reponse = webkit_script_message_reply_ref(reponse)](
                              FileCommandes::Reponse resultat) { conclure_commande(nom, reponse, resultat); });
}

// Three outcomes. No answer means the name is no command. A failed result refuses with its error.
// Otherwise the value is returned. In each case the reference taken at queuing is dropped.
void CoquilleGtk::conclure_commande(const std::string& commande, WebKitScriptMessageReply* reponse,
                                    const FileCommandes::Reponse& resultat) {
  if (!resultat) {
    refuser(reponse, "commande " + commande + " introuvable");
  } else if (!*resultat) {
    refuser(reponse, resultat->erreur());
  } else {
    repondre(reponse, resultat->valeur());
  }
  webkit_script_message_reply_unref(reponse);
}

// Dispatches a granted plugin command by exact name. Every branch answers or refuses once before
// returning, except clipboard read and notify: their callbacks answer later.
void CoquilleGtk::facilite(const std::string& cle, const nlohmann::json& arguments,
                           WebKitScriptMessageReply* reponse) {
  FenetreGtk& fenetre = *fenetre_;
  // absent returns void, so "return absent(...)" refuses and ends the branch in one step.
  const auto absent = [&](const char* nom) { refuser(reponse, argument_manquant(nom, cle)); };

  if (cle == "plugin:event|listen") {
    if (!texte_de(arguments, "event")) return absent("event");
    // Listener ids come from the shell's counter, one per listen. unlisten reads no id and always
    // succeeds.
    repondre(reponse, prochain_ecouteur_++);
  } else if (cle == "plugin:event|unlisten") {
    repondre(reponse, nullptr);
  } else if (cle == "plugin:window|theme") {
    const char* theme = theme_systeme();
    repondre(reponse, theme ? nlohmann::json(theme) : nlohmann::json(nullptr));
  } else if (cle == "plugin:window|start_dragging") {
    // Only a recorded primary-button press can start a drag. Its root position and time go to the
    // move so that it starts from that press.
    GdkEventButton* pression = derniere_pression_;
    if (pression == nullptr || pression->button != 1) {
      refuser(reponse, "aucun bouton enfoncé");
      return;
    }
    gtk_window_begin_move_drag(fenetre.gtk(), static_cast<gint>(pression->button),
                               static_cast<gint>(pression->x_root), static_cast<gint>(pression->y_root),
                               pression->time);
    repondre(reponse, nullptr);
  } else if (cle == "plugin:window|internal_toggle_maximize") {
    // An unknown state counts as not maximized, so the toggle then maximizes.
    if (fenetre.est_agrandie().value_or(false)) {
      fenetre.restaurer_agrandissement();
    } else {
      fenetre.agrandir();
    }
    repondre(reponse, nullptr);
  } else if (cle == "plugin:window|show" || cle == "plugin:window|hide" || cle == "plugin:window|minimize" ||
             cle == "plugin:window|maximize" || cle == "plugin:window|unmaximize" ||
             cle == "plugin:window|set_focus") {
    if (cle.ends_with("|show")) montrer(fenetre);
    if (cle.ends_with("|hide")) fenetre.masquer();
    if (cle.ends_with("|minimize")) fenetre.reduire();
    // "|unmaximize" also ends in "|maximize", so it is excluded here; this way each name triggers
    // exactly one action.
    if (cle.ends_with("|maximize") && !cle.ends_with("|unmaximize")) fenetre.agrandir();
    if (cle.ends_with("|unmaximize")) fenetre.restaurer_agrandissement();
    if (cle.ends_with("|set_focus")) fenetre.donner_focus();
    repondre(reponse, nullptr);
  } else if (cle == "plugin:window|is_visible") {
    repondre(reponse, fenetre.est_visible().value_or(false));
  } else if (cle == "plugin:window|is_maximized") {
    repondre(reponse, fenetre.est_agrandie().value_or(false));
  } else if (cle == "plugin:app|version") {
    repondre(reponse, contexte_.version);
  } else if (cle == "plugin:app|name") {
    repondre(reponse, contexte_.nom_produit);
  } else if (cle == "plugin:app|identifier") {
    repondre(reponse, contexte_.identifiant);
  } else if (cle == "plugin:clipboard-manager|write_text") {
    const auto texte = texte_de(arguments, "text");
    if (!texte) return absent("text");
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), texte->c_str(),
                           static_cast<gint>(texte->size()));
    repondre(reponse, nullptr);
  } else if (cle == "plugin:clipboard-manager|read_text") {
    // Asynchronous: waiting for the owner of the clipboard here would run a nested loop.
    auto* attente = new AttenteReponse{this, webkit_script_message_reply_ref(reponse)};
    // Only the request is made here; the reply stays open until sur_texte_presse_papiers answers
    // it.
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), sur_texte_presse_papiers, attente);
  } else if (cle == "plugin:notification|is_permission_granted") {
    // The desktop asks no permission for notifications: whether one shows is the daemon's.
    repondre(reponse, notify_is_initted() != FALSE);
  } else if (cle == "plugin:notification|request_permission") {
    repondre(reponse, notify_is_initted() ? "granted" : "denied");
  } else if (cle == "plugin:notification|notify") {
    // Missing options read as a null value, which is not an object, so texte_de reports
    // options.title as absent instead of failing.
    static const nlohmann::json sans_options;
    const auto trouvees = arguments.find("options");
    const nlohmann::json& options = trouvees != arguments.end() ? *trouvees : sans_options;
    const auto titre = texte_de(options, "title");
    if (!titre) return absent("options.title");
    // Checked before the envoi is allocated, so a refusal leaves nothing to free.
    if (!notify_is_initted()) {
      refuser(reponse, "notifications indisponibles");
      return;
    }
    // The reply gets its own reference, dropped by sur_notification_envoyee; a missing body
    // becomes empty text.
    auto* envoi = new EnvoiNotification{this, webkit_script_message_reply_ref(reponse), *titre,
                                        texte_de(options, "body").value_or(""), {}, false};
    g_thread_pool_push(fil_notifications(), envoi, nullptr);
  } else if (cle == "plugin:global-shortcut|register") {
    const auto combinaison = texte_de(arguments, "shortcut");
    if (!combinaison) return absent("shortcut");
    const auto natif = raccourci_traduire(*combinaison);
    if (!natif) {
      refuser(reponse, "raccourci invalide : " + *combinaison);
      return;
    }
    // Keyed by the page's text, so registering the same text twice is refused before keybinder is
    // asked.
    if (raccourcis_.contains(*combinaison)) {
      refuser(reponse, "raccourci déjà enregistré : " + *combinaison);
      return;
    }
    // When the bind succeeds, keybinder owns pose and frees it through liberer_raccourci once the
    // binding is removed.
    auto* pose = new RaccourciPose{this, *combinaison};
    if (!keybinder_bind_full(natif->c_str(), sur_raccourci, pose, liberer_raccourci)) {
      // keybinder keeps nothing of a binding it could not grab; the data goes with it.
      refuser(reponse, "raccourci indisponible : " + *combinaison);
      return;
    }
    // Stores the native form, which is what unbinding needs.
    raccourcis_[*combinaison] = *natif;
    repondre(reponse, nullptr);
  } else if (cle == "plugin:global-shortcut|unregister") {
    const auto combinaison = texte_de(arguments, "shortcut");
    if (!combinaison) return absent("shortcut");
    auto it = raccourcis_.find(*combinaison);
    if (it == raccourcis_.end()) {
      refuser(reponse, "raccourci non enregistré : " + *combinaison);
      return;
    }
    // Unbinds by the stored native form; keybinder then frees the matching pose.
    keybinder_unbind_all(it->second.c_str());
    raccourcis_.erase(it);
    repondre(reponse, nullptr);
  } else if (cle == "plugin:opener|open_url") {
    const auto adresse = texte_de(arguments, "url");
    if (!adresse) return absent("url");
    auto ouvert = adresse_ouvrir(*adresse);
    if (!ouvert) {
      refuser(reponse, ouvert.erreur());
      return;
    }
    repondre(reponse, nullptr);
  } else if (cle == "plugin:autostart|is_enabled" || cle == "plugin:autostart|enable" ||
             cle == "plugin:autostart|disable") {
    // resultat starts failed and each branch sets it. enable looks up the program's path first and
    // passes that failure on as the error.
    const std::string nom(identite::nom_produit);
    Resultat<nlohmann::json> resultat = echec("");
    if (cle.ends_with("|is_enabled")) {
      auto actif = demarrage_auto_est_actif(nom);
      resultat = actif ? Resultat<nlohmann::json>(actif.valeur()) : Resultat<nlohmann::json>(echec(actif.erreur()));
    } else if (cle.ends_with("|enable")) {
      auto programme = chemin_programme();
      auto fait = programme ? demarrage_auto_activer(nom, programme.valeur()) : Resultat<Rien>(echec(programme.erreur()));
      resultat = fait ? Resultat<nlohmann::json>(nullptr) : Resultat<nlohmann::json>(echec(fait.erreur()));
    } else {
      auto fait = demarrage_auto_desactiver(nom);
      resultat = fait ? Resultat<nlohmann::json>(nullptr) : Resultat<nlohmann::json>(echec(fait.erreur()));
    }
    if (resultat) {
      repondre(reponse, resultat.valeur());
    } else {
      refuser(reponse, resultat.erreur());
    }
  } else {
    // Granted to the page but not offered by this shell.
    refuser(reponse, "commande " + cle + " indisponible");
  }
}

// A press reaches the page only while its origin is the application's own; otherwise it is dropped
// without notice.
void CoquilleGtk::raccourci_presse(const std::string& combinaison) {
  if (!origine_propre()) return;
  envoyer_a_la_page({{"raccourci", combinaison}});
}

}  // namespace tavisen::plateforme::gtk
