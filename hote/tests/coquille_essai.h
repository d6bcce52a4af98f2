#pragma once
// A shell that writes down, in one journal and in order, everything the host asks of it: the
// window operations, the events, quitting, and the menu and icon it is asked to build.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/coquille.h"

namespace tavisen::essais {

class Journal {
 public:
  std::vector<std::string> lignes;
  void noter(std::string ligne) { lignes.push_back(std::move(ligne)); }
};

class FenetreEssai : public plateforme::Fenetre {
 public:
  explicit FenetreEssai(Journal& journal) : journal_(journal) {}

  std::optional<bool> visible = false;  // empty: the question fails
  plateforme::GestionnaireFenetre gestionnaire;

  bool afficher() override { return noter("afficher"); }
  bool masquer() override { return noter("masquer"); }
  bool reduire() override { return noter("reduire"); }
  bool restaurer_reduction() override { return noter("restaurer_reduction"); }
  bool agrandir() override { return noter("agrandir"); }
  bool restaurer_agrandissement() override { return noter("restaurer_agrandissement"); }
  bool donner_focus() override { return noter("donner_focus"); }
  std::optional<bool> est_agrandie() const override { return false; }
  std::optional<bool> est_visible() const override { return visible; }
  void evenements_recevoir(plateforme::GestionnaireFenetre g) override { gestionnaire = std::move(g); }

 private:
  bool noter(const char* operation) {
    journal_.noter(std::string("fenetre:") + operation);
    return false;  // every operation fails: the host must not care
  }
  Journal& journal_;
};

class CoquilleEssai : public plateforme::Coquille {
 public:
  Journal journal;
  std::optional<FenetreEssai> principale{std::in_place, journal};
  std::optional<plateforme::DescriptionIcone> icone;
  // The step that fails, by its journal line ("menu_element:quitter", "menu", "icone", ...).
  std::string echec_a;
  // Whether the page hears the events (a page of the application's own origin).
  bool page_ecoute = false;
  // The actions asked for later, run by the test.
  std::vector<std::function<void()>> plus_tard_demandes;
  // What the host does when the system asks the program to end; the test plays the system.
  std::function<void()> fin_demandee;

  plateforme::Fenetre* fenetre(std::string_view libelle) override {
    return libelle == "main" && principale ? &*principale : nullptr;
  }
  bool emettre(std::string_view nom, const nlohmann::json& charge) override {
    journal.noter("emettre:" + std::string(nom) + ":" + charge.dump());
    return page_ecoute;
  }
  void plus_tard(std::chrono::milliseconds delai, std::function<void()> action) override {
    journal.noter("plus_tard:" + std::to_string(delai.count()));
    plus_tard_demandes.push_back(std::move(action));
  }
  void quitter(int statut) override { journal.noter("quitter:" + std::to_string(statut)); }
  void memoire_liberer() override { journal.noter("memoire_liberer"); }
  void fin_demandee_recevoir(std::function<void()> gestionnaire) override { fin_demandee = std::move(gestionnaire); }

  Resultat<plateforme::ElementMenu> menu_element_creer(std::string_view id, std::string_view texte, bool actif,
                                                        std::optional<std::string_view> accelerateur) override {
    const std::string ligne = "menu_element:" + std::string(id);
    journal.noter(ligne);
    if (ligne == echec_a) return echec("élément refusé");
    plateforme::ElementMenu element;
    element.id = std::string(id);
    element.texte = std::string(texte);
    element.actif = actif;
    if (accelerateur) element.accelerateur = std::string(*accelerateur);
    return element;
  }
  Resultat<plateforme::ElementMenu> menu_separateur_creer() override {
    journal.noter("menu_separateur");
    if (echec_a == "menu_separateur") return echec("séparateur refusé");
    plateforme::ElementMenu separateur;
    separateur.separateur = true;
    return separateur;
  }
  Resultat<plateforme::Menu> menu_creer(std::vector<plateforme::ElementMenu> elements) override {
    journal.noter("menu");
    if (echec_a == "menu") return echec("menu refusé");
    return plateforme::Menu{std::move(elements)};
  }
  Resultat<Rien> icone_notification_creer(plateforme::DescriptionIcone description) override {
    journal.noter("icone");
    if (echec_a == "icone") return echec("icône refusée");
    icone = std::move(description);
    return Rien{};
  }
};

}  // namespace tavisen::essais
