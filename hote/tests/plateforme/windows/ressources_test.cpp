// The executable's resources, read back from this test program, which carries the same ones:
// the icon group Explorer shows, the manifest's common-controls dependency and the version
// information, each against the application's identity.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "configuration/identite.h"
#include "plateforme/windows/conversion.h"

namespace tavisen::plateforme::windows {
namespace {

// The icon group's resource id, used both for the raw lookup and for LoadImageW below.
constexpr WORD groupe_icones = 32512;

// A null module means the executable itself; an empty span stands for a missing or unloadable
// resource, so callers check the size.
std::span<const std::uint8_t> ressource(LPCWSTR nom, LPCWSTR genre) {
  HRSRC trouvee = FindResourceW(nullptr, nom, genre);
  if (trouvee == nullptr) return {};
  HGLOBAL chargee = LoadResource(nullptr, trouvee);
  if (chargee == nullptr) return {};
  return {static_cast<const std::uint8_t*>(LockResource(chargee)), SizeofResource(nullptr, trouvee)};
}

// Four bytes, most significant first, as PNG stores IHDR width and height: 00 00 01 00 gives 256.
// The caller must ensure i + 3 is in range.
std::uint32_t gros_boutiste(std::span<const std::uint8_t> o, std::size_t i) {
  return (std::uint32_t{o[i]} << 24) | (std::uint32_t{o[i + 1]} << 16) | (std::uint32_t{o[i + 2]} << 8) | o[i + 3];
}

// Two bytes, least significant first, as in the icon directory: 04 00 gives 4.
std::uint16_t petit_boutiste(std::span<const std::uint8_t> o, std::size_t i) {
  return static_cast<std::uint16_t>(o[i] | (o[i + 1] << 8));
}

// The group's directory (GRPICONDIR: reserved, type 1, count, then 14-byte entries) names each
// image by its RT_ICON number; each image is a PNG stream whose header gives its size.
TEST(RessourcesWindows, GroupeDIcones32512QuatreImagesPng) {
  const auto groupe = ressource(MAKEINTRESOURCEW(groupe_icones), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
  // Six bytes is the directory header, checked before its three fields are read.
  ASSERT_GE(groupe.size(), 6u);
  EXPECT_EQ(petit_boutiste(groupe, 0), 0);
  EXPECT_EQ(petit_boutiste(groupe, 2), 1);
  const std::uint16_t nombre = petit_boutiste(groupe, 4);
  ASSERT_EQ(nombre, 4);
  // With 4 entries, the resource must be exactly 6 + 14 × 4 = 62 bytes, with nothing trailing.
  ASSERT_EQ(groupe.size(), 6u + 14u * nombre);

  const std::uint8_t signature_png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<int> cotes;
  for (std::size_t i = 0; i < nombre; ++i) {
    const auto entree = groupe.subspan(6 + 14 * i, 14);
    // Width is one byte, so 256 is stored as 0; 16, 32 and 48 are stored as they are.
    const int cote = entree[0] == 0 ? 256 : entree[0];
    cotes.push_back(cote);
    // Height must match width: every image is square.
    EXPECT_EQ(entree[1] == 0 ? 256 : entree[1], cote);
    // Bytes 8 to 11 of an entry hold the image's byte size, little-endian; bytes 12 and 13 hold
    // its RT_ICON id.
    const std::uint32_t taille = entree[8] | (entree[9] << 8) | (entree[10] << 16) | (std::uint32_t{entree[11]} << 24);
    const std::uint16_t numero = petit_boutiste(entree, 12);

    const auto image = ressource(MAKEINTRESOURCEW(numero), MAKEINTRESOURCEW(3) /* RT_ICON */);
    SCOPED_TRACE(cote);
    ASSERT_EQ(image.size(), taille);
    // 24 bytes spans the signature (8), chunk length (4), chunk type (4), width (4) and height
    // (4), so offsets 16 to 23 are in range.
    ASSERT_GE(image.size(), 24u);
    EXPECT_EQ(std::memcmp(image.data(), signature_png, sizeof signature_png), 0);
    // The chunk type follows the 8-byte signature and the 4-byte chunk length, at offset 12.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + 12, 4), "IHDR");
    EXPECT_EQ(gros_boutiste(image, 16), static_cast<std::uint32_t>(cote));
    EXPECT_EQ(gros_boutiste(image, 20), static_cast<std::uint32_t>(cote));
  }
  // Also checks the directory order: ascending sizes ending at 256.
  EXPECT_EQ(cotes, (std::vector<int>{16, 32, 48, 256}));

  // Windows itself picks the group's images by size.
  HICON icone = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(groupe_icones), IMAGE_ICON,
                                              48, 48, LR_DEFAULTCOLOR));
  // A non-null icon means Windows built a 48 × 48 icon from the group.
  ASSERT_NE(icone, nullptr);
  DestroyIcon(icone);
}

TEST(RessourcesWindows, ManifesteDemandeLesControlesCommunsVersion6) {
  // Id 1 is the manifest id Windows uses for an executable's own manifest.
  const auto manifeste = ressource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
  ASSERT_FALSE(manifeste.empty());
  const std::string texte(manifeste.begin(), manifeste.end());
  const auto dependance = texte.find("<dependentAssembly>");
  ASSERT_NE(dependance, std::string::npos) << texte;
  const auto fin = texte.find("</dependentAssembly>", dependance);
  ASSERT_NE(fin, std::string::npos) << texte;
  // Only the first dependentAssembly block is searched, so attributes elsewhere in the manifest do
  // not count.
  const std::string assemblage = texte.substr(dependance, fin - dependance);
  for (const char* attendu : {"type=\"win32\"", "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                              "publicKeyToken=\"6595b64144ccf1df\""}) {
    EXPECT_NE(assemblage.find(attendu), std::string::npos) << attendu << " dans " << assemblage;
  }

  // The loader reads it: an activation context made from this program's manifest resource.
  wchar_t chemin[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, chemin, MAX_PATH), 0u);
  ACTCTXW description{};
  description.cbSize = sizeof description;
  description.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  description.lpSource = chemin;
  description.lpResourceName = MAKEINTRESOURCEW(1);
  // Creating the context parses the manifest and resolves its dependency, so a malformed manifest
  // fails here and the error code is printed.
  HANDLE contexte = CreateActCtxW(&description);
  ASSERT_NE(contexte, INVALID_HANDLE_VALUE) << GetLastError();
  ReleaseActCtx(contexte);
}

// The version block as Explorer's file properties read it: the fixed numbers, then the texts of
// the language the block announces.
TEST(RessourcesWindows, InformationsDeVersionDuProduit) {
  wchar_t chemin[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, chemin, MAX_PATH), 0u);
  DWORD inutile = 0;
  const DWORD taille = GetFileVersionInfoSizeW(chemin, &inutile);
  ASSERT_GT(taille, 0u);
  std::vector<std::uint8_t> bloc(taille);
  ASSERT_TRUE(GetFileVersionInfoW(chemin, 0, taille, bloc.data()));

  VS_FIXEDFILEINFO* fixe = nullptr;
  UINT longueur = 0;
  ASSERT_TRUE(VerQueryValueW(bloc.data(), L"\\", reinterpret_cast<void**>(&fixe), &longueur));
  ASSERT_EQ(fixe->dwSignature, 0xFEEF04BDu);
  // MAKELONG puts its second argument in the high word: version 1.4.2 gives 0x00010004 here and
  // 0x00020000 below, with the build word left at zero.
  const DWORD majeure_mineure = MAKELONG(identite::version_mineure, identite::version_majeure);
  const DWORD correctif = MAKELONG(0, identite::version_correctif);
  EXPECT_EQ(fixe->dwFileVersionMS, majeure_mineure);
  EXPECT_EQ(fixe->dwFileVersionLS, correctif);
  EXPECT_EQ(fixe->dwProductVersionMS, majeure_mineure);
  EXPECT_EQ(fixe->dwProductVersionLS, correctif);
  EXPECT_EQ(fixe->dwFileType, static_cast<DWORD>(VFT_APP));

  struct Traduction {
    WORD langue;
    WORD page;
  }* traduction = nullptr;
  // Translation holds pairs of language id and code page; only the first pair is used.
  ASSERT_TRUE(VerQueryValueW(bloc.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&traduction), &longueur));
  ASSERT_GE(longueur, sizeof(Traduction));
  wchar_t prefixe[64];
  // Four uppercase hex digits each, so language 0x0409 with code page 0x04B0 gives
  // \StringFileInfo\040904B0\.
  swprintf(prefixe, 64, L"\\StringFileInfo\\%04X%04X\\", traduction->langue, traduction->page);

  const std::pair<const wchar_t*, std::string_view> cas[] = {
      {L"ProductName", identite::nom_produit},     {L"ProductVersion", identite::version},
      {L"FileVersion", identite::version},         {L"FileDescription", identite::description},
      {L"CompanyName", identite::auteurs},         {L"InternalName", identite::nom_paquet},
  };
  for (const auto& [nom, attendu] : cas) {
    wchar_t* valeur = nullptr;
    const std::wstring requete = std::wstring(prefixe) + nom;
    ASSERT_TRUE(VerQueryValueW(bloc.data(), requete.c_str(), reinterpret_cast<void**>(&valeur), &longueur))
        << vers_utf8(requete).value_or("?");
    // longueur counts characters and may include the terminator; wcsnlen stops at the first null,
    // so the compared text excludes it.
    const auto texte = vers_utf8(std::wstring_view(valeur, wcsnlen(valeur, longueur)));
    ASSERT_TRUE(texte.has_value());
    EXPECT_EQ(*texte, attendu) << vers_utf8(nom).value_or("?");
  }
}

}  // namespace
}  // namespace tavisen::plateforme::windows
