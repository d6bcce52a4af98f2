'use strict';
// The kit's text helpers need no document; its drawing is tested in Chromium (tests/navigateur).
const test = require('node:test');
const assert = require('node:assert/strict');
const { charger } = require('../harnais.js');

const kit = () => charger(['js/partage/vault-model.js', 'js/pont.js', 'js/etat.js', 'js/ui.js']).obtenir('UI');

test('echapper makes any value safe in text and in quoted attributes', () => {
  const UI = kit();
  const cas = [
    [`<a href="x" title='y'>&</a>`, '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;'],
    ['&amp; déjà', '&amp;amp; déjà'],
    [null, ''],
    [undefined, ''],
    [0, '0'],
    [false, 'false'],
    ['<<>>', '&lt;&lt;&gt;&gt;'],
    ['Crème brûlée', 'Crème brûlée'],
    // What JSON allows in any member, and String() throws on.
    [JSON.parse('{"toString": 1}'), ''],
    [JSON.parse('[{"toString": 1}, "<b>"]'), ''],
    [JSON.parse('{"__proto__": {"toString": 1}}'), ''],
  ];
  for (const [valeur, attendu] of cas) assert.equal(UI.echapper(valeur), attendu, JSON.stringify(valeur));
});

test('court cuts a label to a few hundred characters and drops what would reorder it; isoler isolates it', () => {
  const UI = kit();
  const cas = [
    ['Facture\u202Efdp.exe', 'Facturefdp.exe'],
    ['\u2066a\u2069\u202Ab\u202C\u202Bc\u202D\u2067\u2068d', 'abcd'],
    // The marks only weigh on neutral characters: they stay.
    ['\u200Fשלום\u200E', '\u200Fשלום\u200E'],
    ['x'.repeat(201), 'x'.repeat(201)],
    ['x'.repeat(1 << 20), `${'x'.repeat(200)}…`],
    // A character outside the Basic Multilingual Plane is never cut in half.
    [`${'x'.repeat(199)}😀😀`, `${'x'.repeat(199)}…`],
    [JSON.parse('{"toString": 1}'), ''],
    [12, '12'],
    [null, ''],
  ];
  for (const [valeur, attendu] of cas) assert.equal(UI.court(valeur), attendu, JSON.stringify(valeur).slice(0, 40));
  assert.equal(UI.court('abcdef', 3), 'abc…');
  assert.equal(UI.isoler('Facture\u202Efdp.exe'), '\u2068Facturefdp.exe\u2069');
  // A stray closing isolate in the value cannot end the isolation early.
  assert.equal(UI.isoler('a\u2069\u202Eb'), '\u2068ab\u2069');
});

test('dateCourte and heure read milliseconds and server texts in local time', () => {
  const UI = kit();
  const t = new Date(2026, 0, 5, 14, 7, 30).getTime();
  assert.equal(UI.dateCourte(t), '05 janv. 2026');
  assert.equal(UI.heure(t), '14:07');
  assert.equal(UI.heure(new Date(2026, 6, 9, 3, 4).getTime()), '03:04');
  // A 24-hour clock that starts at 00, not at 24.
  assert.equal(UI.heure(new Date(2026, 6, 9, 0, 5).getTime()), '00:05');
  assert.equal(UI.dateCourte('2026-01-05T14:07:00'), '05 janv. 2026');
  // The database form that some engines refuse without the "T".
  assert.equal(UI.dateCourte('2025-12-31 23:59:00'), '31 déc. 2025');
  assert.equal(UI.heure('2025-12-31 23:59:00'), '23:59');
});

test('a time that is absent, zero or unreadable gives no date instead of failing', () => {
  const UI = kit();
  for (const t of [0, null, undefined, '', 'pas une date', '2026-13-45', NaN, Infinity, 1e20, {}, [], true]) {
    assert.equal(UI.dateCourte(t), '—', String(t));
    assert.equal(UI.heure(t), '', String(t));
  }
});

test('glyphe is empty without the icon set and the set\'s markup with it', () => {
  assert.equal(kit().glyphe('key'), '');
  const avecIcones = charger(['js/partage/icons.js', 'js/partage/vault-model.js', 'js/pont.js', 'js/etat.js', 'js/ui.js']);
  const UI = avecIcones.obtenir('UI');
  assert.equal(UI.glyphe('key'), avecIcones.obtenir('icon')('key', 16));
  assert.match(UI.glyphe('check', 15), /width="15"/);
});
