'use strict';
// The kit's text helpers need no document; its drawing is tested in Chromium (tests/navigateur).
const test = require('node:test');
const assert = require('node:assert/strict');
const { charger } = require('../harnais.js');

const kit = () => charger(['js/pont.js', 'js/etat.js', 'js/ui.js']).obtenir('UI');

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
  ];
  for (const [valeur, attendu] of cas) assert.equal(UI.echapper(valeur), attendu, String(valeur));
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
  const avecIcones = charger(['js/partage/icons.js', 'js/pont.js', 'js/etat.js', 'js/ui.js']);
  const UI = avecIcones.obtenir('UI');
  assert.equal(UI.glyphe('key'), avecIcones.obtenir('icon')('key', 16));
  assert.match(UI.glyphe('check', 15), /width="15"/);
});
