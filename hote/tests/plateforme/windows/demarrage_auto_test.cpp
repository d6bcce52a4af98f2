// Start with Windows in the registry. Every test redirects HKEY_CURRENT_USER to a scratch key
// of its own, so the user's real start-up entries are never read or touched.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "outils_windows.h"
#include "plateforme/demarrage_auto.h"

namespace tavisen::plateforme {
namespace {

// The Run key under HKEY_CURRENT_USER, where the value "Tavisen" holds the command.
constexpr const wchar_t* cle_run = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// Explorer's approval key, whose value of the same name is binary.
constexpr const wchar_t* cle_approbation =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// A path with a space, so the quoting of the written command matters.
const std::filesystem::path programme = L"C:\\Program Files\\Tavisen\\Tavisen.exe";

// A registry value as read back: its type and its raw bytes.
struct Valeur {
  DWORD type = REG_NONE;
  std::vector<BYTE> donnees;
};

// Builds a 12-byte approval value whose last byte falls in the eight time-stamp bytes, so any
// non-zero dernier makes the stamp non-zero.
std::vector<BYTE> approbation(BYTE premier, BYTE dernier) {
  return {premier, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, dernier};
}

// True only when something comes before " (os error N)" and the text ends with it.
bool finit_par_code(const std::string& texte, DWORD code) {
  const std::string fin = " (os error " + std::to_string(code) + ")";
  return texte.size() > fin.size() && texte.compare(texte.size() - fin.size(), fin.size(), fin) == 0;
}

class DemarrageAutoWindows : public ::testing::Test {
 protected:
  // The scratch key starts empty: each test creates the system keys it wants to exist, since the
  // backend only ever opens them.
  void SetUp() override {
    // The process id and tick count make the name unique, so repeated or parallel runs never share
    // a scratch key.
    nom_brouillon_ = L"Software\\TavisenEssais\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(GetTickCount64());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, nom_brouillon_.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &brouillon_, nullptr),
              ERROR_SUCCESS);
    // For this process, HKEY_CURRENT_USER now opens the scratch key, so the backend's writes land
    // there.
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, brouillon_), ERROR_SUCCESS);
  }

  void TearDown() override {
    // The override is lifted first, so the delete below resolves the name from the real
    // HKEY_CURRENT_USER, where the scratch key lives.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (brouillon_) RegCloseKey(brouillon_);
    RegDeleteTreeW(HKEY_CURRENT_USER, nom_brouillon_.c_str());
  }

  // Paths open under the scratch key directly, which is what the backend sees as
  // HKEY_CURRENT_USER.
  void creer_cle(const wchar_t* chemin) {
    HKEY cle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(brouillon_, chemin, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &cle,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(cle);
  }

  bool cle_existe(const wchar_t* chemin) {
    HKEY cle = nullptr;
    if (RegOpenKeyExW(brouillon_, chemin, 0, KEY_READ, &cle) != ERROR_SUCCESS) return false;
    RegCloseKey(cle);
    return true;
  }

  void poser(const wchar_t* chemin, DWORD type, const std::vector<BYTE>& donnees) {
    ASSERT_EQ(RegSetKeyValueW(brouillon_, chemin, L"Tavisen", type, donnees.data(),
                              static_cast<DWORD>(donnees.size())),
              ERROR_SUCCESS);
  }

  void poser_texte(const wchar_t* chemin, DWORD type, const std::wstring& texte) {
    const auto* debut = reinterpret_cast<const BYTE*>(texte.c_str());
    // The byte count includes the terminating NUL, as a stored string value has it.
    poser(chemin, type, std::vector<BYTE>(debut, debut + (texte.size() + 1) * sizeof(wchar_t)));
  }

  std::optional<Valeur> lire(const wchar_t* chemin) {
    Valeur valeur;
    DWORD taille = 0;
    // The first call has no buffer and only fetches the type and size. RRF_NOEXPAND keeps a
    // REG_EXPAND_SZ value as stored.
    if (RegGetValueW(brouillon_, chemin, L"Tavisen", RRF_RT_ANY | RRF_NOEXPAND, &valeur.type,
                     nullptr, &taille) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    valeur.donnees.resize(taille);
    if (RegGetValueW(brouillon_, chemin, L"Tavisen", RRF_RT_ANY | RRF_NOEXPAND, &valeur.type,
                     valeur.donnees.data(), &taille) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // Trimmed to the size the second call actually returned.
    valeur.donnees.resize(taille);
    return valeur;
  }

  std::wstring nom_brouillon_;
  HKEY brouillon_ = nullptr;
};

TEST_F(DemarrageAutoWindows, ActiverEcritLeCheminEntreGuillemetsEtApprouve) {
  creer_cle(cle_run);
  creer_cle(cle_approbation);
  // Activating twice gives the same values, so activation can be repeated.
  for (int fois = 0; fois < 2; ++fois) {
    ASSERT_TRUE(demarrage_auto_activer("Tavisen", programme));
    auto run = lire(cle_run);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->type, static_cast<DWORD>(REG_SZ));
    const std::wstring attendu = L"\"C:\\Program Files\\Tavisen\\Tavisen.exe\"";
    // The path is written between double quotes because it contains a space.
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(run->donnees.data())), attendu);
    // The stored size counts the terminating NUL exactly once.
    EXPECT_EQ(run->donnees.size(), (attendu.size() + 1) * sizeof(wchar_t));
    auto approuve = lire(cle_approbation);
    ASSERT_TRUE(approuve.has_value());
    EXPECT_EQ(approuve->type, static_cast<DWORD>(REG_BINARY));
    // Flags 0x02 and a zero stamp: approved, with no disabling time.
    EXPECT_EQ(approuve->donnees, approbation(0x02, 0));
    EXPECT_EQ(demarrage_auto_est_actif("Tavisen").valeur(), true);
  }
}

// A fresh profile has no StartupApproved key: nothing to approve, and nothing created.
TEST_F(DemarrageAutoWindows, ActiverSansCleDApprobation) {
  creer_cle(cle_run);
  ASSERT_TRUE(demarrage_auto_activer("Tavisen", programme));
  EXPECT_TRUE(lire(cle_run).has_value());
  // Activation does not create the missing key.
  EXPECT_FALSE(cle_existe(cle_approbation));
  EXPECT_EQ(demarrage_auto_est_actif("Tavisen").valeur(), true);
}

TEST_F(DemarrageAutoWindows, SansCleRunToutEchoueEtRienNEstCree) {
  auto active = demarrage_auto_activer("Tavisen", programme);
  ASSERT_FALSE(active);
  // Without the Run key the failure carries ERROR_FILE_NOT_FOUND, and the key is not created.
  EXPECT_TRUE(finit_par_code(active.erreur(), ERROR_FILE_NOT_FOUND)) << active.erreur();
  EXPECT_FALSE(cle_existe(cle_run));
  EXPECT_FALSE(demarrage_auto_desactiver("Tavisen"));
  // The query fails too instead of answering false.
  EXPECT_FALSE(demarrage_auto_est_actif("Tavisen"));
}

TEST_F(DemarrageAutoWindows, DesactiverOteLaValeurRunSeulement) {
  creer_cle(cle_run);
  creer_cle(cle_approbation);
  // Removing a value that is not there is a failure, not a no-op.
  auto absente = demarrage_auto_desactiver("Tavisen");
  ASSERT_FALSE(absente);
  EXPECT_TRUE(finit_par_code(absente.erreur(), ERROR_FILE_NOT_FOUND)) << absente.erreur();

  ASSERT_TRUE(demarrage_auto_activer("Tavisen", programme));
  ASSERT_TRUE(demarrage_auto_desactiver("Tavisen"));
  EXPECT_FALSE(lire(cle_run).has_value());
  // The approval value stays in place.
  EXPECT_TRUE(lire(cle_approbation).has_value());
  EXPECT_EQ(demarrage_auto_est_actif("Tavisen").valeur(), false);
}

TEST_F(DemarrageAutoWindows, ActifSelonLeTypeDeLaValeurRun) {
  creer_cle(cle_run);
  const struct {
    DWORD type;
    bool attendu;
  } cas[] = {{REG_SZ, true}, {REG_EXPAND_SZ, true}, {REG_MULTI_SZ, true}, {REG_BINARY, false}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.type);
    poser_texte(cle_run, c.type, L"C:\\autre\\chemin.exe");
    EXPECT_EQ(demarrage_auto_est_actif("Tavisen").valeur(), c.attendu);
  }
  // A REG_DWORD value is not active either.
  const DWORD nombre = 1;
  poser(cle_run, REG_DWORD,
        std::vector<BYTE>(reinterpret_cast<const BYTE*>(&nombre),
                          reinterpret_cast<const BYTE*>(&nombre) + sizeof nombre));
  EXPECT_EQ(demarrage_auto_est_actif("Tavisen").valeur(), false);
}

// The user's start-up list disables an entry by a non-zero time stamp in the value's last eight
// bytes; the leading flags are not what decides.
TEST_F(DemarrageAutoWindows, ActifSelonLaValeurDApprobation) {
  creer_cle(cle_run);
  creer_cle(cle_approbation);
  poser_texte(cle_run, REG_SZ, L"C:\\Tavisen.exe");
  // With 12 or 8 bytes, a non-zero byte in the last eight disables the entry whatever the flags. A
  // 7-byte value has no stamp to read, and neither does an empty one, so both leave the entry
  // active.
  const struct {
    std::vector<BYTE> donnees;
    bool attendu;
  } cas[] = {
      {approbation(0x02, 0), true},
      {approbation(0x03, 0), true},
      {approbation(0x03, 0x01), false},
      {approbation(0x02, 0x01), false},
      {{0x03, 0, 0, 0, 0, 0, 0, 0x01}, false},
      {{0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, true},
      {{}, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.donnees.size());
    poser(cle_approbation, REG_BINARY, c.donnees);
    EXPECT_EQ(demarrage_auto_est_actif("Tavisen").valeur(), c.attendu);
  }
}

TEST_F(DemarrageAutoWindows, ActiverReapprouveUneEntreeDesactivee) {
  creer_cle(cle_run);
  creer_cle(cle_approbation);
  ASSERT_TRUE(demarrage_auto_activer("Tavisen", programme));
  // Disabled through the user's list: flags 0x03 and a non-zero stamp.
  poser(cle_approbation, REG_BINARY, approbation(0x03, 0x7f));
  EXPECT_EQ(demarrage_auto_est_actif("Tavisen").valeur(), false);
  // Activating again rewrites the approval, so the entry is active once more.
  ASSERT_TRUE(demarrage_auto_activer("Tavisen", programme));
  EXPECT_EQ(demarrage_auto_est_actif("Tavisen").valeur(), true);
}

// The path is that of the running test program: absolute, ending in .exe, and an existing file.
TEST(CheminProgrammeWindows, CheminCompletDuProgrammeEnCours) {
  auto chemin = chemin_programme();
  ASSERT_TRUE(chemin) << chemin.erreur();
  EXPECT_TRUE(chemin.valeur().is_absolute());
  EXPECT_EQ(chemin.valeur().extension(), ".exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(chemin.valeur()));
}

}  // namespace
}  // namespace tavisen::plateforme
