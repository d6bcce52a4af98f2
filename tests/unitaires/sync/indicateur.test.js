'use strict';
// The indicator is redrawn as soon as a change is made here, from what the server lacks, and not
// only once an exchange answers: with the save's load held by the server, the header must
// already say that a change is on its way.
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer } = require('../../serveur/serveur.js');
const { semerCompte } = require('../../serveur/comptes.js');
const { seme, creerPage, ouvrirSession, item } = require('./outils.js');

test('a change made here redraws the indicator before any exchange answers', async (t) => {
  const serveur = await demarrer();
  t.after(() => serveur.arreter());
  await semerCompte(serveur, 'alice', 'secret', { entrees: seme(), parametres: { categories: [] } });
  const p = creerPage();
  // What each redraw had to show: "À jour" only while nothing is unconfirmed.
  const traces = [];
  p.contexte.UI = {
    majEtatSync: () => traces.push({ etat: p.Etat.synchronisation, nonConfirme: p.Sync.nonConfirme() }),
    notifierSi() {},
  };
  await ouvrirSession(p, serveur, 'alice', 'secret');
  await p.Sync.synchroniser();
  assert.deepEqual(traces.at(-1), { etat: 'inactive', nonConfirme: false });

  // A save whose load the server holds.
  const chargement = serveur.retenir('load_vault');
  p.Etat.entrees = [...p.Etat.entrees, item(p, { id: 'x', name: 'X' })];
  const tache = p.Sync.enregistrer();
  await chargement.arrivee;
  assert.deepEqual(traces.at(-1), { etat: 'inactive', nonConfirme: true });
  chargement.relacher();
  await tache;
  assert.deepEqual(traces.at(-1), { etat: 'inactive', nonConfirme: false });

  // A view that changes the lists and seals them, then takes the change back: each seal redraws.
  const servi = p.Etat.entrees;
  p.Etat.entrees = servi.filter((e) => e.id !== 'a');
  p.Sync.rafraichirCache();
  assert.deepEqual(traces.at(-1), { etat: 'inactive', nonConfirme: true });
  p.Etat.entrees = servi;
  p.Sync.rafraichirCache();
  assert.deepEqual(traces.at(-1), { etat: 'inactive', nonConfirme: false });
});
