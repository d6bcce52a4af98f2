#!/usr/bin/env node
'use strict';
// Measures, on this machine, the two costs of the vault cryptography that users feel: the key
// derivation at every unlock (set against node:crypto's own PBKDF2 on the same inputs), and
// the opening of a large vault (10,000 items encrypted, then decrypted and normalised).
// Usage: node scripts/mesurer-crypto.js [runs]   (default 7; the median is reported)

const nodeCrypto = require('node:crypto');
const { promisify } = require('node:util');
const { charger, scriptsDuDocument } = require('../tests/unitaires/harnais.js');

const TOURS = Math.max(3, Number.parseInt(process.argv[2], 10) || 7);
const NB_ELEMENTS = 10000;
const OBJECTIF_DERIVATION = 1.2;
const OBJECTIF_OUVERTURE_MS = 1000;

const page = charger(scriptsDuDocument().filter((s) => s.startsWith('js/partage/')));
const CryptoLayer = page.obtenir('CryptoLayer');
const VaultModel = page.obtenir('VaultModel');
const pbkdf2 = promisify(nodeCrypto.pbkdf2);

function mediane(valeurs) {
  const t = [...valeurs].sort((a, b) => a - b);
  const m = Math.floor(t.length / 2);
  return t.length % 2 ? t[m] : (t[m - 1] + t[m]) / 2;
}

async function chrono(fn) {
  const debut = process.hrtime.bigint();
  const resultat = await fn();
  return { ms: Number(process.hrtime.bigint() - debut) / 1e6, resultat };
}

// A vault as users have them: mostly logins, some cards, notes and server entries, with
// field values of everyday lengths. Values vary by index only, so every run is the same.
function elementType(i) {
  const jour = 86400000;
  const base = { id: `${1700000000000 + i}k${(i * 7919).toString(36).slice(-5)}`, tags: i % 5 ? [] : ['travail'], created: 1700000000000 + i * 1000 };
  if (i % 10 < 6) {
    return { ...base, type: 'login', name: `Compte ${i} — boutique en ligne`, fields: { username: `utilisateur.${i}@exemple.fr`, password: `Kq7!vR${i}#mT9$wX4&`, url: `https://site-${i}.exemple.fr/connexion`, totp: i % 4 ? '' : 'JBSWY3DPEHPK3PXP' }, notes: i % 3 ? '' : 'Question secrète : ville natale.', updated: base.created + 3 * jour };
  }
  if (i % 10 < 8) {
    return { ...base, type: 'card', name: `Carte ${i}`, fields: { cardholder: 'Élodie Martin', number: `4970 1012 3456 ${String(i % 10000).padStart(4, '0')}`, expiry: '2028-09', cvv: '123', pin: '4321', bank: 'Banque Exemple' } };
  }
  if (i % 10 < 9) {
    return { ...base, type: 'secureNote', name: `Note ${i}`, fields: { body: `Codes de récupération du compte ${i} :\n${'a1b2-c3d4 '.repeat(8)}` } };
  }
  // An item as an old client stored it: flat members and no type.
  return { ...base, name: `Ancien ${i}`, username: `ancien${i}`, password: `p@ss-${i}-word`, url: 'https://ancien.exemple.fr', folderId: 'f1' };
}

async function mesurerDerivation() {
  const motDePasse = 'mot de passe maître « exemple » 2026';
  const sel = '3f9a1c5e7b2d4f60';
  const nous = [];
  const reference = [];
  for (let t = 0; t < TOURS; t += 1) {
    const a = await chrono(() => CryptoLayer.deriveKey(motDePasse, sel));
    const b = await chrono(() => pbkdf2(motDePasse, sel, CryptoLayer.PBKDF2_ITERATIONS, 32, 'sha256'));
    nous.push(a.ms);
    reference.push(b.ms);
    if (t === 0) {
      const brute = Buffer.from(await nodeCrypto.webcrypto.subtle.exportKey('raw', a.resultat));
      if (!brute.equals(b.resultat)) throw new Error('les deux dérivations ne donnent pas la même clé');
    }
  }
  return { nous: mediane(nous), reference: mediane(reference) };
}

async function mesurerOuverture() {
  const cle = await CryptoLayer.deriveKey('banc', 'sel');
  const elements = Array.from({ length: NB_ELEMENTS }, (_, i) => elementType(i));
  const chiffrement = [];
  const ouverture = [];
  let octets = 0;
  for (let t = 0; t < TOURS; t += 1) {
    // As the synchronisation does: every encryption, then every decryption, may run at once.
    const c = await chrono(() => Promise.all(elements.map((e) => CryptoLayer.aesEncrypt(JSON.stringify(e), cle))));
    const enveloppes = c.resultat;
    const o = await chrono(() =>
      Promise.all(enveloppes.map(async (b64) => VaultModel.normalize(JSON.parse(await CryptoLayer.aesDecrypt(b64, cle))))));
    if (o.resultat.length !== NB_ELEMENTS || o.resultat[NB_ELEMENTS - 1].type !== 'login') {
      throw new Error('ouverture incomplète');
    }
    chiffrement.push(c.ms);
    ouverture.push(o.ms);
    octets = enveloppes.reduce((n, b64) => n + b64.length, 0);
  }
  return { chiffrement: mediane(chiffrement), ouverture: mediane(ouverture), octets };
}

function verdict(tenu) {
  return tenu ? 'objectif tenu' : 'OBJECTIF MANQUÉ';
}

async function main() {
  console.log(`Node ${process.version}, ${TOURS} tours, médianes`);
  const d = await mesurerDerivation();
  const rapport = d.nous / d.reference;
  console.log(`deriveKey (PBKDF2-SHA-256, ${CryptoLayer.PBKDF2_ITERATIONS} itérations) : ${d.nous.toFixed(1)} ms`);
  console.log(`  node:crypto pbkdf2, mêmes entrées : ${d.reference.toFixed(1)} ms`);
  console.log(`  rapport ${rapport.toFixed(2)} (objectif ≤ ${OBJECTIF_DERIVATION}) : ${verdict(rapport <= OBJECTIF_DERIVATION)}`);

  const o = await mesurerOuverture();
  console.log(`${NB_ELEMENTS} éléments (${(o.octets / 1048576).toFixed(1)} Mio d'enveloppes) :`);
  console.log(`  chiffrement : ${o.chiffrement.toFixed(1)} ms`);
  console.log(`  déchiffrement + normalize : ${o.ouverture.toFixed(1)} ms (objectif < ${OBJECTIF_OUVERTURE_MS} ms) : ${verdict(o.ouverture < OBJECTIF_OUVERTURE_MS)}`);
  console.log(`  chiffrement + déchiffrement + normalize : ${(o.chiffrement + o.ouverture).toFixed(1)} ms`);
}

main().catch((e) => {
  console.error(`mesure impossible : ${e.message}`);
  process.exit(1);
});
