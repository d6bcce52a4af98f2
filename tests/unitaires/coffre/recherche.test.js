'use strict';
// The search texts of a list are made in the background once it is drawn, so that the first
// keystroke finds them made; a newer list or a lock stops that work. Each item counts the
// reads of its notes, which only its search text reads.
const test = require('node:test');
const assert = require('node:assert/strict');
const { charger } = require('../harnais.js');

const SCRIPTS = ['js/partage/icons.js', 'js/partage/passwords.js', 'js/partage/vault-model.js', 'js/etat.js', 'js/ui.js', 'js/coffre.js'];

// The page's tasks, run one at a time by the test.
function monter(n) {
  const taches = [];
  const page = charger(SCRIPTS, {
    setTimeout: (f) => { taches.push(f); return taches.length; },
    clearTimeout: () => {},
  });
  const tache = () => { const f = taches.shift(); if (f) f(); };
  const Etat = page.obtenir('Etat');
  const lectures = { n: 0 };
  const items = Array.from({ length: n }, (_, i) => {
    const x = page.obtenir('VaultModel').normalize({ id: `id${i}`, type: 'login', name: `Compte ${i}`, created: i, notes: `note ${i}` });
    const notes = x.notes;
    return Object.defineProperty({ ...x }, 'notes', { get() { lectures.n += 1; return notes; }, enumerable: true });
  });
  return { Etat, Coffre: page.obtenir('Coffre'), items, lectures, tache };
}

test('a drawn list has its search texts made in the background, a slice per task', () => {
  const { Etat, Coffre, items, lectures, tache } = monter(1200);
  Etat.entrees = items;
  Coffre.rendre();
  assert.equal(lectures.n, 0, 'nothing during the drawing itself');
  tache();
  assert.equal(lectures.n, 500, 'one slice per task');
  tache();
  tache();
  assert.equal(lectures.n, 1200);
  // A second drawing of the same list makes nothing again, and the first search reads nothing.
  Coffre.rendre();
  tache();
  Etat.recherche = 'compte 11';
  const rendu = Coffre.rendre();
  assert.equal(lectures.n, 1200);
  assert.match(rendu, /Compte 1199/);
  assert.doesNotMatch(rendu, /Compte 1200|Compte 120"/);
});

test('a lock or a newer list stops the work; the search makes what is left', () => {
  const { Etat, Coffre, items, lectures, tache } = monter(1200);
  Etat.entrees = items;
  Coffre.rendre();
  tache();
  Etat.entrees = null;
  tache();
  tache();
  assert.equal(lectures.n, 500, 'the lock stopped it');

  const autre = items.slice(0, 700);
  Etat.entrees = autre;
  Coffre.rendre();
  Etat.entrees = items.slice(0, 600);
  Coffre.rendre();
  // The older list's slice does nothing; the newer one's two slices make only what was left.
  tache();
  tache();
  tache();
  assert.equal(lectures.n, 600);
  Etat.recherche = 'compte 5';
  assert.match(Coffre.rendre(), /Compte 599/);
  assert.equal(lectures.n, 600);
});
