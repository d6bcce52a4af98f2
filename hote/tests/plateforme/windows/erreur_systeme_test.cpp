// The failure texts built from the system's message table. Message texts differ by language and
// by Windows version, so only their shape is checked, never their words.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "plateforme/erreur_systeme.h"
#include "plateforme/windows/message_systeme.h"

namespace tavisen::plateforme {
namespace {

// Codes no Windows has a message for.
constexpr int sans_message_win32 = 0xFFFF;
constexpr int sans_message = 1234567;

bool finit_par(const std::string& texte, const std::string& fin) {
  return texte.size() >= fin.size() && texte.compare(texte.size() - fin.size(), fin.size(), fin) == 0;
}

// A message, trimmed, then exactly one space and the parenthesis.
void verifier_forme(const std::string& texte, const std::string& parenthese) {
  ASSERT_TRUE(finit_par(texte, " " + parenthese)) << texte;
  const std::string message = texte.substr(0, texte.size() - parenthese.size() - 1);
  ASSERT_FALSE(message.empty()) << texte;
  EXPECT_EQ(std::string(" \t\r\n").find(message.back()), std::string::npos) << texte;
  EXPECT_EQ(texte.find_first_of("\r\n"), std::string::npos) << texte;
}

TEST(ErreurSystemeWindows, MessageDuSystemeSuiviDuCodeDecimal) {
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                         ERROR_DIR_NOT_EMPTY}) {
    SCOPED_TRACE(code);
    verifier_forme(texte_erreur_systeme(code), "(os error " + std::to_string(code) + ")");
  }
}

TEST(ErreurSystemeWindows, CodeSansMessageDonneLaParentheseSeule) {
  ASSERT_FALSE(windows::message_systeme(sans_message).has_value());
  EXPECT_EQ(texte_erreur_systeme(sans_message), "(os error 1234567)");
}

TEST(ErreurSystemeWindows, DerniereErreurEstCelleDeGetLastError) {
  SetLastError(ERROR_PATH_NOT_FOUND);
  verifier_forme(texte_derniere_erreur_systeme(), "(os error 3)");
}

TEST(ErreurSystemeWindows, HresultDesCodesWin32EtDesHresultDejaFormes) {
  const struct {
    std::uint32_t code;
    const char* attendu;
  } cas[] = {
      {ERROR_ACCESS_DENIED, "0x80070005"},
      {ERROR_INVALID_DATA, "0x8007000D"},
      {0xFFFF, "0x8007FFFF"},
      {0x80090005u, "0x80090005"},  // NTE_BAD_DATA, as DPAPI reports it
  };
  for (const auto& c : cas) EXPECT_EQ(windows::hresult(c.code), c.attendu);
}

TEST(ErreurSystemeWindows, EchecDeScellementMessageEtHresult) {
  verifier_forme(windows::texte_echec_scellement(ERROR_ACCESS_DENIED), "(0x80070005)");
  ASSERT_FALSE(windows::message_systeme(sans_message_win32).has_value());
  EXPECT_EQ(windows::texte_echec_scellement(sans_message_win32), "0x8007FFFF");
}

}  // namespace
}  // namespace tavisen::plateforme
