'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer } = require('../../serveur/serveur.js');
const { semerCompte, contenuServeur } = require('../../serveur/comptes.js');
const { creerPage, ouvrirSession, item, versHote } = require('./outils.js');

const T0 = 1700000000000;
const seme = (n) => Array.from({ length: n }, (_, i) => ({
  id: `e${i}`, type: 'login', name: `Élément ${i}`, fields: {}, created: T0 + i, updated: T0 + i,
}));
const journaux = [{ id: 'j1', ts: T0, action: 'connexion' }, { id: 'j2', ts: T0 + 5, action: 'ajout' }];

async function preparer(t, { publication = 'differentiel', n = 3 } = {}) {
  const serveur = await demarrer({ publication });
  t.after(() => serveur.arreter());
  const cles = await semerCompte(serveur, 'alice', 'secret', { entrees: seme(n), journaux, parametres: { categories: [] } });
  const p = creerPage();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  return { serveur, cles, p };
}

const dernierEnvoi = (serveur) => serveur.requetes('sync_vault').at(-1).corps;
const ids = (lignes) => lignes.map((l) => l.id);

test('full until the server confirms, then only what differs, with complete keep lists', async (t) => {
  const { serveur, cles, p } = await preparer(t);

  await p.Sync.synchroniser();
  let envoi = dernierEnvoi(serveur);
  assert.deepEqual(ids(envoi.entries), ['e0', 'e1', 'e2']);
  assert.deepEqual(ids(envoi.logs), ['j1', 'j2']);
  assert.deepEqual(envoi.keep_entries, ['e0', 'e1', 'e2']);
  assert.deepEqual(envoi.keep_logs, ['j1', 'j2']);

  // Confirmed and nothing changed: no request at all.
  const avant = serveur.requetes('sync_vault').length;
  assert.deepEqual(versHote(await p.Sync.synchroniser()), { aChange: false });
  assert.equal(serveur.requetes('sync_vault').length, avant);

  // One item changed, one added, one deleted here.
  p.Etat.entrees = [
    { ...p.Etat.entrees[0], name: 'Renommé', updated: Date.now() },
    p.Etat.entrees[2],
    item(p, { id: 'e9', name: 'Nouveau' }),
  ];
  await p.Sync.enregistrer();
  envoi = dernierEnvoi(serveur);
  assert.deepEqual(ids(envoi.entries), ['e0', 'e9']);
  assert.deepEqual(envoi.logs, []);
  assert.deepEqual(envoi.keep_entries, ['e0', 'e2', 'e9']);
  assert.deepEqual(envoi.keep_logs, ['j1', 'j2']);
  const stocke = await contenuServeur(serveur, 'alice', cles);
  assert.deepEqual([...stocke.keys()], ['e0', 'e2', 'e9']);
  assert.equal(stocke.get('e0').name, 'Renommé');

  // After a lock the confirmation is forgotten: the next session publishes everything again.
  p.verrouiller();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  await p.Sync.synchroniser();
  assert.deepEqual(ids(dernierEnvoi(serveur).entries), ['e0', 'e2', 'e9']);
});

test('a server that never confirms gets everything at every synchronisation', async (t) => {
  for (const publication of ['purgeSilencieuse', 'remplacement']) {
    const { serveur, p } = await preparer(t, { publication });
    await p.Sync.synchroniser();
    p.Etat.entrees = p.Etat.entrees.slice(1);
    await p.Sync.enregistrer();
    await p.Sync.synchroniser();
    const envois = serveur.requetes('sync_vault').map((e) => ids(e.corps.entries));
    assert.deepEqual(envois, [['e0', 'e1', 'e2'], ['e1', 'e2'], ['e1', 'e2']], publication);
    assert.deepEqual([...serveur.compte('alice').entrees.keys()], ['e1', 'e2'], publication);
  }
});

test('rows this client cannot read stay on the server whatever its publishing', async (t) => {
  for (const publication of ['differentiel', 'remplacement', 'purgeSilencieuse']) {
    const { serveur, cles, p } = await preparer(t, { publication });
    // e1 damaged, and an object without an id: both unreadable here.
    serveur.corrompre('alice', 'entrees', 'e1');
    const original = serveur.compte('alice').entrees.get('e1').encrypted_data;
    serveur.compte('alice').entrees.set('sans-id', { client_id: 'sans-id', encrypted_data: await cles.chiffrer({ name: 'x' }) });
    serveur.corrompre('alice', 'journaux', 'j2');

    await p.Sync.synchroniser();
    p.Etat.entrees = [...p.Etat.entrees, item(p, { id: 'e5', name: 'Nouveau' })];
    await p.Sync.enregistrer();

    assert.deepEqual(versHote(p.Etat.entrees.map((e) => e.id)), ['e0', 'e2', 'e5'], publication);
    const envoi = dernierEnvoi(serveur);
    assert.deepEqual(envoi.keep_entries, ['e0', 'e2', 'e5', 'e1', 'sans-id'], publication);
    assert.deepEqual(envoi.keep_logs, ['j1', 'j2'], publication);
    const lignes = serveur.compte('alice').entrees;
    assert.deepEqual([...lignes.keys()].sort(), ['e0', 'e1', 'e2', 'e5', 'sans-id'], publication);
    assert.equal(lignes.get('e1').encrypted_data, original, publication);
    assert.ok(serveur.compte('alice').journaux.has('j2'), publication);
  }
});

test('an answer that says it failed is not a publish', async (t) => {
  for (const corps of [{ success: false }, { error: 'Quota dépassé' }, { success: true, error: 'partiel' }]) {
    const { serveur, cles, p } = await preparer(t);
    await p.Sync.synchroniser();
    p.Etat.entrees = [...p.Etat.entrees.slice(1), item(p, { id: 'e7', name: 'Ajout' })];
    serveur.forcer('sync_vault', { statut: 200, corps, fois: 1 });
    assert.deepEqual(versHote(await p.Sync.enregistrer()), { aChange: false });
    assert.equal(p.Etat.synchronisation, 'horsligne');
    assert.equal(p.Etat.enLigne, false);
    // Still confirmed as differential from before, and the agreed set did not move: the next
    // exchange publishes the addition and prunes the deletion.
    await p.Sync.synchroniser();
    const stocke = await contenuServeur(serveur, 'alice', cles);
    assert.deepEqual([...stocke.keys()].sort(), ['e1', 'e2', 'e7'], JSON.stringify(corps));
    assert.equal(p.Etat.synchronisation, 'inactive');
    assert.deepEqual(versHote(p.Etat.entrees.map((e) => e.id)), ['e1', 'e2', 'e7']);
  }
});

test('a save that only deletes is published in differential mode and does not come back', async (t) => {
  const { serveur, cles, p } = await preparer(t);
  await p.Sync.synchroniser();
  p.Etat.entrees = p.Etat.entrees.filter((e) => e.id !== 'e1');
  await p.Sync.enregistrer();
  const envoi = dernierEnvoi(serveur);
  assert.deepEqual(envoi.entries, []);
  assert.deepEqual(envoi.keep_entries, ['e0', 'e2']);
  assert.deepEqual([...(await contenuServeur(serveur, 'alice', cles)).keys()], ['e0', 'e2']);
  await p.Sync.synchroniser();
  assert.deepEqual(versHote(p.Etat.entrees.map((e) => e.id)), ['e0', 'e2']);
});

test('a log row this session never opened stays in the keep list once publishing is differential', async (t) => {
  const serveur = await demarrer();
  t.after(() => serveur.arreter());
  await semerCompte(serveur, 'alice', 'secret', { entrees: seme(2), journaux, parametres: { categories: [] } });
  serveur.corrompre('alice', 'journaux', 'j2');
  const original = serveur.compte('alice').journaux.get('j2').encrypted_data;
  const p = creerPage();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  assert.deepEqual(versHote(p.Etat.journal.map((r) => r.id)), ['j1']);
  await p.Sync.synchroniser();
  p.Etat.entrees = [...p.Etat.entrees, item(p, { id: 'e5', name: 'Nouveau' })];
  await p.Sync.enregistrer();
  const envoi = dernierEnvoi(serveur);
  assert.deepEqual(ids(envoi.entries), ['e5']);
  assert.deepEqual(envoi.keep_logs, ['j1', 'j2']);
  assert.equal(serveur.compte('alice').journaux.get('j2').encrypted_data, original);
});
