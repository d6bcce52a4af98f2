#pragma once
// Every test that reaches the data folder, the per-user secret or the autostart folder runs in
// a fresh temporary folder: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME (APPDATA on Windows) point
// inside it, so no test can touch the real user's files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tavisen::essais {

class EnvironnementIsole : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device alea;
    racine_ = std::filesystem::temp_directory_path() /
              ("tavisen-essai-" + std::to_string(alea()) + "-" + std::to_string(alea()));
    std::filesystem::create_directories(racine_);
    definir("HOME", (racine_ / "maison").string());
    definir("XDG_DATA_HOME", (racine_ / "donnees").string());
    definir("XDG_CONFIG_HOME", (racine_ / "config").string());
#ifdef _WIN32
    definir("APPDATA", (racine_ / "donnees").string());
#endif
  }

  void TearDown() override {
    std::error_code ignoree;
    std::filesystem::remove_all(racine_, ignoree);
  }

  static void definir(const char* nom, const std::string& valeur) {
#ifdef _WIN32
    _putenv_s(nom, valeur.c_str());
#else
    ::setenv(nom, valeur.c_str(), 1);
#endif
  }

  static void retirer(const char* nom) {
#ifdef _WIN32
    _putenv_s(nom, "");
#else
    ::unsetenv(nom);
#endif
  }

  const std::filesystem::path& racine() const { return racine_; }
  std::filesystem::path dossier_donnees() const { return racine_ / "donnees" / "Tavisen"; }
  std::filesystem::path dossier_config() const { return racine_ / "config"; }

  static std::string contenu(const std::filesystem::path& chemin) {
    std::ifstream flux(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>()};
  }

  static void ecrire(const std::filesystem::path& chemin, const std::string& texte) {
    std::filesystem::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << texte;
  }

 private:
  std::filesystem::path racine_;
};

}  // namespace tavisen::essais
