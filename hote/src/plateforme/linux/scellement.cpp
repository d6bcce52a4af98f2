// Blob: the format byte, a 12-byte random nonce, the AES-256-GCM ciphertext and its 16-byte tag.
// The key comes from HKDF-SHA-256 over the user's random secret, bound to the machine identity
// and the uid, so that a blob copied to another account or machine does not open. The format
// byte and the caller's entropy are authenticated as additional data.

#include "plateforme/scellement.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>

#include "plateforme/erreur_systeme.h"
#include "plateforme/linux/appartenance.h"
#include "plateforme/linux/descripteur.h"
#include "plateforme/linux/dossier_donnees_linux.h"
#include "plateforme/linux/scellement_linux.h"
#include "plateforme/linux/xdg.h"

namespace tavisen::plateforme {

void effacer_memoire(std::span<std::uint8_t> memoire) {
  if (!memoire.empty()) OPENSSL_cleanse(memoire.data(), memoire.size());
}

namespace detail_linux {

namespace {

constexpr std::size_t taille_nonce = 12;
constexpr std::size_t taille_etiquette = 16;
constexpr std::size_t taille_cle = 32;
constexpr std::string_view sel_derivation = "Tavisen.sceau.hkdf.v1";
// Updates take an int length.
constexpr std::size_t tranche = 1u << 30;

using Cle = std::array<std::uint8_t, taille_cle>;

struct CleEffacee {
  Cle octets{};
  ~CleEffacee() { OPENSSL_cleanse(octets.data(), octets.size()); }
};

struct LibererContexte {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
  void operator()(EVP_KDF_CTX* k) const { EVP_KDF_CTX_free(k); }
};
template <typename T>
using Possede = std::unique_ptr<T, LibererContexte>;

bool deriver(const MaterielCle& materiel, Cle& cle) {
  Possede<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return false;
  Possede<EVP_KDF_CTX> contexte(EVP_KDF_CTX_new(kdf.get()));
  if (!contexte) return false;
  // NUL separators keep "machine, uid" pairs from running into one another.
  std::string info = "Tavisen scellement";
  info.push_back('\0');
  info += materiel.identite_poste;
  info.push_back('\0');
  info += std::to_string(materiel.uid);
  char digest[] = "SHA256";
  OSSL_PARAM parametres[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                        const_cast<std::uint8_t*>(materiel.secret.data()),
                                        materiel.secret.size()),
      OSSL_PARAM_construct_octet_string(
          OSSL_KDF_PARAM_SALT, const_cast<char*>(sel_derivation.data()), sel_derivation.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end()};
  return EVP_KDF_derive(contexte.get(), cle.data(), cle.size(), parametres) == 1;
}

std::string donnees_associees(std::string_view entropie) {
  std::string aad(1, static_cast<char>(format_sceau));
  aad += entropie;
  return aad;
}

constexpr std::string_view nom_secret = "secret";

Echec refus_secret(Appartenance quoi, const std::filesystem::path& chemin, const struct stat& etat) {
  return echec("clé de l'utilisateur refusée : " + texte_refus(quoi, chemin, etat));
}

// The secret of the folder held open, or nothing when there is none yet. Only a file of the
// user's own, closed to everyone else, counts: whoever could write it chose the key, whoever
// could read it knows it. It is checked on the descriptor that is then read.
Resultat<std::optional<std::vector<std::uint8_t>>> lire_secret(int dossier, const std::filesystem::path& chemin) {
  Descripteur fd(::openat(dossier, nom_secret.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat etat {};
  if (!fd.valide()) {
    const int erreur = errno;
    if (erreur == ENOENT) return std::optional<std::vector<std::uint8_t>>{};
    if (erreur == ELOOP && ::fstatat(dossier, nom_secret.data(), &etat, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(etat.st_mode)) {
      return refus_secret(Appartenance::lien, chemin, etat);
    }
    return echec("clé de l'utilisateur illisible : " + texte_erreur_systeme(erreur));
  }
  if (::fstat(fd.get(), &etat) != 0) return echec("clé de l'utilisateur illisible : " + texte_derniere_erreur_systeme());
  if (const Appartenance quoi = appartenance(etat, S_IFREG, ::getuid()); quoi != Appartenance::a_moi_ferme) {
    return refus_secret(quoi, chemin, etat);
  }
  // One byte more than a secret tells a longer file.
  std::vector<std::uint8_t> secret(taille_secret + 1, 0);
  std::size_t lu = 0;
  int erreur = 0;
  while (lu < secret.size()) {
    const ssize_t n = ::read(fd.get(), secret.data() + lu, secret.size() - lu);
    if (n < 0) {
      if (errno == EINTR) continue;
      erreur = errno;
      break;
    }
    if (n == 0) break;
    lu += static_cast<std::size_t>(n);
  }
  if (erreur != 0 || lu != taille_secret) {
    OPENSSL_cleanse(secret.data(), secret.size());
    if (erreur != 0) return echec("clé de l'utilisateur illisible : " + texte_erreur_systeme(erreur));
    return echec("clé de l'utilisateur invalide");
  }
  secret.resize(taille_secret);
  return std::optional<std::vector<std::uint8_t>>(std::move(secret));
}

// Written to a private temporary file first and linked into place, so that the secret appears
// whole or not at all, and the first of two racing processes wins (link fails with EEXIST). All
// of it in the folder held open, the one that was checked.
Resultat<Rien> creer_secret(int dossier) {
  std::array<std::uint8_t, taille_secret> secret{};
  std::array<std::uint8_t, 8> alea{};
  if (RAND_bytes(secret.data(), static_cast<int>(secret.size())) != 1 ||
      RAND_bytes(alea.data(), static_cast<int>(alea.size())) != 1) {
    return echec("le générateur aléatoire d'OpenSSL a échoué");
  }
  std::string temporaire = std::string(nom_secret) + ".";
  for (const std::uint8_t octet : alea) {
    temporaire += "0123456789abcdef"[octet >> 4];
    temporaire += "0123456789abcdef"[octet & 0xf];
  }
  Descripteur fd(::openat(dossier, temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valide()) {
    OPENSSL_cleanse(secret.data(), secret.size());
    return echec(texte_derniere_erreur_systeme());
  }
  int erreur = ::fchmod(fd.get(), 0600) == 0 ? ecrire_tout(fd.get(), secret) : errno;
  OPENSSL_cleanse(secret.data(), secret.size());
  if (erreur == 0 && ::fsync(fd.get()) != 0) erreur = errno;
  if (const int fermeture = fd.fermer(); erreur == 0) erreur = fermeture;
  if (erreur == 0 && ::linkat(dossier, temporaire.c_str(), dossier, nom_secret.data(), 0) != 0 && errno != EEXIST) {
    erreur = errno;
  }
  ::unlinkat(dossier, temporaire.c_str(), 0);
  if (erreur != 0) return echec(texte_erreur_systeme(erreur));
  // Some file systems cannot flush a folder and say so with EINVAL; there is nothing more to do.
  if (::fsync(dossier) != 0 && errno != EINVAL) return echec(texte_derniere_erreur_systeme());
  return Rien{};
}

// A machine id is 33 bytes; a file far larger than that is not one.
constexpr std::size_t taille_identite_max = 4096;

// The system's identity files are not the store's: a read-only or stateless /etc makes them
// links, which are followed here. Still only a small regular file is read, and nothing is
// waited on (a FIFO at the far end opens at once and is refused).
std::optional<std::string> lire_identite(const std::filesystem::path& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string texte;
  struct stat etat {};
  if (::fstat(fd, &etat) == 0 && S_ISREG(etat.st_mode) && etat.st_size >= 0 &&
      static_cast<std::uintmax_t>(etat.st_size) <= taille_identite_max) {
    // One byte more than the bound tells a file that grew since the fstat.
    texte.resize(taille_identite_max + 1);
    std::size_t lu = 0;
    while (lu < texte.size()) {
      const ssize_t n = ::read(fd, texte.data() + lu, texte.size() - lu);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      lu += static_cast<std::size_t>(n);
    }
    texte.resize(lu <= taille_identite_max ? lu : 0);
  }
  ::close(fd);
  return texte;
}

}  // namespace

MaterielCle::~MaterielCle() { effacer_memoire(secret); }

std::span<const std::filesystem::path> fichiers_identite_poste() {
  static const std::array<std::filesystem::path, 2> fichiers = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  return fichiers;
}

Resultat<std::string> identite_poste(std::span<const std::filesystem::path> fichiers) {
  for (const std::filesystem::path& chemin : fichiers) {
    auto lu = lire_identite(chemin);
    if (!lu) continue;
    std::string texte = std::move(*lu);
    while (!texte.empty() && std::isspace(static_cast<unsigned char>(texte.back())))
      texte.pop_back();
    if (!texte.empty()) return texte;
  }
  return echec("identité du poste introuvable (/etc/machine-id)");
}

std::optional<std::filesystem::path> chemin_secret() {
  auto configuration = configuration_xdg();
  if (!configuration) return std::nullopt;
  return *configuration / "Tavisen-cle" / "secret";
}

Resultat<MaterielCle> materiel_courant(bool creer, std::span<const std::filesystem::path> identite) {
  auto chemin = chemin_secret();
  if (!chemin) return echec("dossier de configuration de l'utilisateur introuvable");
  // Unsealing never makes the folder: no blob could open under a new secret anyway.
  auto dossier = dossier_a_moi_ouvrir(chemin->parent_path(), creer);
  if (!dossier) return echec("dossier de la clé inaccessible : " + dossier.erreur());
  const int fd = dossier.valeur().fd.get();
  // With no key, no blob is one of this user's: nothing to say beyond that (see desceller()).
  if (fd < 0) return echec(std::string());
  const std::filesystem::path nom = dossier.valeur().chemin / nom_secret;
  auto lu = lire_secret(fd, nom);
  if (lu && !lu.valeur() && creer) {
    if (auto cree = creer_secret(fd); !cree) return echec(cree.erreur());
    lu = lire_secret(fd, nom);
  }
  if (!lu) return echec(lu.erreur());
  if (!lu.valeur()) return echec(std::string());
  MaterielCle materiel;
  materiel.secret = std::move(*std::move(lu).valeur());
  auto poste = identite_poste(identite);
  if (!poste) return echec(poste.erreur());
  materiel.identite_poste = std::move(poste).valeur();
  materiel.uid = static_cast<std::uint32_t>(::getuid());
  return materiel;
}

Resultat<std::vector<std::uint8_t>> sceller_avec(std::span<const std::uint8_t> octets,
                                                 std::string_view entropie,
                                                 const MaterielCle& materiel) {
  const Echec refus = echec("OpenSSL a refusé le chiffrement");
  CleEffacee cle;
  if (!deriver(materiel, cle.octets)) return refus;

  std::vector<std::uint8_t> blob(1 + taille_nonce + octets.size() + taille_etiquette);
  blob[0] = format_sceau;
  std::uint8_t* nonce = blob.data() + 1;
  std::uint8_t* chiffre = nonce + taille_nonce;
  if (RAND_bytes(nonce, taille_nonce) != 1) return refus;

  Possede<EVP_CIPHER_CTX> contexte(EVP_CIPHER_CTX_new());
  int n = 0;
  const std::string aad = donnees_associees(entropie);
  if (!contexte ||
      EVP_EncryptInit_ex(contexte.get(), EVP_aes_256_gcm(), nullptr, cle.octets.data(), nonce) !=
          1 ||
      EVP_EncryptUpdate(contexte.get(), nullptr, &n,
                        reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) != 1) {
    return refus;
  }
  std::size_t fait = 0;
  while (fait < octets.size()) {
    const std::size_t morceau = std::min(tranche, octets.size() - fait);
    if (EVP_EncryptUpdate(contexte.get(), chiffre + fait, &n, octets.data() + fait,
                          static_cast<int>(morceau)) != 1) {
      return refus;
    }
    fait += static_cast<std::size_t>(n);
  }
  if (EVP_EncryptFinal_ex(contexte.get(), chiffre + fait, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(contexte.get(), EVP_CTRL_GCM_GET_TAG, taille_etiquette,
                          chiffre + octets.size()) != 1) {
    return refus;
  }
  return blob;
}

Resultat<std::vector<std::uint8_t>> desceller_avec(std::span<const std::uint8_t> blob,
                                                   std::string_view entropie,
                                                   const MaterielCle& materiel) {
  // Not a blob of this key's: the caller has nothing more to say than that.
  const Echec refus = echec(std::string());
  if (blob.size() < 1 + taille_nonce + taille_etiquette || blob[0] != format_sceau) return refus;
  const std::uint8_t* nonce = blob.data() + 1;
  const std::uint8_t* chiffre = nonce + taille_nonce;
  const std::size_t taille = blob.size() - 1 - taille_nonce - taille_etiquette;
  std::array<std::uint8_t, taille_etiquette> etiquette{};
  std::copy_n(chiffre + taille, taille_etiquette, etiquette.begin());

  CleEffacee cle;
  if (!deriver(materiel, cle.octets)) return refus;
  Possede<EVP_CIPHER_CTX> contexte(EVP_CIPHER_CTX_new());
  int n = 0;
  const std::string aad = donnees_associees(entropie);
  if (!contexte ||
      EVP_DecryptInit_ex(contexte.get(), EVP_aes_256_gcm(), nullptr, cle.octets.data(), nonce) !=
          1 ||
      EVP_DecryptUpdate(contexte.get(), nullptr, &n,
                        reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) != 1) {
    return refus;
  }
  std::vector<std::uint8_t> clair(taille);
  // Until the tag is checked the bytes are unauthenticated: wiped on every way out but success.
  auto rejeter = [&]() {
    effacer_memoire(clair);
    return refus;
  };
  std::size_t fait = 0;
  while (fait < taille) {
    const std::size_t morceau = std::min(tranche, taille - fait);
    if (EVP_DecryptUpdate(contexte.get(), clair.data() + fait, &n, chiffre + fait,
                          static_cast<int>(morceau)) != 1) {
      return rejeter();
    }
    fait += static_cast<std::size_t>(n);
  }
  if (EVP_CIPHER_CTX_ctrl(contexte.get(), EVP_CTRL_GCM_SET_TAG, taille_etiquette,
                          etiquette.data()) != 1 ||
      EVP_DecryptFinal_ex(contexte.get(), clair.data() + fait, &n) != 1) {
    return rejeter();
  }
  return clair;
}

}  // namespace detail_linux

Resultat<std::vector<std::uint8_t>> sceller(std::span<const std::uint8_t> octets,
                                            std::string_view entropie) {
  auto materiel = detail_linux::materiel_courant(true);
  if (!materiel) return echec(materiel.erreur());
  return detail_linux::sceller_avec(octets, entropie, materiel.valeur());
}

Resultat<std::vector<std::uint8_t>> desceller(std::span<const std::uint8_t> blob,
                                              std::string_view entropie) {
  auto materiel = detail_linux::materiel_courant(false);
  if (!materiel) return echec(materiel.erreur());
  return detail_linux::desceller_avec(blob, entropie, materiel.valeur());
}

}  // namespace tavisen::plateforme
