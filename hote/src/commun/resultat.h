#pragma once
// The answer of an operation the page must see fail: either the value or one French failure
// text. Failures travel as values, never as exceptions across the dispatcher.

#include <string>
#include <utility>
#include <variant>

namespace tavisen {

struct Echec {
  std::string texte;
};

// Stands for "no value" in Resultat<Rien>.
struct Rien {};

template <typename T>
class Resultat {
 public:
  Resultat(T valeur) : contenu_(std::move(valeur)) {}
  Resultat(Echec echec) : contenu_(std::move(echec)) {}

  bool ok() const { return std::holds_alternative<T>(contenu_); }
  explicit operator bool() const { return ok(); }

  const T& valeur() const& { return std::get<T>(contenu_); }
  T&& valeur() && { return std::get<T>(std::move(contenu_)); }
  const std::string& erreur() const { return std::get<Echec>(contenu_).texte; }

 private:
  std::variant<T, Echec> contenu_;
};

inline Echec echec(std::string texte) { return Echec{std::move(texte)}; }

}  // namespace tavisen
