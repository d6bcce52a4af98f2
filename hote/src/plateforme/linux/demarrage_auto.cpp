// The freedesktop autostart entry stands for the Run value; the entry's own switches
// (Hidden, X-GNOME-Autostart-enabled) stand for the StartupApproved value the user sets from
// the system's start-up list.

#include "plateforme/demarrage_auto.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "plateforme/dossier_donnees.h"
#include "plateforme/erreur_systeme.h"
#include "plateforme/fichiers.h"
#include "plateforme/linux/demarrage_auto_linux.h"
#include "plateforme/linux/xdg.h"

namespace tavisen::plateforme {

namespace detail_linux {

std::string argument_exec(std::string_view argument) {
  // Quoted as one argument, so that a path with spaces is not read as a program plus
  // arguments. Inside the quotes " ` $ \ take a backslash; % doubles since it starts field codes.
  std::string guillemets = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') guillemets.push_back('\\');
    if (c == '%') guillemets.push_back('%');
    guillemets.push_back(c);
  }
  guillemets.push_back('"');
  // Then the string-value escapes of the file itself, applied when it is read before the
  // quoting rule: hence four backslashes in the file for one in the path.
  std::string valeur;
  for (char c : guillemets) {
    switch (c) {
      case '\\':
        valeur += "\\\\";
        break;
      case '\n':
        valeur += "\\n";
        break;
      case '\t':
        valeur += "\\t";
        break;
      case '\r':
        valeur += "\\r";
        break;
      default:
        valeur.push_back(c);
    }
  }
  return valeur;
}

std::string entree_autostart(std::string_view nom, const std::filesystem::path& programme) {
  std::string texte = "[Desktop Entry]\nType=Application\nName=";
  texte += nom;
  texte += "\nExec=" + argument_exec(programme.string()) + "\n";
  texte += "X-GNOME-Autostart-enabled=true\n";
  return texte;
}

bool entree_active(std::string_view texte) {
  bool dans_groupe = false, exec = false, desactivee = false;
  std::size_t debut = 0;
  while (debut <= texte.size()) {
    std::size_t fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view ligne = texte.substr(debut, fin - debut);
    debut = fin + 1;
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    if (ligne.empty() || ligne.front() == '#') continue;
    if (ligne.front() == '[') {
      dans_groupe = ligne == "[Desktop Entry]";
      continue;
    }
    if (!dans_groupe) continue;
    const std::size_t egal = ligne.find('=');
    if (egal == std::string_view::npos) continue;
    auto rogner = [](std::string_view s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      return s;
    };
    const std::string_view cle = rogner(ligne.substr(0, egal));
    const std::string_view valeur = rogner(ligne.substr(egal + 1));
    if (cle == "Exec") exec = true;
    if (cle == "Hidden" && valeur == "true") desactivee = true;
    if (cle == "X-GNOME-Autostart-enabled" && valeur == "false") desactivee = true;
  }
  return exec && !desactivee;
}

std::optional<std::filesystem::path> dossier_autostart() {
  auto configuration = configuration_xdg();
  if (!configuration) return std::nullopt;
  return *configuration / "autostart";
}

}  // namespace detail_linux

namespace {

const char* const sans_dossier = "dossier de configuration de l'utilisateur introuvable";

std::filesystem::path chemin_entree(const std::filesystem::path& dossier, std::string_view nom) {
  return dossier / (std::string(nom) + ".desktop");
}

}  // namespace

Resultat<std::filesystem::path> chemin_programme() {
  std::string tampon(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", tampon.data(), tampon.size());
    if (n < 0) return echec(texte_derniere_erreur_systeme());
    if (static_cast<std::size_t>(n) < tampon.size()) {
      tampon.resize(static_cast<std::size_t>(n));
      return std::filesystem::path(tampon);
    }
    tampon.resize(tampon.size() * 2);
  }
}

Resultat<Rien> demarrage_auto_activer(std::string_view nom,
                                      const std::filesystem::path& programme) {
  auto dossier = detail_linux::dossier_autostart();
  if (!dossier) return echec(sans_dossier);
  if (auto cree = dossier_creer(*dossier); !cree) return cree;
  const std::string texte = detail_linux::entree_autostart(nom, programme);
  const std::filesystem::path entree = chemin_entree(*dossier, nom);
  // Written beside and renamed over, so a session starting meanwhile never reads half an entry.
  const std::filesystem::path temporaire = *dossier / ("." + std::string(nom) + ".desktop.tmp");
  const std::span<const std::uint8_t> octets(reinterpret_cast<const std::uint8_t*>(texte.data()),
                                             texte.size());
  if (auto ecrit = fichier_ecrire(temporaire, octets); !ecrit) return ecrit;
  if (auto remplace = fichier_remplacer(temporaire, entree); !remplace) return remplace;
  return dossier_synchroniser(*dossier);
}

Resultat<Rien> demarrage_auto_desactiver(std::string_view nom) {
  auto dossier = detail_linux::dossier_autostart();
  if (!dossier) return echec(sans_dossier);
  if (auto supprime = fichier_supprimer(chemin_entree(*dossier, nom)); !supprime) return supprime;
  return dossier_synchroniser(*dossier);
}

Resultat<bool> demarrage_auto_est_actif(std::string_view nom) {
  auto dossier = detail_linux::dossier_autostart();
  if (!dossier) return echec(sans_dossier);
  const std::filesystem::path entree = chemin_entree(*dossier, nom);
  auto presence = fichier_presence(entree);
  if (!presence) return echec(presence.erreur());
  if (presence.valeur() == Presence::absente) return false;
  // As with a Run value that exists but cannot be read as text: not enabled, and no failure.
  // Only a folder that cannot be looked into is one.
  auto octets = fichier_lire(entree);
  if (!octets) return false;
  const std::string texte(octets.valeur().begin(), octets.valeur().end());
  return detail_linux::entree_active(texte);
}

}  // namespace tavisen::plateforme
