'use strict';
// Any member of a stored item may hold any JSON value: other clients wrote it, or another user
// shared it. No accessor of the model and no operation of the engine may throw on one, and the
// text they give is text, so that one odd item never breaks a screen.
const test = require('node:test');
const assert = require('node:assert/strict');
const { charger } = require('../harnais.js');

const h = charger(['js/partage/icons.js', 'js/partage/passwords.js', 'js/partage/vault-model.js']);
const VaultModel = h.obtenir('VaultModel');
const Passwords = h.obtenir('Passwords');

const UN_MO = 'é'.repeat(1 << 19) + 'x'.repeat(1 << 19);
// As JSON.parse gives them: "__proto__" and "constructor" are then ordinary own members.
const HOSTILES = [
  ['an object whose toString is no function', JSON.parse('{"toString": 1}')],
  ['an array of such objects', JSON.parse('[{"toString": 1}, "a", {"valueOf": 2, "toString": null}]')],
  ['a nested object', JSON.parse('{"a": {"b": [1, {"toString": {"x": 1}}]}}')],
  ['a "__proto__" member', JSON.parse('{"__proto__": {"toString": 1}, "x": 1}')],
  ['a "constructor" member', JSON.parse('{"constructor": {"toString": 1}}')],
  ['an empty object', {}],
  ['an empty array', []],
  ['null', null],
  ['a number', 42],
  ['a negative fraction', -1.5],
  ['true', true],
  ['false', false],
  ['1 MB of text', UN_MO],
  ['bidi controls', 'Facture\u202Efdp.exe\u2066\u2069\u202B'],
];

test('text: text as it is, numbers and booleans as usual, anything else empty or its JSON', () => {
  const cas = [
    ['abc', 'abc', 'abc'],
    ['', '', ''],
    [0, '0', '0'],
    [-1.5, '-1.5', '-1.5'],
    [true, 'true', 'true'],
    [false, 'false', 'false'],
    [null, '', ''],
    [undefined, '', ''],
    [JSON.parse('{"toString": 1}'), '', '{"toString":1}'],
    [JSON.parse('[{"toString": 1}, 2]'), '', '[{"toString":1},2]'],
    [JSON.parse('{"__proto__": {"a": 1}}'), '', '{"__proto__":{"a":1}}'],
    [Object.create(null), '', '{}'],
  ];
  for (const [valeur, texte, json] of cas) {
    assert.equal(VaultModel.text(valeur), texte, JSON.stringify(valeur));
    assert.equal(VaultModel.text(valeur, true), json, JSON.stringify(valeur));
  }
  // A cycle cannot come from JSON, but it must not throw either.
  const cycle = {};
  cycle.moi = cycle;
  assert.equal(VaultModel.text(cycle, true), '');
});

// Where a hostile value can sit: the members every item has, and every field of the item's type.
function emplacements(type) {
  const champs = VaultModel.get(type).fields.map((f) => ['fields', f.key]);
  return [
    ['name'], ['notes'], ['tags'], ['tags', 0], ['categoryId'], ['folderId'], ['color'], ['icon'],
    ['expiresAt'], ['created'], ['updated'], ['id'], ['type'], ['favourite'], ['trashed'],
    ['passwordHistory'], ['fields'], ['username'], ['password'], ['url'], ['totp'],
    ['fields', '__proto__'], ['fields', 'constructor'],
    ...champs,
  ];
}

function placer(type, chemin, valeur) {
  const item = { id: 'hostile', type, name: 'Hostile', fields: {}, tags: ['t'], notes: '', created: 1, updated: 1 };
  if (chemin.length === 1) item[chemin[0]] = valeur;
  else if (chemin[0] === 'tags') item.tags = [valeur, 'autre'];
  else Object.defineProperty(item.fields, chemin[1], { value: valeur, enumerable: true, writable: true, configurable: true });
  return item;
}

const TEXTES = ['password', 'username', 'url', 'totp', 'auditPassword', 'subtitle', 'searchText', 'iconName'];

test('every accessor and the audit stand any JSON value in any member of any type', () => {
  const normal = VaultModel.normalize({ id: 'normal', type: 'login', name: 'Normal', fields: { username: 'alice', password: 'abc' }, created: 1, updated: 1 });
  for (const type of VaultModel.all().map((t) => t.key)) {
    for (const chemin of emplacements(type)) {
      for (const [nom, valeur] of HOSTILES) {
        const ou = `${type} ${chemin.join('.')} = ${nom}`;
        const e = VaultModel.normalize(placer(type, chemin, valeur));
        for (const accesseur of TEXTES) assert.equal(typeof VaultModel[accesseur](e), 'string', `${accesseur}: ${ou}`);
        assert.equal(typeof VaultModel.hasAuditPassword(e), 'boolean', ou);
        assert.equal(VaultModel.hasAuditPassword(e), VaultModel.auditPassword(e) !== '', `audited exactly when it has a password to score: ${ou}`);
        assert.equal(typeof VaultModel.isExpired(e), 'boolean', ou);
        assert.equal(typeof VaultModel.expiresSoon(e), 'boolean', ou);
        const ts = VaultModel.expiryTs(e);
        assert.ok(ts === null || typeof ts === 'number', `expiry is a time or none: ${ou}`);
        assert.ok(Array.isArray(VaultModel.copyables(e)), ou);
        VaultModel.color(e);
        const s = Passwords.strengthScore(VaultModel.auditPassword(e));
        assert.ok(Number.isInteger(s.score), ou);
        // The other items are audited as if the odd one were not there.
        const audit = Passwords.auditVault([e, normal]);
        assert.ok(audit.weak.includes(normal) && audit.breached.length <= 2, ou);
        assert.ok(Number.isInteger(audit.score), ou);
        assert.equal(typeof Passwords.isReused('abc', [e, normal], 'x'), 'boolean', ou);
      }
    }
  }
});

test('the engine scores what a member holds without throwing; what is no text scores as empty', () => {
  for (const [nom, valeur] of HOSTILES) {
    assert.ok(Number.isInteger(Passwords.strengthScore(valeur).score), nom);
    assert.ok(Number.isInteger(Passwords.entropy(valeur)), nom);
    assert.equal(typeof Passwords.checkBreached(valeur), 'boolean', nom);
    assert.ok(!Number.isNaN(Passwords.daysSince(1)) && Number.isNaN(Passwords.daysSince(valeur)) === (typeof valeur !== 'number'), nom);
  }
  assert.deepEqual({ ...Passwords.strengthScore(JSON.parse('{"toString": 1}')) }, { score: 0, label: '—', color: 'var(--text3)' });
  assert.equal(Passwords.strengthScore(12345678).score, 2, 'a number scores as its digits');
  assert.equal(Passwords.checkBreached(JSON.parse('["password"]')), false);
  // An audit over a list holding what is not an item at all.
  const normal = VaultModel.normalize({ id: 'n', fields: { password: 'abc' } });
  const weak = Passwords.auditVault([null, 3, 'x', normal]).weak;
  assert.ok(weak.length === 1 && weak[0] === normal);
});

test('text accessors read a hostile member as no text, and a readable one as its text', () => {
  const e = VaultModel.normalize({
    type: 'login',
    name: JSON.parse('{"toString": 1}'),
    fields: { username: JSON.parse('[{"toString": 1}]'), password: 12345678, url: true },
    tags: [JSON.parse('{"toString": 1}'), 'Perso'],
    notes: JSON.parse('{"a": 1}'),
    email: 'repli@example.org',
  });
  assert.equal(VaultModel.username(e), 'repli@example.org', 'a user name that is no text gives way to the e-mail');
  assert.equal(VaultModel.password(e), '12345678');
  assert.equal(VaultModel.url(e), 'true');
  assert.equal(VaultModel.searchText(e), '  perso connexion true');
  // An expiry time another client wrote as digits or as a date text still counts; an object does not.
  assert.equal(VaultModel.expiryTs({ expiresAt: '1000' }), 1000);
  assert.equal(VaultModel.expiryTs({ expiresAt: '2001-01-01' }), Date.UTC(2001, 0, 1));
  assert.equal(VaultModel.expiryTs({ type: 'passport', expiresAt: JSON.parse('{"toString": 1}'), fields: { expiry: '2001-01-01' } }),
    Date.UTC(2001, 0, 1), 'an unreadable expiry time leaves the expiry field to decide');
});
