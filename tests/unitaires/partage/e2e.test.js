'use strict';
const test = require('node:test');
const assert = require('node:assert');
const nodeCrypto = require('node:crypto');
const { webcrypto } = nodeCrypto;
const { charger, versHote } = require('../harnais.js');

const FICHIERS = ['js/partage/crypto.js', 'js/partage/e2e.js'];
const h = charger(FICHIERS);
const E2E = h.obtenir('E2E');
const C = h.obtenir('CryptoLayer');

const OAEP = { padding: nodeCrypto.constants.RSA_PKCS1_OAEP_PADDING, oaepHash: 'sha256' };

function gcmNode(cle, iv, clair) {
  const c = nodeCrypto.createCipheriv(`aes-${cle.length * 8}-gcm`, cle, iv);
  return Buffer.concat([c.update(clair), c.final(), c.getAuthTag()]);
}
function gcmOuvrirNode(cle, iv, donnees) {
  const d = nodeCrypto.createDecipheriv(`aes-${cle.length * 8}-gcm`, cle, iv);
  d.setAuthTag(donnees.subarray(donnees.length - 16));
  return Buffer.concat([d.update(donnees.subarray(0, donnees.length - 16)), d.final()]);
}
const b64 = (octets) => Buffer.from(octets).toString('base64');
const depuisB64 = (texte) => Buffer.from(texte, 'base64');
// One bit flipped in a Base64 text, at byte i of what it encodes.
function altererB64(texte, i) {
  const o = depuisB64(texte);
  o[i] ^= 0x01;
  return b64(o);
}

// Keys shared by the tests: pairs are slow to make. The web portal's pair is made by
// node:crypto, this client's by the module.
const cleMaitreBrute = nodeCrypto.randomBytes(32);
const portail = nodeCrypto.generateKeyPairSync('rsa', { modulusLength: 2048, publicExponent: 65537 });
let cles;
async function preparer() {
  if (cles) return cles;
  const cleMaitre = await webcrypto.subtle.importKey('raw', cleMaitreBrute, 'AES-GCM', true, ['encrypt', 'decrypt']);
  const autreMaitre = await webcrypto.subtle.importKey('raw', nodeCrypto.randomBytes(32), 'AES-GCM', true, ['encrypt', 'decrypt']);
  const paire = await E2E.generateKeypair();
  const autre = await E2E.generateKeypair();
  cles = { cleMaitre, autreMaitre, paire, autre };
  return cles;
}

// A share sealed the way the web portal seals one, with node:crypto alone.
function scellerNode(objet, publicKey) {
  const k = nodeCrypto.randomBytes(32);
  const iv = nodeCrypto.randomBytes(12);
  const ct = gcmNode(k, iv, Buffer.from(JSON.stringify(objet), 'utf8'));
  return {
    ciphertext: JSON.stringify({ iv: b64(iv), ct: b64(ct) }),
    wrappedKey: b64(nodeCrypto.publicEncrypt({ key: publicKey, ...OAEP }, k)),
  };
}

const PARTAGE = { type: 'login', name: 'Café « crème » 😀', fields: { username: 'zoë', password: 'pâté-42' }, tags: ['été'] };

test('the key pair: RSA-OAEP 2048, exponent 65537, SHA-256, and its public JWK', async () => {
  const { paire } = await preparer();
  const alg = paire.publicKey.algorithm;
  assert.equal(alg.name, 'RSA-OAEP');
  assert.equal(alg.modulusLength, 2048);
  assert.deepEqual([...alg.publicExponent], [1, 0, 1]);
  assert.equal(alg.hash.name, 'SHA-256');
  const jwk = versHote(await E2E.exportPublicJwk(paire.publicKey));
  assert.equal(jwk.kty, 'RSA');
  assert.equal(jwk.alg, 'RSA-OAEP-256');
  assert.equal(jwk.e, 'AQAB');
  assert.equal(jwk.ext, true);
  assert.deepStrictEqual(jwk.key_ops, ['encrypt']);
  assert.equal(jwk.d, undefined);
  assert.match(jwk.n, /^[A-Za-z0-9_-]+$/);
  assert.equal(Buffer.from(jwk.n, 'base64url').length, 256);
});

test('importPublicJwk takes the platform form and refuses JWKs for other uses', async () => {
  const jwk = { ...portail.publicKey.export({ format: 'jwk' }), alg: 'RSA-OAEP-256', ext: true, key_ops: ['encrypt'] };
  const cle = await E2E.importPublicJwk(jwk);
  assert.deepEqual([...cle.usages], ['encrypt']);
  assert.equal(cle.type, 'public');
  const refuses = {
    'un autre algorithme': { ...jwk, alg: 'RSA-OAEP' },
    'sans encrypt': { ...jwk, key_ops: ['verify'] },
    'use autre que enc': { ...jwk, use: 'sig' },
    'ext à false': { ...jwk, ext: false },
    'une clé privée': { ...portail.privateKey.export({ format: 'jwk' }), alg: 'RSA-OAEP-256' },
    'pas une clé': { kty: 'RSA' },
  };
  for (const [cas, faux] of Object.entries(refuses)) {
    await assert.rejects(E2E.importPublicJwk(faux), undefined, cas);
  }
});

test('a share sealed by the web portal opens here', async () => {
  const { cleMaitre } = await preparer();
  // The portal's private key wrapped as the portal wraps it, under the same master key.
  const pkcs8 = portail.privateKey.export({ format: 'der', type: 'pkcs8' });
  const iv = nodeCrypto.randomBytes(12);
  const enveloppeCle = { iv: b64(iv), blob: b64(gcmNode(cleMaitreBrute, iv, pkcs8)) };
  const privee = await E2E.unwrapPrivateKey(enveloppeCle, cleMaitre);
  assert.deepEqual([...privee.usages], ['decrypt']);

  const partage = scellerNode(PARTAGE, portail.publicKey);
  assert.deepStrictEqual(versHote(await E2E.decryptFromSender(partage, privee)), PARTAGE);
});

test('a share sealed here opens with node:crypto, and the key wrap too', async () => {
  const { paire, cleMaitre } = await preparer();
  const jwk = versHote(await E2E.exportPublicJwk(paire.publicKey));
  const destinataire = await E2E.importPublicJwk(jwk);
  const partage = await E2E.encryptForRecipient(PARTAGE, destinataire);

  const enveloppeCle = await E2E.wrapPrivateKey(paire.privateKey, cleMaitre);
  assert.deepStrictEqual(Object.keys(enveloppeCle), ['iv', 'blob']);
  assert.equal(depuisB64(enveloppeCle.iv).length, 12);
  const der = gcmOuvrirNode(cleMaitreBrute, depuisB64(enveloppeCle.iv), depuisB64(enveloppeCle.blob));
  const privee = nodeCrypto.createPrivateKey({ key: der, format: 'der', type: 'pkcs8' });

  assert.equal(typeof partage.ciphertext, 'string');
  assert.match(partage.ciphertext, /^\{"iv":"[A-Za-z0-9+/=]+","ct":"[A-Za-z0-9+/=]+"\}$/);
  assert.equal(partage.wrappedKey.length, 344);
  const k = nodeCrypto.privateDecrypt({ key: privee, ...OAEP }, depuisB64(partage.wrappedKey));
  assert.equal(k.length, 32);
  const { iv, ct } = JSON.parse(partage.ciphertext);
  assert.equal(depuisB64(iv).length, 12);
  const clair = gcmOuvrirNode(k, depuisB64(iv), depuisB64(ct)).toString('utf8');
  assert.equal(clair, JSON.stringify(PARTAGE));
});

test('round trip: every share is new, and opens only with its own private key', async () => {
  const { paire, autre } = await preparer();
  const a = await E2E.encryptForRecipient(PARTAGE, paire.publicKey);
  const b = await E2E.encryptForRecipient(PARTAGE, paire.publicKey);
  assert.notEqual(a.ciphertext, b.ciphertext);
  assert.notEqual(a.wrappedKey, b.wrappedKey);
  assert.notEqual(JSON.parse(a.ciphertext).iv, JSON.parse(b.ciphertext).iv);
  for (const s of [a, b]) assert.deepStrictEqual(versHote(await E2E.decryptFromSender(s, paire.privateKey)), PARTAGE);
  await assert.rejects(E2E.decryptFromSender(a, autre.privateKey));
});

test('any damage to a share rejects with no result', async () => {
  const { paire } = await preparer();
  const s = await E2E.encryptForRecipient({ note: 'x' }, paire.publicKey);
  const { iv, ct } = JSON.parse(s.ciphertext);
  const avec = (champs) => ({ ...s, ...champs });
  const chiffre = (i, c) => JSON.stringify({ iv: i, ct: c });
  const abimes = {
    'octet du contenu': avec({ ciphertext: chiffre(iv, altererB64(ct, 0)) }),
    'octet de l’étiquette': avec({ ciphertext: chiffre(iv, altererB64(ct, depuisB64(ct).length - 1)) }),
    'octet de l’IV': avec({ ciphertext: chiffre(altererB64(iv, 5), ct) }),
    'octet de la clé enveloppée': avec({ wrappedKey: altererB64(s.wrappedKey, 100) }),
    'Base64 invalide': avec({ wrappedKey: `${s.wrappedKey.slice(0, 10)}*${s.wrappedKey.slice(10)}` }),
    'Base64url': avec({ wrappedKey: s.wrappedKey.replace(/\+/g, '-').replace(/\//g, '_').replace(/^./, '-') }),
    'JSON invalide': avec({ ciphertext: s.ciphertext.slice(1) }),
    'ciphertext imbriqué': avec({ ciphertext: { iv, ct } }),
    'iv absent': avec({ ciphertext: JSON.stringify({ ct }) }),
    'wrappedKey absent': { ciphertext: s.ciphertext },
    // A member inherited rather than held is not a member.
    'membre hérité': Object.assign(Object.create({ wrappedKey: s.wrappedKey }), { ciphertext: s.ciphertext }),
  };
  for (const [cas, abime] of Object.entries(abimes)) {
    await assert.rejects(E2E.decryptFromSender(abime, paire.privateKey), undefined, cas);
  }
});

test('the wrapped private key opens only under its master key and intact', async () => {
  const { paire, cleMaitre, autreMaitre } = await preparer();
  const w = await E2E.wrapPrivateKey(paire.privateKey, cleMaitre);
  const privee = await E2E.unwrapPrivateKey(w, cleMaitre);
  const s = await E2E.encryptForRecipient(PARTAGE, paire.publicKey);
  assert.deepStrictEqual(versHote(await E2E.decryptFromSender(s, privee)), PARTAGE);

  const autreMotDePasse = await C.deriveKey('un autre mot de passe', 'sel');
  for (const [cas, cle, enveloppe] of [
    ['clé d’un autre mot de passe', autreMotDePasse, w],
    ['autre clé maîtresse', autreMaitre, w],
    ['blob altéré', cleMaitre, { ...w, blob: altererB64(w.blob, 40) }],
    ['iv altéré', cleMaitre, { ...w, iv: altererB64(w.iv, 0) }],
    ['blob absent', cleMaitre, { iv: w.iv }],
  ]) {
    await assert.rejects(E2E.unwrapPrivateKey(enveloppe, cle), undefined, cas);
  }
});

test('large objects and objects without a JSON form', async () => {
  const { paire } = await preparer();
  const grand = { notes: 'é😀x'.repeat(100000) };
  const s = await E2E.encryptForRecipient(grand, paire.publicKey);
  assert.equal((await E2E.decryptFromSender(s, paire.privateKey)).notes, grand.notes);
  await assert.rejects(E2E.encryptForRecipient(undefined, paire.publicKey));
});

test('ensureKeys opens a usable record and replaces an unreadable one', async () => {
  const { cleMaitre, autreMaitre } = await preparer();
  const neuf = await E2E.ensureKeys(null, cleMaitre);
  assert.equal(neuf.created, true);
  assert.equal(neuf.record.algo, 'RSA-OAEP-2048');
  assert.deepStrictEqual(Object.keys(neuf.record), ['publicJwk', 'wrappedPrivate', 'algo']);

  const repris = await E2E.ensureKeys(neuf.record, cleMaitre);
  assert.equal(repris.created, false);
  assert.strictEqual(repris.record, neuf.record);
  const s = await E2E.encryptForRecipient(PARTAGE, await E2E.importPublicJwk(neuf.publicJwk));
  assert.deepStrictEqual(versHote(await E2E.decryptFromSender(s, repris.privateKey)), PARTAGE);

  const remplace = await E2E.ensureKeys(neuf.record, autreMaitre);
  assert.equal(remplace.created, true);
  assert.notEqual(remplace.publicJwk.n, neuf.publicJwk.n);
});

test('loads before the vault cryptography and without a platform', async () => {
  const seul = charger(['js/partage/e2e.js'], { crypto: undefined }).obtenir('E2E');
  await assert.rejects(seul.generateKeypair());
  await assert.rejects(seul.decryptFromSender({ ciphertext: '{}', wrappedKey: '' }, null));
});
