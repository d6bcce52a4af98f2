'use strict';
// The values the generator draws itself (PIN codes and secrets) from a random source the test
// controls, and the fall-back of the password mode when every character set is off.
const test = require('node:test');
const assert = require('node:assert/strict');
const { webcrypto } = require('node:crypto');
const { charger } = require('../harnais.js');

const SCRIPTS = ['js/partage/icons.js', 'js/partage/passwords.js', 'js/partage/vault-model.js', 'js/etat.js', 'js/ui.js', 'js/generateur.js'];

// A random source that hands out the given bytes in order, then fails loudly: a draw the test
// did not plan for is a fault of its own.
function sourceFixe(octets) {
  const file = [...octets];
  const demandes = [];
  return {
    demandes,
    crypto: {
      subtle: webcrypto.subtle,
      getRandomValues(tampon) {
        demandes.push(tampon.length);
        // The page's arrays come from its own realm: told apart by their element size.
        if (tampon.BYTES_PER_ELEMENT !== 1) return webcrypto.getRandomValues(tampon);
        if (file.length < tampon.length) throw new Error('tirage imprévu');
        tampon.set(file.splice(0, tampon.length));
        return tampon;
      },
    },
    reste: () => file.length,
  };
}

test('a PIN skips the bytes 250 to 255 and keeps its leading zeros', () => {
  const cas = [
    // bytes drawn → digits kept
    { chiffres: 4, octets: [0, 250, 10, 255, 249, 7], attendu: '0097' },
    { chiffres: 4, octets: [100, 251, 252, 253, 254, 20, 30, 40], attendu: '0000' },
    { chiffres: 6, octets: [1, 2, 3, 4, 5, 6], attendu: '123456' },
    { chiffres: 5, octets: [250, 251, 252, 253, 254, 9, 19, 29, 39, 49], attendu: '99999' },
  ];
  for (const c of cas) {
    const source = sourceFixe(c.octets);
    const page = charger(SCRIPTS, { crypto: source.crypto });
    const Generateur = page.obtenir('Generateur');
    Generateur.etat.mode = 'pin';
    Generateur.etat.chiffresPin = c.chiffres;
    assert.equal(Generateur.produire(), c.attendu, JSON.stringify(c.octets));
    assert.equal(Generateur.etat.valeur, c.attendu);
    assert.equal(source.reste(), 0, 'every byte drawn is used or rejected, none more');
  }
});

test('a PIN from the real source: the asked number of digits, every digit in use', () => {
  const page = charger(SCRIPTS);
  const Generateur = page.obtenir('Generateur');
  Generateur.etat.mode = 'pin';
  const vus = new Set();
  for (const n of [4, 6, 12]) {
    Generateur.etat.chiffresPin = n;
    for (let i = 0; i < 200; i += 1) {
      const v = Generateur.produire();
      assert.match(v, new RegExp(`^[0-9]{${n}}$`));
      for (const c of v) vus.add(c);
    }
  }
  assert.equal(vus.size, 10);
});

test('a secret is two lower-case hexadecimal digits per byte, high digit first', () => {
  const source = sourceFixe([0x00, 0x0f, 0xa5, 0xff, ...Array(12).fill(0x10)]);
  const page = charger(SCRIPTS, { crypto: source.crypto });
  const Generateur = page.obtenir('Generateur');
  Generateur.etat.mode = 'secret';
  Generateur.etat.octetsSecret = 16;
  assert.equal(Generateur.produire(), `000fa5ff${'10'.repeat(12)}`);
  assert.deepEqual(source.demandes, [16], 'the bytes are drawn at once');

  const reel = charger(SCRIPTS).obtenir('Generateur');
  reel.etat.mode = 'secret';
  for (const [octets, longueur] of [[16, 32], [32, 64], [64, 128]]) {
    reel.etat.octetsSecret = octets;
    assert.match(reel.produire(), new RegExp(`^[0-9a-f]{${longueur}}$`));
  }
});

test('with every character set off the password falls back to lower case, and the toggle says so', () => {
  const cas = [
    // the one set left, switched off
    'minuscules',
    'chiffres',
  ];
  for (const dernier of cas) {
    const page = charger(SCRIPTS);
    const Generateur = page.obtenir('Generateur');
    const etat = Generateur.etat;
    for (const cle of ['majuscules', 'minuscules', 'chiffres', 'symboles']) etat[cle] = cle === dernier;
    etat[dernier] = false;
    etat.sansAmbigus = false;
    const v = Generateur.produire();
    assert.equal(v.length, 20);
    assert.match(v, /^[a-z]{20}$/, dernier);
    assert.equal(etat.minuscules, true);
    assert.equal(etat.chiffres, false);
    assert.match(Generateur.rendre(), /data-opt="minuscules" checked/);
  }
});

test('the value goes at a reset and the options stay; the next render draws a new one', () => {
  const page = charger(SCRIPTS);
  const Generateur = page.obtenir('Generateur');
  Object.assign(Generateur.etat, { mode: 'phrase', mots: 3 });
  const premiere = Generateur.produire();
  assert.equal(premiere.split('-').length, 3);
  assert.ok(Generateur.rendre().includes(premiere), 'a render keeps the value there');
  Generateur.reinitialiser();
  assert.equal(Generateur.etat.valeur, '');
  assert.deepEqual([Generateur.etat.mode, Generateur.etat.mots], ['phrase', 3]);
  Generateur.rendre();
  assert.equal(Generateur.etat.valeur.split('-').length, 3);
});
