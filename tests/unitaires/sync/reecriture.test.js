'use strict';
// What an unlock and a save cost besides the server's own fetch: envelopes already opened in
// the session are not opened again, and the sealed cache is rewritten only when what it holds
// changed. A vault of ten thousand items makes every needless pass over it felt.
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer } = require('../../serveur/serveur.js');
const { semerCompte } = require('../../serveur/comptes.js');
const { creerPage, ouvrirSession, item, versHote } = require('./outils.js');

const T0 = 1700000000000;
const seme = () => ['a', 'b', 'c', 'd'].map((id, i) => ({ id, type: 'login', name: id.toUpperCase(), fields: {}, created: T0 + i, updated: T0 + i }));

async function preparer(t) {
  const serveur = await demarrer();
  t.after(() => serveur.arreter());
  const cles = await semerCompte(serveur, 'alice', 'secret', {
    entrees: seme(), journaux: [{ id: 'j1', ts: T0 }], parametres: { categories: [] },
  });
  return { serveur, cles };
}

// An edit made on another device: the server's row for `id` gets a new envelope.
async function modifierAilleurs(serveur, cles, id, champs) {
  const objet = { id, type: 'login', name: id.toUpperCase(), fields: {}, created: T0, updated: Date.now(), ...champs };
  serveur.compte('alice').entrees.set(id, { client_id: id, encrypted_data: await cles.chiffrer(objet) });
}

test('an unlock rewrites the cache only when the server holds something else, or on another day', async (t) => {
  const { serveur, cles } = await preparer(t);
  const p = creerPage();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  assert.equal(p.stockage.ecritures.length, 1);
  const relock = async () => {
    p.verrouiller();
    await ouvrirSession(p, serveur, 'alice', 'secret');
  };

  await relock();
  assert.equal(p.stockage.ecritures.length, 1, 'the same rows: the file stays as it is');

  await modifierAilleurs(serveur, cles, 'b', { name: 'B ailleurs' });
  await relock();
  assert.equal(p.stockage.ecritures.length, 2);
  assert.deepEqual(p.stockage.record().entrees, [...serveur.compte('alice').entrees.values()]);
  assert.equal(p.Etat.entrees.find((e) => e.id === 'b').name, 'B ailleurs');

  // The offline unlock shows the day the cache was written: yesterday's is written again.
  p.stockage.poser({ ...p.stockage.record(), le: Date.now() - 86400000 * 2 });
  await relock();
  assert.equal(p.stockage.ecritures.length, 3);
  assert.ok(Date.now() - p.stockage.record().le < 60000);
});

test('a synchronisation opens only the envelopes that changed; a save seals only the edited item', async (t) => {
  const { serveur, cles } = await preparer(t);
  const p = creerPage();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  // 4 items, 1 log record, the settings.
  assert.equal(p.appels('decrypt'), 6);

  // The first exchange of the session is a full publish: every item goes out, in the envelope
  // it came in, and nothing of the cache changes.
  const ecritures = p.stockage.ecritures.length;
  await p.Sync.synchroniser();
  assert.equal(p.appels('decrypt'), 7, 'the settings only: every row is known');
  assert.equal(p.appels('encrypt'), 0);
  assert.equal(p.stockage.ecritures.length, ecritures, 'nothing changed: the cache stays');

  await modifierAilleurs(serveur, cles, 'c', { name: 'C ailleurs' });
  await p.Sync.synchroniser();
  assert.equal(p.appels('decrypt'), 9, 'the settings and the one row that changed');
  assert.equal(p.Etat.entrees.find((e) => e.id === 'c').name, 'C ailleurs');
  assert.equal(p.stockage.ecritures.length, ecritures + 1);

  // A save: the edited item is sealed once, for the cache and the publish alike.
  const avant = p.Etat.entrees;
  const modifie = item(p, { ...avant.find((e) => e.id === 'a'), name: 'A modifié' }, Date.now() + 1000);
  p.Etat.entrees = avant.map((e) => (e.id === 'a' ? modifie : e));
  const chiffrements = p.appels('encrypt');
  const dechiffrements = p.appels('decrypt');
  await p.Sync.enregistrer();
  assert.equal(p.appels('encrypt') - chiffrements, 1);
  assert.equal(p.appels('decrypt') - dechiffrements, 1, 'the settings only');
  assert.deepEqual(versHote(p.stockage.record().entrees.map((l) => l.client_id)), ['a', 'b', 'c', 'd']);
  const surServeur = await cles.dechiffrer(serveur.compte('alice').entrees.get('a').encrypted_data);
  assert.equal(surServeur.name, 'A modifié');
});

test('after a sign-out the cache is written again, even with the rows it held', async (t) => {
  const { serveur } = await preparer(t);
  const p = creerPage();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  await p.deconnecter();
  assert.equal(p.stockage.record(), null);
  await ouvrirSession(p, serveur, 'alice', 'secret');
  assert.equal(p.stockage.ecritures.length, 2);
  assert.deepEqual(p.stockage.record().entrees, [...serveur.compte('alice').entrees.values()]);
});
