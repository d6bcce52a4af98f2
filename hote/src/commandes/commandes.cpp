/*
 * Answers the page's native commands by looking the name up in a fixed table of twelve handlers
 * and running the one found. Each handler reads its arguments through an Arguments view over the
 * JSON record, then calls the local file store, the main window, the shell or the platform
 * autostart functions. It turns their Resultat into a JSON value or a failure text.
 * commande_hors_fil keeps its own list of the four local_ command names apart from the table, so a
 * new file command must be added to both before it can run off the event loop.
 */
#include "commandes/commandes.h"

#include <array>
#include <string>

#include "configuration/identite.h"
#include "fenetre.h"
#include "plateforme/demarrage_auto.h"
#include "stockage/stockage_local.h"

namespace tavisen {

namespace {

using nlohmann::json;
using Reponse = Resultat<json>;

// Arguments are read before the command runs: a call with a missing or mistyped key does nothing.
class Arguments {
 public:
  // Holds references only: commande_ points at the table's name and record_ at the caller's JSON,
  // so an Arguments must not outlive the commande_traiter call that builds it.
  Arguments(std::string_view commande, const json& record) : commande_(commande), record_(record) {}

  // Gives a pointer into the record instead of a copy; null when the key is absent or holds a
  // number, boolean, null or anything else but a string.
  const std::string* texte(std::string_view cle) const {
    const json* valeur = trouver(cle);
    return valeur != nullptr && valeur->is_string() ? &valeur->get_ref<const std::string&>()
                                                    : nullptr;
  }
  // Only a JSON boolean counts: the string "true" or the number 1 gives nullopt.
  std::optional<bool> booleen(std::string_view cle) const {
    const json* valeur = trouver(cle);
    if (valeur == nullptr || !valeur->is_boolean()) return std::nullopt;
    return valeur->get<bool>();
  }
  Echec invalide(std::string_view cle) const {
    return echec("argument invalide pour la commande " + std::string(commande_) + " : clé « " +
                 std::string(cle) + " » absente ou de mauvais type");
  }

 private:
  const json* trouver(std::string_view cle) const {
    // A record that is not an object (null, array, text) makes every key missing, so any command
    // needing an argument fails with invalide.
    if (!record_.is_object()) return nullptr;
    const auto it = record_.find(cle);
    return it == record_.end() ? nullptr : &*it;
  }

  std::string_view commande_;
  const json& record_;
};

// Collapses a Resultat<Rien> into the bridge's answer: JSON null on success, the same failure text
// otherwise.
Reponse nul_ou_echec(const Resultat<Rien>& resultat) {
  if (!resultat) return echec(resultat.erreur());
  return json(nullptr);
}

Reponse local_lire(plateforme::Coquille&, const Arguments& arguments) {
  const std::string* nom = arguments.texte("nom");
  if (nom == nullptr) return arguments.invalide("nom");
  auto lu = fichier_local_lire(*nom);
  if (!lu) return echec(lu.erreur());
  // An empty optional inside a successful read answers null, which the page can tell apart from a
  // failure.
  if (!lu.valeur()) return json(nullptr);
  return json(*std::move(lu).valeur());
}

Reponse local_ecrire(plateforme::Coquille& coquille, const Arguments& arguments) {
  const std::string* nom = arguments.texte("nom");
  if (nom == nullptr) return arguments.invalide("nom");
  const std::string* contenu = arguments.texte("contenu");
  if (contenu == nullptr) return arguments.invalide("contenu");
  auto ecrit = fichier_local_ecrire(*nom, *contenu);
  // The page writes its session file once an unlock has opened the vault: whatever the
  // previous session held, the page no longer does.
  if (ecrit && *nom == "session.bin") coquille.memoire_liberer();
  return nul_ou_echec(ecrit);
}

Reponse local_supprimer(plateforme::Coquille&, const Arguments& arguments) {
  const std::string* nom = arguments.texte("nom");
  if (nom == nullptr) return arguments.invalide("nom");
  return nul_ou_echec(fichier_local_supprimer(*nom));
}

Reponse local_tout_effacer(plateforme::Coquille&, const Arguments&) {
  return nul_ou_echec(fichiers_locaux_effacer());
}

// The window commands never fail: a missing window or a refused operation changes nothing the
// page could act on.
Reponse fenetre_reduire(plateforme::Coquille& coquille, const Arguments&) {
  if (plateforme::Fenetre* fenetre = fenetre_principale(coquille)) fenetre->reduire();
  return json(nullptr);
}

Reponse fenetre_agrandir(plateforme::Coquille& coquille, const Arguments&) {
  if (plateforme::Fenetre* fenetre = fenetre_principale(coquille)) {
    // An unknown maximized state counts as not maximized, so the toggle then maximizes.
    if (fenetre->est_agrandie().value_or(false)) {
      fenetre->restaurer_agrandissement();
    } else {
      fenetre->agrandir();
    }
  }
  return json(nullptr);
}

Reponse fenetre_masquer(plateforme::Coquille& coquille, const Arguments&) {
  if (plateforme::Fenetre* fenetre = fenetre_principale(coquille)) fenetre->masquer();
  return json(nullptr);
}

Reponse fenetre_afficher(plateforme::Coquille& coquille, const Arguments&) {
  fenetre_principale_afficher(coquille);
  return json(nullptr);
}

Reponse quitter(plateforme::Coquille& coquille, const Arguments&) {
  coquille.quitter(0);
  return json(nullptr);
}

Reponse version_application(plateforme::Coquille&, const Arguments&) {
  return json(std::string(identite::version));
}

Reponse demarrage_auto_actif(plateforme::Coquille&, const Arguments&) {
  auto actif = plateforme::demarrage_auto_est_actif(identite::nom_produit);
  if (!actif) return echec(actif.erreur());
  return json(actif.valeur());
}

Reponse demarrage_auto_definir(plateforme::Coquille&, const Arguments& arguments) {
  const std::optional<bool> actif = arguments.booleen("actif");
  if (!actif) return arguments.invalide("actif");
  // Disabling needs no program path; enabling registers the current program's path, and a failure
  // to find it ends the command before anything is registered.
  if (!*actif) return nul_ou_echec(plateforme::demarrage_auto_desactiver(identite::nom_produit));
  auto programme = plateforme::chemin_programme();
  if (!programme) return echec(programme.erreur());
  return nul_ou_echec(
      plateforme::demarrage_auto_activer(identite::nom_produit, programme.valeur()));
}

struct Commande {
  std::string_view nom;
  Reponse (*executer)(plateforme::Coquille&, const Arguments&);
};

// The names are those the page sends and are compared exactly; the loop in commande_traiter stops
// at the first match, so a duplicate name would hide the later entry.
constexpr std::array<Commande, 12> commandes = {{
    {"local_lire", local_lire},
    {"local_ecrire", local_ecrire},
    {"local_supprimer", local_supprimer},
    {"local_tout_effacer", local_tout_effacer},
    {"fenetre_reduire", fenetre_reduire},
    {"fenetre_agrandir", fenetre_agrandir},
    {"fenetre_masquer", fenetre_masquer},
    {"fenetre_afficher", fenetre_afficher},
    {"quitter", quitter},
    {"version_application", version_application},
    {"demarrage_auto_actif", demarrage_auto_actif},
    {"demarrage_auto_definir", demarrage_auto_definir},
}};

}  // namespace

std::optional<Resultat<json>> commande_traiter(plateforme::Coquille& coquille, std::string_view nom,
                                               const json& arguments) {
  for (const Commande& commande : commandes) {
    // Arguments gets the table's name, equal to nom here, so the failure text names the command as
    // the table spells it.
    if (commande.nom == nom) return commande.executer(coquille, Arguments(commande.nom, arguments));
  }
  return std::nullopt;
}

// Matches the four local_ names exactly.
bool commande_hors_fil(std::string_view nom) {
  return nom == "local_lire" || nom == "local_ecrire" || nom == "local_supprimer" || nom == "local_tout_effacer";
}

}  // namespace tavisen
