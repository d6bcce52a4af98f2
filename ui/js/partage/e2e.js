// End-to-end sharing cryptography, shared with the service's web portal: every record here may
// be written by one client and read by the other. The server only ever holds the public key,
// the private key wrapped under the master key, and shares it cannot open.
const E2E = (() => {
  'use strict';

  const RSA = Object.freeze({ name: 'RSA-OAEP', hash: 'SHA-256' });
  const RSA_GENERATION = Object.freeze({
    name: 'RSA-OAEP',
    modulusLength: 2048,
    publicExponent: new Uint8Array([1, 0, 1]),
    hash: 'SHA-256',
  });
  const ALGO_CLES = 'RSA-OAEP-2048';
  const IV_OCTETS = 12;

  function plateforme() {
    const c = typeof crypto !== 'undefined' ? crypto : undefined;
    if (!c || !c.subtle || typeof c.getRandomValues !== 'function') {
      throw new Error('Cryptographie du navigateur indisponible');
    }
    return c;
  }

  // Base64 is the vault's own; looked up when called, since this file may load first.
  function base64() {
    if (typeof CryptoLayer === 'undefined') throw new Error('Couche cryptographique indisponible');
    return CryptoLayer;
  }

  function versB64(octets) {
    return base64().bytesToBase64(octets);
  }

  function depuisB64(texte) {
    const octets = base64().base64ToBytes(texte);
    if (!octets) throw new Error('Base64 invalide');
    return octets;
  }

  // Records come from the server and from other clients: a member counts only when the
  // record itself holds it, as text.
  function texteDe(record, membre) {
    if (!record || typeof record !== 'object' || !Object.prototype.hasOwnProperty.call(record, membre)) {
      throw new Error(`Membre « ${membre} » absent`);
    }
    const v = record[membre];
    if (typeof v !== 'string') throw new Error(`Membre « ${membre} » invalide`);
    return v;
  }

  async function chiffrerGcm(cle, clair) {
    const c = plateforme();
    const iv = c.getRandomValues(new Uint8Array(IV_OCTETS));
    const sortie = await c.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 128 }, cle, clair);
    return { iv: versB64(iv), donnees: versB64(sortie) };
  }

  async function dechiffrerGcm(cle, ivB64, donneesB64) {
    const { subtle } = plateforme();
    return subtle.decrypt(
      { name: 'AES-GCM', iv: depuisB64(ivB64), tagLength: 128 },
      cle,
      depuisB64(donneesB64),
    );
  }

  async function generateKeypair() {
    return plateforme().subtle.generateKey(RSA_GENERATION, true, ['encrypt', 'decrypt']);
  }

  async function exportPublicJwk(publicKey) {
    return plateforme().subtle.exportKey('jwk', publicKey);
  }

  // The platform's import rules refuse a JWK meant for another algorithm or use, or one
  // marked not extractable: the key must be importable as extractable for that check to run.
  async function importPublicJwk(jwk) {
    return plateforme().subtle.importKey('jwk', jwk, RSA, true, ['encrypt']);
  }

  async function wrapPrivateKey(privateKey, masterKey) {
    const pkcs8 = await plateforme().subtle.exportKey('pkcs8', privateKey);
    const { iv, donnees } = await chiffrerGcm(masterKey, pkcs8);
    return { iv, blob: donnees };
  }

  async function unwrapPrivateKey(wrapped, masterKey) {
    const pkcs8 = await dechiffrerGcm(masterKey, texteDe(wrapped, 'iv'), texteDe(wrapped, 'blob'));
    return plateforme().subtle.importKey('pkcs8', pkcs8, RSA, true, ['decrypt']);
  }

  async function encryptForRecipient(obj, publicKey) {
    const { subtle } = plateforme();
    const json = JSON.stringify(obj);
    if (typeof json !== 'string') throw new TypeError('Objet sans forme JSON');
    const k = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, true, ['encrypt']);
    const { iv, donnees } = await chiffrerGcm(k, new TextEncoder().encode(json));
    const brute = await subtle.exportKey('raw', k);
    const enveloppeCle = await subtle.encrypt({ name: 'RSA-OAEP' }, publicKey, brute);
    return {
      ciphertext: JSON.stringify({ iv, ct: donnees }),
      wrappedKey: versB64(enveloppeCle),
    };
  }

  async function decryptFromSender(share, privateKey) {
    const { subtle } = plateforme();
    const chiffre = JSON.parse(texteDe(share, 'ciphertext'));
    const ivB64 = texteDe(chiffre, 'iv');
    const ctB64 = texteDe(chiffre, 'ct');
    const brute = await subtle.decrypt({ name: 'RSA-OAEP' }, privateKey, depuisB64(texteDe(share, 'wrappedKey')));
    const k = await subtle.importKey('raw', brute, { name: 'AES-GCM' }, false, ['decrypt']);
    const clair = await dechiffrerGcm(k, ivB64, ctB64);
    return JSON.parse(new TextDecoder('utf-8').decode(clair));
  }

  // The web portal's key lifecycle, without its network side: opens the stored pair when it
  // can, otherwise makes a new one and the record that replaces the stored one. A stored key
  // that does not open (the master password changed) is replaced, never kept half-usable.
  async function ensureKeys(keysRecord, masterKey) {
    const r = keysRecord && typeof keysRecord === 'object' ? keysRecord : null;
    const utilisable = r
      && Object.prototype.hasOwnProperty.call(r, 'wrappedPrivate') && r.wrappedPrivate
      && Object.prototype.hasOwnProperty.call(r, 'publicJwk') && r.publicJwk;
    if (utilisable) {
      try {
        const privateKey = await unwrapPrivateKey(r.wrappedPrivate, masterKey);
        return { privateKey, publicJwk: r.publicJwk, record: r, created: false };
      } catch {
        // Falls through to a new pair.
      }
    }
    const paire = await generateKeypair();
    const publicJwk = await exportPublicJwk(paire.publicKey);
    const record = {
      publicJwk,
      wrappedPrivate: await wrapPrivateKey(paire.privateKey, masterKey),
      algo: ALGO_CLES,
    };
    return { privateKey: paire.privateKey, publicJwk, record, created: true };
  }

  return Object.freeze({
    generateKeypair,
    exportPublicJwk,
    importPublicJwk,
    wrapPrivateKey,
    unwrapPrivateKey,
    encryptForRecipient,
    decryptFromSender,
    ensureKeys,
  });
})();
