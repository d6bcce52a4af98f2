#include "plateforme/windows/message_systeme.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include <windows.h>

#include "plateforme/erreur_systeme.h"
#include "plateforme/windows/conversion.h"

namespace tavisen::plateforme::windows {

namespace {

struct LiberationLocale {
  void operator()(wchar_t* tampon) const { LocalFree(tampon); }
};

}  // namespace

std::optional<std::string> message_systeme(std::uint32_t code) {
  wchar_t* brut = nullptr;
  // Language 0: the thread's, then the user's, then the system's language, as the system
  // chooses for its own dialogs. Inserts are ignored: a message with %1 has no arguments here.
  const DWORD longueur = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&brut), 0, nullptr);
  std::unique_ptr<wchar_t, LiberationLocale> tampon(brut);
  if (longueur == 0 || !tampon) return std::nullopt;
  std::wstring_view message(tampon.get(), longueur);
  const auto fin = message.find_last_not_of(L" \t\r\n\f\v");
  if (fin == std::wstring_view::npos) return std::nullopt;
  auto texte = vers_utf8(message.substr(0, fin + 1));
  if (!texte || texte->empty()) return std::nullopt;
  return texte;
}

std::string hresult(std::uint32_t code) {
  const std::uint32_t valeur = (code & 0x80000000u) ? code : (0x80070000u | (code & 0xFFFFu));
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "0x%08X", static_cast<unsigned>(valeur));
  return tampon;
}

std::string texte_echec_scellement(std::uint32_t code) {
  const auto message = message_systeme(code);
  return message ? *message + " (" + hresult(code) + ")" : hresult(code);
}

}  // namespace tavisen::plateforme::windows

namespace tavisen::plateforme {

std::string texte_erreur_systeme(int code) {
  // Win32 codes are unsigned; the decimal shown is the one the system's documentation uses.
  const auto valeur = static_cast<std::uint32_t>(code);
  const std::string parenthese = "(os error " + std::to_string(valeur) + ")";
  const auto message = windows::message_systeme(valeur);
  return message ? *message + " " + parenthese : parenthese;
}

std::string texte_derniere_erreur_systeme() {
  return texte_erreur_systeme(static_cast<int>(GetLastError()));
}

}  // namespace tavisen::plateforme
