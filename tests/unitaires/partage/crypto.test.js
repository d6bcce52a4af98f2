'use strict';
const test = require('node:test');
const assert = require('node:assert');
const nodeCrypto = require('node:crypto');
const { webcrypto } = nodeCrypto;
const { charger } = require('../harnais.js');

const FICHIER = 'js/partage/crypto.js';
const couche = (globaux) => charger([FICHIER], globaux).obtenir('CryptoLayer');
const C = couche();

// What the other clients compute, written here with node:crypto alone.
function cleNode(motDePasse, sel) {
  return nodeCrypto.pbkdf2Sync(Buffer.from(motDePasse, 'utf8'), Buffer.from(sel, 'utf8'), 150000, 32, 'sha256');
}
function scellerNode(cle, iv, texte) {
  const c = nodeCrypto.createCipheriv('aes-256-gcm', cle, iv);
  const ct = Buffer.concat([c.update(texte, 'utf8'), c.final()]);
  return Buffer.concat([iv, ct, c.getAuthTag()]).toString('base64');
}
function ouvrirNode(cle, enveloppe) {
  const o = Buffer.from(enveloppe, 'base64');
  const d = nodeCrypto.createDecipheriv('aes-256-gcm', cle, o.subarray(0, 12));
  d.setAuthTag(o.subarray(o.length - 16));
  return Buffer.concat([d.update(o.subarray(12, o.length - 16)), d.final()]).toString('utf8');
}
const importerCle = (octets) =>
  webcrypto.subtle.importKey('raw', octets, 'AES-GCM', true, ['encrypt', 'decrypt']);
// A random source that gives these bytes, as an IV drawn by the page.
function sourceFixe(octets) {
  return {
    subtle: webcrypto.subtle,
    getRandomValues(tableau) {
      tableau.set(octets.subarray(0, tableau.length));
      return tableau;
    },
  };
}

const CAS_CONNUS = [
  { motDePasse: 'correct horse', sel: 'a1b2c3d4e5f60718', texte: '{"id":"1","name":"Banque"}' },
  // Non-ASCII password; a salt that reads as Base64 and must still be taken as its characters.
  { motDePasse: 'mötdepàsse ☃ 🔑', sel: 'c2VsIGVuIGJhc2U2NA==', texte: 'Élève « ß » 😀' },
  { motDePasse: '', sel: '', texte: '' },
];

test('deriveKey gives the PBKDF2-SHA-256 key of the password and salt texts', async () => {
  for (const cas of CAS_CONNUS) {
    const cle = await C.deriveKey(cas.motDePasse, cas.sel);
    const brute = Buffer.from(await webcrypto.subtle.exportKey('raw', cle));
    assert.deepStrictEqual(brute, cleNode(cas.motDePasse, cas.sel), cas.motDePasse);
    assert.equal(cle.algorithm.name, 'AES-GCM');
    assert.equal(cle.algorithm.length, 256);
    assert.deepEqual([...cle.usages].sort(), ['decrypt', 'encrypt']);
  }
});

test('an Envelope sealed with node:crypto opens, and one sealed here is the same bytes', async () => {
  const iv = Buffer.from('000102030405060708090a0b', 'hex');
  for (const cas of CAS_CONNUS) {
    const cleN = cleNode(cas.motDePasse, cas.sel);
    const attendue = scellerNode(cleN, iv, cas.texte);
    const cle = await C.deriveKey(cas.motDePasse, cas.sel);
    assert.equal(await C.aesDecrypt(attendue, cle), cas.texte);

    const fixe = couche({ crypto: sourceFixe(iv) });
    const produite = await fixe.aesEncrypt(cas.texte, cle);
    assert.equal(produite, attendue);
    assert.equal(ouvrirNode(cleN, produite), cas.texte);
    assert.equal(Buffer.from(produite, 'base64').length, 28 + Buffer.byteLength(cas.texte));
  }
});

test('a frozen Envelope written by another client still opens', async () => {
  const fixture = require('./fixtures/enveloppe.json');
  const cle = await C.deriveKey(fixture.motDePasse, fixture.sel);
  assert.equal(await C.aesDecrypt(fixture.enveloppe, cle), fixture.texte);
});

test('each encryption draws a fresh IV; the empty text makes a 40-character Envelope', async () => {
  const cle = await importerCle(nodeCrypto.randomBytes(32));
  const a = await C.aesEncrypt('même texte', cle);
  const b = await C.aesEncrypt('même texte', cle);
  assert.notEqual(a, b);
  assert.notEqual(a.slice(0, 16), b.slice(0, 16));
  assert.equal(await C.aesDecrypt(a, cle), 'même texte');
  assert.equal(await C.aesDecrypt(b, cle), 'même texte');

  const vide = await C.aesEncrypt('', cle);
  assert.equal(vide.length, 40);
  assert.ok(vide.endsWith('=='));
  assert.equal(await C.aesDecrypt(vide, cle), '');
});

test('texts of several MiB encrypt, decrypt and encode as standard Base64', async () => {
  const cleN = nodeCrypto.randomBytes(32);
  const cle = await importerCle(cleN);
  // Multi-byte characters, so that bytes and characters differ, past one slice of the encoder.
  const texte = 'aé€😀'.repeat(300000);
  const enveloppe = await C.aesEncrypt(texte, cle);
  assert.match(enveloppe, /^[A-Za-z0-9+/]+={0,2}$/);
  assert.equal(ouvrirNode(cleN, enveloppe), texte);
  assert.equal(await C.aesDecrypt(enveloppe, cle), texte);
});

test('any altered byte, a wrong key or a short blob fails alike, with no output', async () => {
  const cleN = nodeCrypto.randomBytes(32);
  const cle = await importerCle(cleN);
  const octets = Buffer.from(await C.aesEncrypt('abcde', cle), 'base64');
  const echecs = [];
  const essayer = async (b64, k = cle) => {
    try {
      await C.aesDecrypt(b64, k);
      return null;
    } catch (e) {
      echecs.push(e.message);
      return e;
    }
  };
  for (let i = 0; i < octets.length; i += 1) {
    const altere = Buffer.from(octets);
    altere[i] ^= 0x01;
    assert.ok(await essayer(altere.toString('base64')), `octet ${i}`);
  }
  assert.ok(await essayer(octets.toString('base64'), await C.deriveKey('autre', 'sel')));
  assert.ok(await essayer(octets.toString('base64'), await C.deriveKey('autre', 'sel2')));
  for (const n of [0, 1, 12, 27]) assert.ok(await essayer(octets.subarray(0, n).toString('base64')), `${n} octets`);
  assert.ok(await essayer('pas du base64 !'));
  assert.equal(new Set(echecs).size, 1);
});

test('decoding forgives white space and missing padding, and refuses everything else', async () => {
  const cle = await importerCle(nodeCrypto.randomBytes(32));
  // 30 bytes encode with no padding; 32 bytes end in one "=". The refused forms below are
  // ones that a lenient decoder would read as the very same bytes, so only the rule refuses them.
  const sansReste = await C.aesEncrypt('ab', cle);
  let avecEgal;
  do avecEgal = await C.aesEncrypt('abcd', cle);
  while (!/[+/]/.test(avecEgal));
  assert.ok(!sansReste.endsWith('=') && avecEgal.endsWith('=') && !avecEgal.endsWith('=='));
  const ouvrables = {
    'sans "="': avecEgal.replace(/=+$/, ''),
    'espaces, tabulations, fins de ligne': ` ${avecEgal.slice(0, 10)}\r\n${avecEgal.slice(10, 20)}\t${avecEgal.slice(20)}\f`,
    'blancs entre les "="': avecEgal.replace(/=$/, ' =\n'),
  };
  for (const [cas, b64] of Object.entries(ouvrables)) {
    assert.equal(await C.aesDecrypt(b64, cle), 'abcd', cas);
  }
  const inserer = (texte, quoi) => `${texte.slice(0, 8)}${quoi}${texte.slice(8)}`;
  const refuses = {
    'un "=" de trop': `${avecEgal}=`,
    '"==" au milieu': inserer(sansReste, '=='),
    'alphabet base64url': avecEgal.replace(/\+/g, '-').replace(/\//g, '_'),
    'un point': inserer(avecEgal, '.'),
    'un caractère non ASCII': inserer(avecEgal, 'é'),
    'espace insécable': inserer(avecEgal, '\u00a0'),
    'longueur 4k + 1': `${sansReste}A`,
  };
  for (const [cas, b64] of Object.entries(refuses)) {
    await assert.rejects(C.aesDecrypt(b64, cle), undefined, cas);
  }
});

test('decoder table: the platform forgiving rule, byte for byte', () => {
  const cas = [
    ['QQ==', [0x41]],
    ['QQ', [0x41]],
    ['QUI=', [0x41, 0x42]],
    ['QUI', [0x41, 0x42]],
    [' Q Q = = ', [0x41]],
    ['', []],
    ['QQ=', null],
    ['Q', null],
    ['Q===', null],
    ['AB=C', null],
    ['====', null],
    ['QUJD=', null],
    ['QQ==QQ==', null],
    ['QQ=A', null],
    ['QUJD\nRA==\n', [0x41, 0x42, 0x43, 0x44]],
    ['=', null],
    ['==', null],
  ];
  for (const [texte, attendu] of cas) {
    const obtenu = C.base64ToBytes(texte);
    assert.deepEqual(obtenu === null ? null : [...obtenu], attendu, JSON.stringify(texte));
  }
});

test('the decoder agrees with the platform atob on every short text, refusals included', () => {
  // Every text of up to five of these characters: letters whose low bits matter, a symbol of
  // the alphabet, the padding sign, two kinds of white space, one base64url and one non-ASCII
  // character. Node's atob is the web platform's forgiving decoding.
  const CARACTERES = ['A', 'Q', '+', '=', ' ', '\n', '-', 'é'];
  const ecarts = [];
  const essayer = (texte) => {
    let attendu;
    try {
      attendu = Buffer.from(atob(texte), 'latin1').toString('hex');
    } catch {
      attendu = null;
    }
    const o = C.base64ToBytes(texte);
    const obtenu = o === null ? null : Buffer.from(o).toString('hex');
    if (obtenu !== attendu && ecarts.length < 5) ecarts.push([texte, attendu, obtenu]);
  };
  const parcourir = (prefixe, reste) => {
    essayer(prefixe);
    if (reste > 0) for (const c of CARACTERES) parcourir(prefixe + c, reste - 1);
  };
  parcourir('', 5);
  assert.deepEqual(ecarts, []);
});

test('hashPassword is the hex SHA-256 of the text and the verification suffix', async () => {
  assert.match(C.VERIFY_SUFFIX, /^[a-z0-9-]{12}$/);
  const cas = [['maître€', 'élodie'], ['maître€', 'elodie'], ['', '']];
  const vus = new Set();
  for (const [motDePasse, identifiant] of cas) {
    const texte = motDePasse + identifiant;
    const attendu = nodeCrypto.createHash('sha256').update(texte + C.VERIFY_SUFFIX, 'utf8').digest('hex');
    const obtenu = await C.hashPassword(texte);
    assert.equal(obtenu, attendu);
    assert.match(obtenu, /^[0-9a-f]{64}$/);
    vus.add(obtenu);
  }
  assert.equal(vus.size, cas.length);
});

test('base32ToBuffer forgives case and separators and drops incomplete bits', () => {
  const cas = [
    ['MZXW6===', 'foo'],
    ['mzxw6', 'foo'],
    ['MZ-XW 6', 'foo'],
    ['M0Z1X8W96', 'foo'],
    ['MY', 'f'],
    ['M', ''],
    ['', ''],
  ];
  for (const [secret, attendu] of cas) {
    assert.equal(Buffer.from(C.base32ToBuffer(secret)).toString('latin1'), attendu, secret);
  }
});

// RFC 6238, appendix B, SHA-1: the secret is the ASCII "12345678901234567890".
const SECRET_RFC = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';

function totpNode(cle, secondes) {
  const compteur = BigInt(Math.floor(secondes / 30));
  const message = Buffer.alloc(8);
  message.writeBigUInt64BE(compteur);
  const mac = nodeCrypto.createHmac('sha1', cle).update(message).digest();
  const decalage = mac[19] & 0x0f;
  return String((mac.readUInt32BE(decalage) & 0x7fffffff) % 1000000).padStart(6, '0');
}

async function totpA(ms, secret) {
  const h = charger([FICHIER]);
  h.executer(`Date.now = () => ${ms};`);
  return h.obtenir('CryptoLayer').generateTOTP(secret);
}

test('generateTOTP gives the RFC 6238 SHA-1 codes, leading zeros kept', async () => {
  const table = [
    [59, '287082'],
    [1111111109, '081804'],
    [1111111111, '050471'],
    [1234567890, '005924'],
    [2000000000, '279037'],
    [20000000000, '353130'],
  ];
  for (const [secondes, code] of table) {
    assert.equal(await totpA(secondes * 1000, SECRET_RFC), code, `T = ${secondes}`);
  }
});

test('generateTOTP writes the counter as 64 bits, past 2^32 steps', async () => {
  const cle = Buffer.from('12345678901234567890');
  for (const secondes of [(2 ** 32 + 5) * 30, (2 ** 33 + 1) * 30 + 29]) {
    const attendu = totpNode(cle, secondes);
    assert.equal(await totpA(secondes * 1000, SECRET_RFC), attendu);
  }
  // The high word counts: the same low word under 2^32 gives another code.
  assert.notEqual(await totpA((2 ** 32 + 5) * 30000, SECRET_RFC), await totpA(5 * 30000, SECRET_RFC));
});

test('generateTOTP: same step same code, new step new code, forgiving secrets', async () => {
  const cle = Buffer.from('12345678901234567890');
  assert.equal(await totpA(60000, SECRET_RFC), await totpA(89999, SECRET_RFC));
  assert.equal(await totpA(59999, SECRET_RFC), totpNode(cle, 59));
  assert.equal(await totpA(60000, SECRET_RFC), totpNode(cle, 60));
  assert.notEqual(totpNode(cle, 59), totpNode(cle, 60));

  const propre = await totpA(1234567890000, SECRET_RFC);
  const variantes = [
    SECRET_RFC.toLowerCase(),
    SECRET_RFC.match(/.{4}/g).join(' '),
    SECRET_RFC.match(/.{4}/g).join('-'),
    `${SECRET_RFC}====`,
  ];
  for (const v of variantes) assert.equal(await totpA(1234567890000, v), propre, v);
});

test('generateTOTP: null without a secret, "Erreur" when no byte survives', async () => {
  for (const secret of ['', undefined, null]) assert.equal(await C.generateTOTP(secret), null);
  for (const secret of ['0189 -=', 'A', ' ', 'ÉÈ']) assert.equal(await C.generateTOTP(secret), 'Erreur', secret);
});

test('loads with no platform cryptography and fails only when called', async () => {
  const sans = couche({ crypto: undefined, TextEncoder: undefined, TextDecoder: undefined, btoa: undefined });
  await assert.rejects(sans.deriveKey('a', 'b'));
  await assert.rejects(sans.aesEncrypt('a', null));
  await assert.rejects(sans.hashPassword('a'));
  assert.equal(await sans.generateTOTP(SECRET_RFC), 'Erreur');
});
