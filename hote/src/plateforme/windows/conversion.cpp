/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls, each in two passes: the first
 * measures the output, the second fills a buffer of exactly that size. Empty input gives an empty
 * result without calling the system; input longer than INT_MAX units, or invalid in its encoding,
 * gives nothing.
 */
#include "plateforme/windows/conversion.h"

#include <climits>

#include <windows.h>

namespace tavisen::plateforme::windows {

std::optional<std::wstring> vers_utf16(std::string_view texte) {
  // Handled apart because the calls answer 0, their failure value, for zero-length input.
  if (texte.empty()) return std::wstring();
  if (texte.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int longueur = static_cast<int>(texte.size());
  const int taille =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, texte.data(), longueur, nullptr, 0);
  if (taille <= 0) return std::nullopt;
  std::wstring resultat(static_cast<std::size_t>(taille), L'\0');
  // Any count but the measured one is taken as a failed conversion.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, texte.data(), longueur, resultat.data(),
                          taille) != taille) {
    return std::nullopt;
  }
  return resultat;
}

std::optional<std::string> vers_utf8(std::wstring_view texte) {
  if (texte.empty()) return std::string();
  if (texte.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int longueur = static_cast<int>(texte.size());
  // WC_ERR_INVALID_CHARS makes a lone surrogate a failure instead of U+FFFD.
  const int taille = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, texte.data(), longueur,
                                         nullptr, 0, nullptr, nullptr);
  if (taille <= 0) return std::nullopt;
  std::string resultat(static_cast<std::size_t>(taille), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, texte.data(), longueur, resultat.data(),
                          taille, nullptr, nullptr) != taille) {
    return std::nullopt;
  }
  return resultat;
}

}  // namespace tavisen::plateforme::windows
