'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer } = require('../../serveur/serveur.js');
const { semerCompte, contenuServeur } = require('../../serveur/comptes.js');
const { Pair } = require('../../serveur/pair.js');
const { seme, creerPage, ouvrirSession, item, versHote } = require('./outils.js');

// This client and another device of the same account, both signed in on the same vault.
async function deuxAppareils(t, publication = 'differentiel') {
  const serveur = await demarrer({ publication });
  t.after(() => serveur.arreter());
  const cles = await semerCompte(serveur, 'alice', 'secret', { entrees: seme(), parametres: { categories: [] } });
  const bureau = creerPage();
  await ouvrirSession(bureau, serveur, 'alice', 'secret');
  const autre = await new Pair(serveur.adresse).connecter('alice', 'secret');
  return { serveur, cles, bureau, autre };
}

const noms = (liste) => versHote(liste.map((e) => `${e.id}=${e.name}`)).sort();
async function serveurNoms(serveur, cles) {
  return [...(await contenuServeur(serveur, 'alice', cles))].map(([id, o]) => `${id}=${o.name}`).sort();
}
const ajouter = (p, id, name = id.toUpperCase()) => { p.Etat.entrees = [...p.Etat.entrees, item(p, { id, name })]; };

test('concurrent additions and deletions on two devices all survive, in either order', async (t) => {
  for (const premier of ['bureau', 'autre']) {
    const { serveur, cles, bureau, autre } = await deuxAppareils(t);
    ajouter(bureau, 'x');
    bureau.Etat.entrees = bureau.Etat.entrees.filter((e) => e.id !== 'a');
    autre.ajouter({ id: 'y', name: 'Y' });
    autre.supprimer('b');
    if (premier === 'bureau') {
      await bureau.Sync.enregistrer();
      await autre.synchroniser();
    } else {
      await autre.synchroniser();
      await bureau.Sync.enregistrer();
    }
    await bureau.Sync.synchroniser();
    await autre.synchroniser();
    const attendu = ['c=C', 'x=X', 'y=Y'];
    assert.deepEqual(await serveurNoms(serveur, cles), attendu, premier);
    assert.deepEqual(noms(bureau.Etat.entrees), attendu, premier);
    assert.deepEqual(noms(autre.entrees), attendu, premier);
  }
});

test('edits on both sides: the more recent version of each item wins', async (t) => {
  const { serveur, cles, bureau, autre } = await deuxAppareils(t);
  const maintenant = Date.now();
  bureau.Etat.entrees = bureau.Etat.entrees.map((e) => (e.id === 'a' ? { ...e, name: 'A bureau', updated: maintenant + 10 } : e));
  autre.modifier('a', { name: 'A autre' });
  autre.entrees = autre.entrees.map((e) => (e.id === 'a' ? { ...e, updated: maintenant } : e));
  autre.modifier('b', { name: 'B autre' });
  await autre.synchroniser();
  await bureau.Sync.enregistrer();
  await autre.synchroniser();
  const attendu = ['a=A bureau', 'b=B autre', 'c=C'];
  assert.deepEqual(await serveurNoms(serveur, cles), attendu);
  assert.deepEqual(noms(bureau.Etat.entrees), attendu);
  assert.deepEqual(noms(autre.entrees), attendu);
});

test('a device offline for a while publishes its changes when it is back, without undoing the other\'s', async (t) => {
  const { serveur, cles, bureau, autre } = await deuxAppareils(t);
  // Offline here: two saves that stay local.
  serveur.couper('load_vault', 2);
  ajouter(bureau, 'hors');
  assert.deepEqual(versHote(await bureau.Sync.enregistrer()), { differe: true });
  bureau.Etat.entrees = bureau.Etat.entrees.filter((e) => e.id !== 'a');
  assert.deepEqual(versHote(await bureau.Sync.enregistrer()), { differe: true });
  assert.equal(bureau.Etat.synchronisation, 'horsligne');
  // Meanwhile the other device works online.
  autre.ajouter({ id: 'ailleurs', name: 'Ailleurs' });
  autre.modifier('b', { name: 'B autre' });
  autre.supprimer('c');
  await autre.synchroniser();

  bureau.Etat.enLigne = true;
  await bureau.Sync.reprendre();
  await autre.synchroniser();
  const attendu = ['ailleurs=Ailleurs', 'b=B autre', 'hors=HORS'];
  assert.deepEqual(await serveurNoms(serveur, cles), attendu);
  assert.deepEqual(noms(bureau.Etat.entrees), attendu);
  assert.deepEqual(noms(autre.entrees), attendu);
  assert.equal(bureau.Etat.synchronisation, 'inactive');
});

test('a device that was behind cannot erase what was created meanwhile, nor bring back what was deleted', async (t) => {
  for (const publication of ['differentiel', 'remplacement', 'purgeSilencieuse']) {
    const { serveur, cles, bureau, autre } = await deuxAppareils(t, publication);
    for (let i = 0; i < 5; i += 1) autre.ajouter({ id: `n${i}`, name: `N${i}` });
    autre.supprimer('a');
    await autre.synchroniser();
    // This client never heard of it, and now saves a change of its own.
    bureau.Etat.entrees = bureau.Etat.entrees.map((e) => (e.id === 'c' ? { ...e, name: 'C bureau', updated: Date.now() } : e));
    await bureau.Sync.enregistrer();
    const attendu = ['b=B', 'c=C bureau', 'n0=N0', 'n1=N1', 'n2=N2', 'n3=N3', 'n4=N4'];
    assert.deepEqual(await serveurNoms(serveur, cles), attendu, publication);
    assert.deepEqual(noms(bureau.Etat.entrees), attendu, publication);
  }
});

test('an item stored without times goes out as it came: a later edit elsewhere still wins', async (t) => {
  for (const publication of ['differentiel', 'remplacement']) {
    const serveur = await demarrer({ publication });
    t.after(() => serveur.arreter());
    // Written by an older client: no created, no updated.
    const cles = await semerCompte(serveur, 'alice', 'secret', { entrees: [{ id: 'vieux', type: 'login', name: 'Ancien', fields: {} }, ...seme()] });
    const sceau = serveur.compte('alice').entrees.get('vieux').encrypted_data;
    const autre = await new Pair(serveur.adresse).connecter('alice', 'secret');
    // Edited over there a minute ago, not published yet.
    autre.modifier('vieux', { name: 'Modifié ailleurs' });
    autre.entrees = autre.entrees.map((e) => (e.id === 'vieux' ? { ...e, updated: Date.now() - 60000 } : e));

    const bureau = creerPage();
    await ouvrirSession(bureau, serveur, 'alice', 'secret');
    await bureau.Sync.synchroniser();
    await bureau.Sync.synchroniser();
    assert.equal(serveur.compte('alice').entrees.get('vieux').encrypted_data, sceau, publication);

    await autre.synchroniser();
    await bureau.Sync.synchroniser();
    assert.equal((await contenuServeur(serveur, 'alice', cles)).get('vieux').name, 'Modifié ailleurs', publication);
    assert.equal(bureau.Etat.entrees.find((e) => e.id === 'vieux').name, 'Modifié ailleurs', publication);
  }
});
