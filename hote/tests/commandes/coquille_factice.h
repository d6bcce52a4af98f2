#pragma once
// A shell that records what the host asks of it, with one window whose answers a test sets.

#include <optional>
#include <string>
#include <vector>

#include "plateforme/coquille.h"

namespace tavisen::essais {

class FenetreFactice : public plateforme::Fenetre {
 public:
  std::vector<std::string> appels;
  bool agrandie = false;
  bool refuse = false;  // every operation fails
  bool question_echoue = false;

  bool afficher() override { return noter("afficher"); }
  bool masquer() override { return noter("masquer"); }
  bool reduire() override { return noter("reduire"); }
  bool restaurer_reduction() override { return noter("restaurer_reduction"); }
  bool agrandir() override {
    if (!refuse) agrandie = true;
    return noter("agrandir");
  }
  bool restaurer_agrandissement() override {
    if (!refuse) agrandie = false;
    return noter("restaurer_agrandissement");
  }
  bool donner_focus() override { return noter("donner_focus"); }
  std::optional<bool> est_agrandie() const override {
    if (question_echoue) return std::nullopt;
    return agrandie;
  }
  std::optional<bool> est_visible() const override { return true; }

 private:
  bool noter(const char* appel) {
    appels.push_back(appel);
    return !refuse;
  }
};

class CoquilleFactice : public plateforme::Coquille {
 public:
  std::optional<FenetreFactice> principale = FenetreFactice{};
  std::vector<std::string> libelles_demandes;
  std::vector<int> statuts_de_sortie;
  int evenements_emis = 0;
  int liberations = 0;

  plateforme::Fenetre* fenetre(std::string_view libelle) override {
    libelles_demandes.emplace_back(libelle);
    return libelle == "main" && principale ? &*principale : nullptr;
  }
  bool emettre(std::string_view, const nlohmann::json&) override {
    ++evenements_emis;
    return true;
  }
  void quitter(int statut) override { statuts_de_sortie.push_back(statut); }
  void memoire_liberer() override { ++liberations; }

  bool rien_demande() const {
    return libelles_demandes.empty() && statuts_de_sortie.empty() && evenements_emis == 0;
  }
};

}  // namespace tavisen::essais
