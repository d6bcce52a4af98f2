'use strict';
// Accounts for the test server, made with the client's own cryptography (the page's
// CryptoLayer, loaded through the unit-test harness), so that the real client signs in to
// them and opens their vaults.

const { randomBytes } = require('node:crypto');
const { charger } = require('../unitaires/harnais.js');

let page = null;
function cryptoPage() {
  if (!page) page = charger(['js/partage/crypto.js']).obtenir('CryptoLayer');
  return page;
}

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

function vaultDemonstration(maintenant) {
  const item = (decalage, champs) => {
    const t = maintenant - decalage;
    return { id: nouvelId(t), created: t, updated: t, tags: [], notes: '', favourite: false, ...champs };
  };
  return [
    item(9 * 86400000, { type: 'login', name: 'Messagerie', fields: { username: 'demo@exemple.test', password: 'motdepasse', url: 'https://mail.exemple.test' }, favourite: true }),
    item(7 * 86400000, { type: 'login', name: 'Banque en ligne', fields: { username: 'demo', password: 'T7#qLp!2vR9w', url: 'https://banque.exemple.test' }, categoryId: 'perso' }),
    item(5 * 86400000, { type: 'wifi', name: 'Wi-Fi maison', fields: { ssid: 'Maison', password: 'soleil-orange-42', security: 'WPA3' }, categoryId: 'perso' }),
    item(3 * 86400000, { type: 'card', name: 'Carte Visa', fields: { cardholder: 'Demo Tavisen', number: '4970 1012 3456 7890', expiry: '2029-04', cvv: '123' } }),
    item(86400000, { type: 'secureNote', name: 'Codes de secours', fields: { body: 'Codes de secours du compte de messagerie :\n1234-5678\n9012-3456' }, tags: ['secours'] }),
  ];
}

// Adds the account to the server with its rows sealed under the account's key.
// options: salt, email, codeMfa, mustReset, entrees (items), journaux (log records),
// parametres (the account settings object), demonstration (a small vault and two folders).
async function semerCompte(serveur, username, motDePasse, options = {}) {
  const salt = options.salt || randomBytes(16).toString('hex');
  const cles = await clesDe(username, motDePasse, salt);
  const maintenant = Date.now();
  const entrees = options.entrees || (options.demonstration ? vaultDemonstration(maintenant) : []);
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
  compte.parametres = parametres ? await cles.chiffrer(parametres) : '';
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
