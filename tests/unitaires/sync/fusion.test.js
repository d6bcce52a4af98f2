'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { creerPage, versHote } = require('./outils.js');

const { Sync } = creerPage();
const o = (id, updated, extra = {}) => ({ id, updated, ...extra });
const resume = (liste) => versHote(liste).map((e) => `${e.id}:${e.cote}`);

test('three-way merge: presence in base, here and there, by time relation', () => {
  // [in base, local time or null, remote time or null, expected side or null]
  const cas = [
    [false, 5, 3, 'L'], [false, 3, 5, 'D'], [false, 4, 4, 'L'],
    [true, 5, 3, 'L'], [true, 3, 5, 'D'], [true, 4, 4, 'L'],
    [true, 5, null, null], // deleted on the server
    [true, null, 5, null], // deleted here: not adopted
    [false, 5, null, 'L'], // added here
    [false, null, 5, 'D'], // added elsewhere
    [true, null, null, null],
  ];
  for (const [dansBase, tl, td, attendu] of cas) {
    const locales = tl === null ? [] : [o('x', tl, { cote: 'L' })];
    const distantes = td === null ? [] : [o('x', td, { cote: 'D' })];
    const resultat = Sync.fusionnerEntrees(locales, distantes, dansBase ? new Set(['x']) : new Set());
    assert.deepEqual(resume(resultat), attendu ? [`x:${attendu}`] : [], JSON.stringify({ dansBase, tl, td }));
  }
});

// Held out of the base: seen on the server while a publish on the wire might still purge it.
test('each identifier decided from here, the server, the base and what is held out', () => {
  // [here, server, in base, held out, expected]
  const cas = [
    [true, true, false, false, 'recent'], [true, true, true, false, 'recent'],
    [true, true, false, true, 'recent'], [true, true, true, true, 'recent'],
    [true, false, false, false, 'ici'], // added here, not yet published
    [true, false, true, false, null], // deleted on the server
    [true, false, false, true, 'ici'], // the publish on the wire may have purged it: kept
    [true, false, true, true, 'ici'],
    [false, true, false, false, 'serveur'], // added elsewhere
    [false, true, true, false, null], // deleted here
    [false, true, false, true, null], // seen here, deleted here: stays deleted
    [false, true, true, true, null],
    [false, false, false, false, null], [false, false, true, false, null],
    [false, false, false, true, null], [false, false, true, true, null],
  ];
  for (const [ici, serveur, base, hors, attendu] of cas) {
    assert.equal(Sync.decider({ ici, serveur, base, hors }), attendu, JSON.stringify({ ici, serveur, base, hors }));
  }
  // The merge follows it: x held out, deleted here, is not adopted; y held out, gone from the
  // server, stays.
  const r = Sync.fusionnerEntrees([o('y', 1, { cote: 'L' })], [o('x', 1, { cote: 'D' })], [], undefined, ['x', 'y']);
  assert.deepEqual(resume(r), ['y:L']);
});

test('modification time: updated, else created, else 0', () => {
  const cas = [
    [{ created: 9 }, { updated: 5 }, 'L'],
    [{ updated: 1, created: 9 }, { updated: 5 }, 'D'],
    [{}, { updated: 1 }, 'D'],
    [{}, {}, 'L'],
    [{ updated: 0, created: 3 }, { created: 2 }, 'L'],
    [{ updated: '' }, { updated: null, created: 1 }, 'D'],
  ];
  for (const [l, d, attendu] of cas) {
    const r = Sync.fusionnerEntrees([{ id: 'x', cote: 'L', ...l }], [{ id: 'x', cote: 'D', ...d }], []);
    assert.deepEqual(resume(r), [`x:${attendu}`], JSON.stringify([l, d]));
  }
  // The remote time given by the caller (read before normalisation) wins over the object's own.
  const r = Sync.fusionnerEntrees([o('x', 5, { cote: 'L' })], [o('x', 99, { cote: 'D' })], [], new Map([['x', 0]]));
  assert.deepEqual(resume(r), ['x:L']);
});

test('order: local survivors in local order, then adopted remote items; later duplicates win', () => {
  const locales = [o('a', 1, { cote: 'L' }), o('b', 1, { cote: 'L' }), o('c', 1, { cote: 'L' }), o('a', 2, { cote: 'L2' })];
  const distantes = [o('z', 1, { cote: 'D' }), o('c', 5, { cote: 'D' }), o('b', 1, { cote: 'D' }), o('y', 1, { cote: 'D' })];
  const r = Sync.fusionnerEntrees(locales, distantes, new Set(['y']));
  assert.deepEqual(resume(r), ['a:L2', 'b:L', 'c:D', 'z:D']);
  // An empty base (first exchange) gives the union, the newer version winning.
  assert.deepEqual(resume(Sync.fusionnerEntrees(locales, distantes, [])), ['a:L2', 'b:L', 'c:D', 'z:D', 'y:D']);
  // Identifiers are compared as text.
  assert.deepEqual(resume(Sync.fusionnerEntrees([o(7, 1, { cote: 'L' })], [o('7', 2, { cote: 'D' })], [])), ['7:D']);
  assert.deepEqual(resume(Sync.fusionnerEntrees([o(7, 1, { cote: 'L' })], [], ['7'])), []);
});

test('log merge: union by id, sorted by time, the 200 most recent', () => {
  const rec = (id, ts, cote) => ({ id: `j${id}`, ts, cote });
  const locaux = Array.from({ length: 100 }, (_, i) => rec(i, 1000 + i * 2, 'L'));
  const distants = Array.from({ length: 80 }, (_, i) => rec(i + 70, 1000 + (i + 70) * 2 + 1, 'D'));
  const r = versHote(Sync.fusionnerJournaux(locaux, distants));
  assert.equal(r.length, 150);
  assert.ok(r.every((x, i) => i === 0 || x.ts >= r[i - 1].ts));
  // At equal id the local record replaces the remote one.
  assert.equal(r.find((x) => x.id === 'j75').cote, 'L');
  assert.equal(r.filter((x) => x.cote === 'D').length, 50);

  const beaucoup = Array.from({ length: 190 }, (_, i) => rec(i, 10 + i, 'L'));
  const autres = [...Array.from({ length: 20 }, (_, i) => rec(500 + i, 5000 + i, 'D')), { id: 'sans-ts', cote: 'D' }];
  const garde = versHote(Sync.fusionnerJournaux(beaucoup, autres));
  assert.equal(garde.length, 200);
  assert.equal(garde[0].id, 'j10');
  assert.ok(!garde.some((x) => x.id === 'sans-ts'));
  // Equal times keep the order of indexing: remote first, then local.
  const egaux = versHote(Sync.fusionnerJournaux([rec(1, 5, 'L')], [rec(2, 5, 'D')]));
  assert.deepEqual(egaux.map((x) => x.id), ['j2', 'j1']);
});
