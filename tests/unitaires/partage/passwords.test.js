'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { webcrypto } = require('node:crypto');
const { charger, versHote } = require('../harnais.js');

const FICHIERS = ['js/partage/passwords.js', 'js/partage/vault-model.js'];
const JOUR = 86400000;
const MAINTENANT = Date.UTC(2026, 5, 15, 12, 0, 0);

// The engine with its model, the clock fixed, and Math.random made to fail: every draw must
// come from the platform's secure source.
function moteur(globaux) {
  const h = charger(FICHIERS, globaux);
  h.executer(`Date.now = () => ${MAINTENANT}; Math.random = () => { throw new Error('Math.random'); };`);
  return { P: h.obtenir('Passwords'), V: h.obtenir('VaultModel') };
}
const { P, V } = moteur();

// A random source that hands out these batches, one per call.
function sourceScriptee(lots) {
  const file = lots.map((l) => l.slice());
  return {
    subtle: webcrypto.subtle,
    getRandomValues(tableau) {
      const lot = file.shift();
      assert.ok(lot && lot.length === tableau.length, 'tirage inattendu');
      tableau.set(lot);
      return tableau;
    },
  };
}

const AMBIGUS = /[IOilo01]/;
const jeuxDe = (p) => ({
  upper: /[A-Z]/.test(p),
  lower: /[a-z]/.test(p),
  digits: /[0-9]/.test(p),
  symbols: /[!@#$%^&*\-_=+?]/.test(p),
});

test('generatePassword draws one mandatory character per set, then shuffles', () => {
  // UPPER[0], LOWER[1], DIGITS[2], SYMBOLS[3]; then the shuffle swaps positions 2 and 0 only.
  const { P: fixe } = moteur({ crypto: sourceScriptee([[0, 1, 2, 3], [7, 1, 0, 3]]) });
  const tous = { length: 4, upper: true, lower: true, digits: true, symbols: true, noAmbig: true };
  assert.equal(fixe.generatePassword(tous), '4bA$');
  // The full 32-bit value is used modulo the set's size, never rejected: 2^32 - 1 mod 24 = 15.
  const { P: haut } = moteur({ crypto: sourceScriptee([[0xffffffff], [0]]) });
  assert.equal(haut.generatePassword({ length: 1, upper: true, noAmbig: true }), 'R');
});

test('generatePassword: lengths, active sets and ambiguous characters', () => {
  const cas = [
    { opts: { length: 2, upper: true, lower: true, digits: true, symbols: true, noAmbig: true }, longueur: 4 },
    { opts: { length: 20, upper: true, lower: true, digits: true, noAmbig: true }, longueur: 20 },
    { opts: { length: 16, symbols: true, noAmbig: false }, longueur: 16 },
    { opts: { length: 12, noAmbig: true }, longueur: 12, seulement: 'lower' },
    // With every set off the fallback ignores noAmbig: still no "i" or "l".
    { opts: { length: 12, noAmbig: false }, longueur: 12, seulement: 'lower' },
    { opts: { length: 0, digits: true, noAmbig: true }, longueur: 1 },
  ];
  for (const { opts, longueur, seulement } of cas) {
    for (let n = 0; n < 200; n += 1) {
      const p = P.generatePassword(opts);
      assert.equal(p.length, longueur, JSON.stringify(opts));
      const presents = jeuxDe(p);
      for (const jeu of ['upper', 'lower', 'digits', 'symbols']) {
        const actif = seulement ? jeu === seulement : Boolean(opts[jeu]);
        if (actif) assert.ok(presents[jeu], `${p} sans ${jeu}`);
        else assert.ok(!presents[jeu], `${p} avec ${jeu}`);
      }
      if (opts.noAmbig || seulement) assert.doesNotMatch(p, AMBIGUS, p);
    }
  }
});

test('with ambiguous characters allowed, I O i l 0 1 appear and o never does', () => {
  const vus = new Set();
  for (let n = 0; n < 300; n += 1) {
    for (const c of P.generatePassword({ length: 40, upper: true, lower: true, digits: true, noAmbig: false })) vus.add(c);
  }
  for (const c of 'IOil01') assert.ok(vus.has(c), c);
  assert.ok(!vus.has('o'));
});

test('the mandatory characters land at varying positions', () => {
  const positions = new Set();
  for (let n = 0; n < 200; n += 1) {
    const p = P.generatePassword({ length: 20, upper: true, lower: true, digits: true, noAmbig: true });
    positions.add(p.search(/[0-9]/));
    positions.add(p.search(/[A-Z]/));
  }
  assert.ok(positions.size > 10, [...positions].join(','));
});

test('long passwords are drawn past one call of the random source', () => {
  const p = P.generatePassword({ length: 40000, lower: true, noAmbig: true });
  assert.equal(p.length, 40000);
});

test('generatePassphrase: words of the list joined by hyphens', () => {
  assert.equal(P.WORDLIST.length, 58);
  assert.equal(new Set(P.WORDLIST).size, 58);
  for (const mot of P.WORDLIST) assert.match(mot, /^[a-z]{4,7}$/);
  assert.equal(P.WORDLIST[0], 'correct');
  assert.equal(P.WORDLIST[57], 'zenith');

  for (const [n, tirets] of [[undefined, 3], [10, 9], [1, 0]]) {
    const phrase = P.generatePassphrase(n);
    assert.equal(phrase.split('-').length - 1, tirets);
    for (const mot of phrase.split('-')) assert.ok(P.WORDLIST.includes(mot), mot);
  }
  const { P: fixe } = moteur({ crypto: sourceScriptee([[58 + 3, 0, 57, 0xffffffff]]) });
  // 2^32 - 1 mod 58 = 15.
  assert.equal(fixe.generatePassphrase(), `staple-correct-zenith-${P.WORDLIST[15]}`);
});

test('strengthScore counts lengths and classes, with the label and colour of the score', () => {
  const cas = [
    ['', 0, '—', 'var(--text3)'],
    ['abcdefg', 1, 'Très faible', '#e74c3c'],
    ['abcdefgh', 2, 'Très faible', '#e74c3c'],
    ['abcdefG1', 4, 'Faible', '#e17055'],
    ['abcdefG', 2, 'Très faible', '#e74c3c'],
    ['abcdeG1', 3, 'Faible', '#e17055'],
    ['Abcdefgh1234', 5, 'Moyen', '#f39c12'],
    ['Abcdefgh1234!', 6, 'Fort', '#27ae60'],
    ['Abcdefgh1234!xyz', 7, 'Très fort', '#00b894'],
    ['Abcdefgh1234!xyzUVW9', 8, 'Très fort', '#00b894'],
    // Accented letters and emoji are "other" characters; lengths are UTF-16 code units.
    ['é', 1, 'Très faible', '#e74c3c'],
    ['abcdé', 2, 'Très faible', '#e74c3c'],
    ['😀😀😀😀', 2, 'Très faible', '#e74c3c'],
  ];
  for (const [pwd, score, label, color] of cas) {
    assert.deepStrictEqual(versHote(P.strengthScore(pwd)), { score, label, color }, pwd);
  }
  assert.equal(P.strengthScore(undefined).score, 0);
});

test('entropy is length times log2 of the class pool, rounded', () => {
  const cas = [
    ['', 0],
    ['Abcdefgh1234!xyzUVW9', 131],
    ['apple-river', 64],
    ['aaaa', 19],
    ['!!!!', 20],
    ['1234567890', 33],
  ];
  for (const [pwd, bits] of cas) assert.equal(P.entropy(pwd), bits, pwd);
});

test('checkBreached flags any password containing a list entry, in any case', () => {
  assert.equal(P.COMMON.length, 20);
  assert.equal(new Set(P.COMMON).size, 20);
  for (const entree of P.COMMON) {
    assert.match(entree, /^[a-z0-9]{5,10}$/);
    assert.ok(P.checkBreached(entree), entree);
    assert.ok(P.checkBreached(`Xx!${entree.toUpperCase()}?42`), entree);
  }
  for (const pwd of ['', undefined, null, '!@#$%^&*-_=+?', 'Zé']) assert.equal(P.checkBreached(pwd), false, String(pwd));
});

test('isReused and daysSince', () => {
  const items = [
    V.normalize({ id: 'a', type: 'login', fields: { password: 'Secret-1' } }),
    V.normalize({ id: 'b', type: 'wifi', trashed: true, fields: { password: 'Secret-1' } }),
    V.normalize({ id: 'c', type: 'login', fields: { password: '' } }),
  ];
  assert.equal(P.isReused('Secret-1', items, 'a'), true); // a trashed item still counts
  assert.equal(P.isReused('Secret-1', items.slice(0, 1), 'a'), false);
  assert.equal(P.isReused('secret-1', items, 'x'), false);
  assert.equal(P.isReused('', items, 'a'), true); // empty passwords are not ignored
  assert.equal(P.daysSince(MAINTENANT - 90 * JOUR), 90);
  assert.equal(P.daysSince(MAINTENANT - 91 * JOUR + 1), 90);
  assert.equal(P.daysSince(MAINTENANT - 1), 0);
});

// A small vault that shows each rule; the comments say where each item must land.
function coffre() {
  const il_y_a = (jours) => MAINTENANT - jours * JOUR;
  const fort = 'Kq7!vR2#mT9$wX4&';
  return [
    { id: 'fort', type: 'login', created: il_y_a(10), fields: { password: fort } },
    { id: 'faible', type: 'server', created: il_y_a(10), fields: { password: 'abc' } },
    { id: 'r1', type: 'wifi', created: il_y_a(90), fields: { password: 'Zz9!Zz9!Zz9!Zz9!' } },
    { id: 'r2', type: 'login', created: il_y_a(91), updated: il_y_a(1), fields: { password: 'Zz9!Zz9!Zz9!Zz9!' } },
    { id: 'ancien', type: 'vpn', created: il_y_a(200), updated: il_y_a(91), fields: { password: `${fort}y` } },
    { id: 'fuite', type: 'login', created: il_y_a(1), fields: { password: `Wq8!${P.COMMON[0].toUpperCase()}#Lm3Zz` } },
    { id: 'corbeille', type: 'login', trashed: true, created: il_y_a(400), fields: { password: 'abc' } },
    { id: 'proto', type: 'login', created: il_y_a(1), fields: { password: '__proto__' } },
    { id: 'proto2', type: 'nas', created: il_y_a(1), fields: { password: '__proto__' } },
    { id: 'r3', type: 'login', created: il_y_a(1), fields: { password: 'Zz9!Zz9!Zz9!Zz9!' } },
    { id: 'sansmdp', type: 'login', created: il_y_a(300), fields: { password: '' } },
    { id: 'carte', type: 'card', created: il_y_a(300), fields: { password: 'abc' }, expiresAt: il_y_a(1) },
    { id: 'passeport', type: 'passport', created: il_y_a(1), fields: { expiry: new Date(il_y_a(1)).toISOString().slice(0, 10) } },
    { id: 'passeport-corbeille', type: 'passport', trashed: true, fields: { expiry: '2000-01-01' } },
  ].map((e) => V.normalize(e));
}

test('auditVault classifies each audited item once per list, in input order', () => {
  const r = P.auditVault(coffre());
  const ids = (liste) => versHote(liste.map((e) => e.id));
  assert.deepStrictEqual(ids(r.weak), ['faible', 'proto', 'proto2']);
  assert.deepStrictEqual(ids(r.reused), ['r1', 'r2', 'proto', 'proto2', 'r3']);
  assert.deepStrictEqual(ids(r.uniqueReused), ['r3', 'proto2']);
  assert.deepStrictEqual(ids(r.breached), ['fuite']);
  assert.deepStrictEqual(ids(r.old), ['ancien']);
  assert.deepStrictEqual(ids(r.expired), ['carte', 'passeport']);
  assert.equal(r.score, 0);
  const garder = new Set(['fort', 'faible', 'fuite', 'ancien', 'passeport', 'corbeille']);
  assert.equal(P.auditVault(coffre().filter((e) => garder.has(e.id))).score, 100 - 15 - 20 - 3 - 4);
  // counts holds the audited passwords as own keys only, "__proto__" included.
  assert.equal(r.counts.__proto__, 2);
  assert.equal(r.counts['Zz9!Zz9!Zz9!Zz9!'], 3);
  assert.equal(r.counts.abc, 1);
  assert.equal(r.counts.toString, undefined);
  assert.deepStrictEqual(Object.keys(r.counts).sort(), ['Kq7!vR2#mT9$wX4&', 'Kq7!vR2#mT9$wX4&y', 'Wq8!' + P.COMMON[0].toUpperCase() + '#Lm3Zz', 'Zz9!Zz9!Zz9!Zz9!', '__proto__', 'abc'].sort());
});

test('auditVault: the score counts each item and floors at 0; an empty vault scores 100', () => {
  const vide = P.auditVault([]);
  assert.equal(vide.score, 100);
  assert.equal(Object.keys(vide.counts).length, 0);

  const deux = [1, 2].map((n) => V.normalize({ id: `x${n}`, type: 'login', created: MAINTENANT, fields: { password: 'Kq7!vR2#mT9$wX4&' } }));
  assert.equal(P.auditVault(deux).score, 80);

  const pire = Array.from({ length: 8 }, (_, n) =>
    V.normalize({ id: `p${n}`, type: 'login', created: MAINTENANT, fields: { password: P.COMMON[1] } }));
  const r = P.auditVault(pire);
  assert.equal(r.weak.length + r.reused.length + r.breached.length, 24);
  assert.equal(r.score, 0);
});

test('auditVault leaves its input untouched', () => {
  const items = coffre();
  const avant = JSON.stringify(items);
  P.auditVault(items);
  assert.equal(JSON.stringify(items), avant);
});

test('loads with no platform and no model, and fails only when called', () => {
  const h = charger(['js/partage/passwords.js'], { crypto: undefined });
  const seul = h.obtenir('Passwords');
  assert.equal(seul.strengthScore('abc').score, 1);
  assert.throws(() => seul.generatePassword({ length: 8 }));
  assert.throws(() => seul.auditVault([]));
});

test('auditVault: weak is a score of 3 or less; a password that scores exactly 4 is not weak', () => {
  const seuil = [['trois', 'Abcdefgh', 3], ['quatre', 'Tr0mbone', 4]].map(([id, password, score]) => {
    assert.equal(P.strengthScore(password).score, score, password);
    return V.normalize({ id, type: 'login', created: MAINTENANT, fields: { password } });
  });
  const r = P.auditVault(seuil);
  assert.deepStrictEqual(versHote(r.weak.map((e) => e.id)), ['trois']);
  assert.equal(r.score, 85);
});
