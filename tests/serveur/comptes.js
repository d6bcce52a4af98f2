'use strict';
// Accounts for the test server, made with the client's own cryptography (the page's
// CryptoLayer, loaded through the unit-test harness), so that the real client signs in to
// them and opens their vaults.

const { createHash, randomBytes } = require('node:crypto');
const { charger } = require('../unitaires/harnais.js');

let page = null;
function modulesPage() {
  if (!page) {
    const p = charger(['js/partage/crypto.js', 'js/partage/e2e.js']);
    page = { CryptoLayer: p.obtenir('CryptoLayer'), E2E: p.obtenir('E2E') };
  }
  return page;
}
const cryptoPage = () => modulesPage().CryptoLayer;

// The verification hash the login carries.
const empreinteConnexion = (username, motDePasse) => cryptoPage().hashPassword(motDePasse + username);

// The master key and the helpers to seal and open objects under it.
async function clesDe(username, motDePasse, salt) {
  const CryptoLayer = cryptoPage();
  const cle = await CryptoLayer.deriveKey(motDePasse, salt);
  return {
    cle,
    verifyHash: await CryptoLayer.hashPassword(motDePasse + username),
    chiffrer: (objet) => CryptoLayer.aesEncrypt(JSON.stringify(objet), cle),
    dechiffrer: async (enveloppe) => JSON.parse(await CryptoLayer.aesDecrypt(enveloppe, cle)),
  };
}

let compteur = 0;
// The client's identifier form: creation time in ms, then up to five base-36 characters.
function nouvelId(temps = Date.now()) {
  compteur = (compteur + 1) % 46656;
  return `${temps}${compteur.toString(36).padStart(3, '0')}${randomBytes(1)[0].toString(36).slice(0, 2)}`;
}

// A server seeded afresh (its state file deleted, or none given) meets a client that keeps its
// sealed cache from the last run: what was done offline reaches it only if its account derives
// the same master key (the same salt) and holds the same items (the same identifiers), or the
// cache no longer opens, or its items read as deleted elsewhere. The salt depends on the
// account name alone, so that two demonstration accounts of one server still differ.
const selDemonstration = (username) => createHash('sha256').update(`tavisen-demonstration:${username}`).digest('hex').slice(0, 32);

// The identifiers keep the client's form, from a fixed instant; the dates stay relative to now,
// so that the passwords never grow old.
const ORIGINE_DEMONSTRATION = 1700000000000;

// `destinataire`: the vault of an account that is there to receive shares, one note.
function vaultDemonstration(maintenant, destinataire) {
  let rang = 0;
  const item = (decalage, champs) => {
    const t = maintenant - decalage;
    rang += 1;
    return { id: `${ORIGINE_DEMONSTRATION + rang}demo`, created: t, updated: t, tags: [], notes: '', favourite: false, ...champs };
  };
  if (destinataire) {
    return [item(86400000, { type: 'secureNote', name: 'Bienvenue', fields: { body: 'Les éléments que d’autres comptes vous partagent arrivent dans « Partagé ». Importez-les pour les garder dans ce coffre.' } })];
  }
  return [
    item(9 * 86400000, { type: 'login', name: 'Messagerie', fields: { username: 'demo@exemple.test', password: 'motdepasse', url: 'https://mail.exemple.test' }, favourite: true }),
    item(7 * 86400000, { type: 'login', name: 'Banque en ligne', fields: { username: 'demo', password: 'T7#qLp!2vR9w', url: 'https://banque.exemple.test' }, categoryId: 'perso' }),
    item(5 * 86400000, { type: 'wifi', name: 'Wi-Fi maison', fields: { ssid: 'Maison', password: 'soleil-orange-42', security: 'WPA3' }, categoryId: 'perso' }),
    item(3 * 86400000, { type: 'card', name: 'Carte Visa', fields: { cardholder: 'Demo Tavisen', number: '4970 1012 3456 7890', expiry: '2029-04', cvv: '123' } }),
    item(86400000, { type: 'secureNote', name: 'Codes de secours', fields: { body: 'Codes de secours du compte de messagerie :\n1234-5678\n9012-3456' }, tags: ['secours'] }),
  ];
}

// A sharing key pair as the client stores it in the account settings, its private key wrapped
// under the master key.
async function clesPartage(cleMaitre) {
  const { E2E } = modulesPage();
  const paire = await E2E.generateKeypair();
  return {
    publicJwk: await E2E.exportPublicJwk(paire.publicKey),
    wrappedPrivate: await E2E.wrapPrivateKey(paire.privateKey, cleMaitre),
    algo: 'RSA-OAEP-2048',
  };
}

// Adds the account to the server with its rows sealed under the account's key.
// options: salt, email, codeMfa, mustReset, entrees (items), journaux (log records),
// parametres (the account settings object), demonstration (a small vault and two folders, the
// same from run to run; 'destinataire': one note in place of the vault), partage (a sharing key
// pair in the settings, its public key published, so that the account can receive a share
// before it has ever signed in), cles (what clesDe gave for this name, password and salt, when
// a caller seeds many servers alike and derives the key once).
async function semerCompte(serveur, username, motDePasse, options = {}) {
  const salt = options.salt || (options.demonstration ? selDemonstration(username) : randomBytes(16).toString('hex'));
  const cles = options.cles || await clesDe(username, motDePasse, salt);
  const maintenant = Date.now();
  const entrees = options.entrees || (options.demonstration ? vaultDemonstration(maintenant, options.demonstration === 'destinataire') : []);
  const parametres = options.parametres !== undefined ? options.parametres
    : options.demonstration ? { categories: [{ id: 'perso', name: 'Personnel', parentId: null }, { id: 'travail', name: 'Travail', parentId: null }] }
      : null;
  const compte = serveur.ajouterCompte({
    username,
    verifyHash: cles.verifyHash,
    salt,
    email: options.email,
    codeMfa: options.codeMfa || null,
    mustReset: options.mustReset,
  });
  for (const e of entrees) {
    compte.entrees.set(String(e.id), { client_id: e.id, encrypted_data: await cles.chiffrer(e) });
  }
  for (const j of options.journaux || []) {
    compte.journaux.set(String(j.id), { client_id: j.id, encrypted_data: await cles.chiffrer(j) });
  }
  let reglages = parametres;
  if (options.partage) {
    // Drawn afresh at each seeding: a server that keeps its state keeps them, and one that
    // does not keeps no share made for the former ones either.
    const keys = await clesPartage(cles.cle);
    reglages = { ...parametres, keys };
    compte.clePublique = { publicJwk: keys.publicJwk, algo: keys.algo };
  }
  compte.parametres = reglages ? await cles.chiffrer(reglages) : '';
  return { compte, salt, ...cles };
}

// The server's rows of one kind, decrypted ({ id → object }), unreadable rows as null.
async function contenuServeur(serveur, username, cles, genre = 'entrees') {
  const resultat = new Map();
  for (const [id, ligne] of serveur.compte(username)[genre]) {
    try {
      resultat.set(id, await cles.dechiffrer(ligne.encrypted_data));
    } catch {
      resultat.set(id, null);
    }
  }
  return resultat;
}

module.exports = { clesDe, empreinteConnexion, semerCompte, contenuServeur, nouvelId };
