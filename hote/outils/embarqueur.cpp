// Build-time program: turns the files of ui/ into the C++ tables the host serves the page from.
// Usage: tavisen_embarqueur <ui folder> <server address> <range service address> <output.cpp>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "embarquement.h"

int main(int argc, char** argv) {
  using namespace tavisen::outils;
  if (argc != 5) {
    std::cerr << "usage : tavisen_embarqueur <dossier ui> <serveur> <service des fuites> <sortie.cpp>\n";
    return 2;
  }
  for (const auto& [nom, valeur] : {std::pair{"TAVISEN_SERVEUR", argv[2]}, std::pair{"TAVISEN_SERVICE_FUITES", argv[3]}}) {
    if (const auto verification = reglage_verifier(nom, valeur); !verification) {
      std::cerr << "tavisen_embarqueur : " << verification.erreur() << "\n";
      return 1;
    }
  }
  auto fichiers = dossier_lire(argv[1]);
  if (!fichiers) {
    std::cerr << "tavisen_embarqueur : " << fichiers.erreur() << "\n";
    return 1;
  }
  const auto embarquement = embarquer(std::move(fichiers).valeur(), {argv[2], argv[3]});
  if (!embarquement) {
    std::cerr << "tavisen_embarqueur : " << embarquement.erreur() << "\n";
    return 1;
  }
  std::ofstream sortie(argv[4], std::ios::binary | std::ios::trunc);
  sortie << source_generer(embarquement.valeur());
  sortie.close();
  if (!sortie) {
    // A half-written table must not pass for an up-to-date one at the next build.
    std::error_code ignoree;
    std::filesystem::remove(argv[4], ignoree);
    std::cerr << "tavisen_embarqueur : écriture impossible de " << argv[4] << "\n";
    return 1;
  }
  return 0;
}
