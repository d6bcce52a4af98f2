'use strict';
// The one cache of this device says, beside its owner and readable without the key, whether
// its rows hold changes that the server has not confirmed; another account's sign-in asks it
// before it replaces the file.
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer } = require('../../serveur/serveur.js');
const { semerCompte } = require('../../serveur/comptes.js');
const { seme, creerPage, ouvrirSession, item } = require('./outils.js');

test('each cache write seals whether the server lacks a change, and another account is told whose it is', async (t) => {
  const serveur = await demarrer();
  t.after(() => serveur.arreter());
  await semerCompte(serveur, 'alice', 'secret', { entrees: seme() });
  const p = creerPage();
  const drapeau = () => p.stockage.record().nonConfirme;
  const autre = (identifiant) => p.Sync.nonConfirmeAutreCompte(identifiant);
  const refuser = () => serveur.forcer('sync_vault', { statut: 500, corps: { error: 'Panne' } });
  const ajouter = (id) => {
    p.Etat.entrees = [...p.Etat.entrees, item(p, { id, name: id.toUpperCase() })];
    return p.Sync.enregistrer();
  };

  await ouvrirSession(p, serveur, 'alice', 'secret');
  assert.equal(drapeau(), false, 'the rows of a load');
  assert.equal(await autre('bob'), null);

  // Asked at once after a save and a lock: the save's write is still on its way.
  refuser();
  const sauvegarde = ajouter('x');
  p.verrouiller();
  assert.equal(await autre('bob'), 'alice');
  await sauvegarde;
  assert.equal(drapeau(), true, 'a change the server refused');
  assert.deepEqual([await autre('alice'), await autre('Alice'), await autre('')], [null, 'alice', 'alice']);

  // The unlock carries it over, the server still refusing: its own write, made while the vault
  // is not yet shown open, says so too.
  const avant = p.stockage.ecritures.length;
  await ouvrirSession(p, serveur, 'alice', 'secret');
  assert.ok(p.stockage.ecritures.length > avant);
  assert.equal(drapeau(), true, 'a change carried over by the unlock');

  // Taken: the rows stay as they were sealed before the publish, the flag does not.
  serveur.forcer('sync_vault', null);
  await p.Sync.synchroniser();
  assert.equal(p.Sync.nonConfirme(), false);
  assert.equal(drapeau(), false, 'a change the server took');
  assert.equal(await autre('bob'), null);
  // An edit taken at once: the same rows and base as sealed before the publish, another flag.
  p.Etat.entrees = p.Etat.entrees.map((o) => (o.id === 'a' ? item(p, { ...o, name: 'A2' }) : o));
  await p.Sync.enregistrer();
  assert.equal(drapeau(), false, 'an edit the server took');

  // A file of an older client says nothing: it is not warned of.
  const { nonConfirme, ...ancien } = p.stockage.record();
  assert.equal(nonConfirme, false);
  p.stockage.poser(ancien);
  assert.equal(await autre('bob'), null);
});

test('a publish taken after the lock clears the flag only when the file holds just what it sent', async (t) => {
  const serveur = await demarrer();
  t.after(() => serveur.arreter());
  await semerCompte(serveur, 'alice', 'secret', { entrees: seme() });
  for (const [cas, apres, attendu] of [
    ['the file holds what it sent', null, false],
    // Sealed after the publish left: the file holds a change that did not go with it.
    ['a change saved after it left', (p) => {
      p.Etat.entrees = [...p.Etat.entrees, item(p, { id: 'y', name: 'Y' })];
      return p.Sync.rafraichirCache();
    }, true],
  ]) {
    const p = creerPage();
    await ouvrirSession(p, serveur, 'alice', 'secret');
    const retenue = serveur.retenir('sync_vault');
    p.Etat.entrees = [...p.Etat.entrees, item(p, { id: `x-${attendu}`, name: 'X' })];
    const sauvegarde = p.Sync.enregistrer();
    await retenue.arrivee;
    if (apres) await apres(p);
    assert.equal(p.stockage.record().nonConfirme, true, cas);
    p.verrouiller();
    retenue.relacher();
    await sauvegarde;
    await p.Sync.terminer();
    assert.equal(p.stockage.record().nonConfirme, attendu, cas);
    assert.equal(await p.Sync.nonConfirmeAutreCompte('bob'), attendu ? 'alice' : null, cas);
  }
});
