'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer } = require('../../serveur/serveur.js');
const { semerCompte, contenuServeur, clesDe } = require('../../serveur/comptes.js');
const { Pair } = require('../../serveur/pair.js');
const { T0, seme, creerPage, ouvrirSession, item, versHote, attendre } = require('./outils.js');

async function preparer(t, options = {}) {
  const serveur = await demarrer();
  t.after(() => serveur.arreter());
  const cles = await semerCompte(serveur, 'alice', 'secret', { entrees: seme(), parametres: { categories: [{ id: 'f1', name: 'Dossier' }] }, ...options });
  const p = creerPage();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  return { serveur, cles, p };
}

const idsDe = (liste) => versHote(liste.map((e) => e.id));
const serveurIds = (serveur) => [...serveur.compte('alice').entrees.keys()].sort();
// The local change of these tests: "b" deleted, "d" added.
function changer(p) {
  p.Etat.entrees = [p.Etat.entrees[0], p.Etat.entrees[2], item(p, { id: 'd', name: 'D' })];
}
async function rejet(promesse) {
  try {
    await promesse;
  } catch (e) {
    return e;
  }
  return assert.fail('la tâche devait échouer');
}

test('fetch failures: only 401 fails; anything else keeps the change offline', async (t) => {
  const cas = [
    ['401', (s) => s.forcer('load_vault', { statut: 401, corps: { error: 'Jeton expiré' }, fois: 1 }), 'rejet'],
    ['403', (s) => s.forcer('load_vault', { statut: 403, corps: { error: 'Interdit' }, fois: 1 }), 'differe'],
    ['500', (s) => s.forcer('load_vault', { statut: 500, texte: 'panne', fois: 1 }), 'differe'],
    ['injoignable', (s) => s.couper('load_vault'), 'differe'],
    ['forme inattendue', (s) => s.forcer('load_vault', { statut: 200, corps: { entries: 'x' }, fois: 1 }), 'differe'],
  ];
  for (const [nom, panne, attendu] of cas) {
    const { serveur, p } = await preparer(t);
    changer(p);
    const ecrituresAvant = p.stockage.ecritures.length;
    panne(serveur);
    if (attendu === 'rejet') {
      const e = await rejet(p.Sync.synchroniser());
      assert.equal(e.status, 401, nom);
      assert.equal(p.stockage.ecritures.length, ecrituresAvant, nom);
      assert.equal(p.Etat.synchronisation, 'inactive', nom);
    } else {
      assert.deepEqual(versHote(await p.Sync.synchroniser()), { differe: true }, nom);
      assert.equal(p.Etat.enLigne, false, nom);
      assert.equal(p.Etat.synchronisation, 'horsligne', nom);
      assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'c', 'd'], nom);
      assert.deepEqual(p.stockage.record().entrees.map((l) => l.client_id), ['a', 'c', 'd'], nom);
    }
    assert.equal(serveur.requetes('sync_vault').length, 0, nom);
    assert.deepEqual(p.verrous, [], nom);
    // The agreed set did not move: the next exchange publishes the addition and the deletion.
    await p.Sync.synchroniser();
    assert.deepEqual(serveurIds(serveur), ['a', 'c', 'd'], nom);
    assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'c', 'd'], nom);
  }
});

test('publish failures: 401 fails without a new base in the cache; others keep the change', async (t) => {
  const cas = [
    ['401', (s) => s.forcer('sync_vault', { statut: 401, corps: { error: 'Jeton expiré' }, fois: 1 }), 'erreur'],
    ['500', (s) => s.forcer('sync_vault', { statut: 500, corps: { error: 'Panne' }, fois: 1 }), 'horsligne'],
    ['injoignable', (s) => s.couper('sync_vault'), 'horsligne'],
  ];
  for (const [nom, panne, etat] of cas) {
    const { serveur, p } = await preparer(t);
    changer(p);
    const ecrituresAvant = p.stockage.ecritures.length;
    panne(serveur);
    if (etat === 'erreur') {
      assert.equal((await rejet(p.Sync.synchroniser())).status, 401, nom);
      // Only the state sealed as the publish went out, on the base agreed before it.
      assert.ok(p.stockage.ecritures.length <= ecrituresAvant + 1, nom);
      assert.deepEqual(p.stockage.record().baseServeur, ['a', 'b', 'c'], nom);
    } else {
      assert.deepEqual(versHote(await p.Sync.synchroniser()), { aChange: false }, nom);
      assert.equal(p.Etat.enLigne, false, nom);
      assert.deepEqual(p.stockage.record().entrees.map((l) => l.client_id), ['a', 'c', 'd'], nom);
    }
    assert.equal(p.Etat.synchronisation, etat, nom);
    assert.deepEqual(serveurIds(serveur), ['a', 'b', 'c'], nom);
    await p.Sync.synchroniser();
    assert.deepEqual(serveurIds(serveur), ['a', 'c', 'd'], nom);
    assert.equal(p.Etat.synchronisation, 'inactive', nom);
  }
});

test('a vault that no longer opens under the key locks and touches nothing', async (t) => {
  const { serveur, p } = await preparer(t);
  await p.Sync.synchroniser();
  changer(p);
  // The master password was changed on another device: every row is sealed under a new key.
  const nouvelles = await clesDe('alice', 'nouveau', 'autre-sel');
  const compte = serveur.compte('alice');
  for (const ligne of compte.entrees.values()) ligne.encrypted_data = await nouvelles.chiffrer({ id: ligne.client_id, name: 'x' });
  compte.parametres = await nouvelles.chiffrer({ categories: [] });
  const avant = [...compte.entrees.values()].map((l) => l.encrypted_data);
  const ecrituresAvant = p.stockage.ecritures.length;

  const e = await rejet(p.Sync.synchroniser());
  assert.equal(e.status, 401);
  assert.equal(e.message, 'Session expirée. Reconnectez-vous.');
  assert.deepEqual(p.verrous, ['Session expirée. Reconnectez-vous.']);
  assert.equal(serveur.requetes('sync_vault').length, 1);
  assert.deepEqual([...compte.entrees.values()].map((l) => l.encrypted_data), avant);
  assert.equal(p.stockage.ecritures.length, ecrituresAvant);
});

test('settings alone over an empty vault: a key that does not open them locks, a text that does not parse does not', async (t) => {
  const cas = [
    ['sous une autre clé', async () => (await clesDe('alice', 'nouveau', 'autre-sel')).chiffrer({ categories: [] }), true],
    ['altérés', null, true],
    ['pas du JSON', async (cles) => cles.CryptoLayer.aesEncrypt('{pas du json', cles.cle), false],
    ['pas un objet', async (cles) => cles.chiffrer([1, 2]), false],
  ];
  for (const [nom, enveloppe, verrou] of cas) {
    const { serveur, cles, p } = await preparer(t, { entrees: [] });
    if (enveloppe) serveur.compte('alice').parametres = await enveloppe({ ...cles, CryptoLayer: p.CryptoLayer });
    else serveur.corrompre('alice', 'parametres');
    const sceau = serveur.compte('alice').parametres;
    p.Etat.entrees = [item(p, { id: 'd', name: 'D' })];
    const ecrituresAvant = p.stockage.ecritures.length;
    if (verrou) {
      assert.equal((await rejet(p.Sync.enregistrer())).status, 401, nom);
      assert.deepEqual(p.verrous, ['Session expirée. Reconnectez-vous.'], nom);
      assert.equal(serveur.requetes('sync_vault').length, 0, nom);
      // Only the save's own sealing of the change, before the task ran. That sealing outlives
      // the lock and may land after the refusal, on a busy machine: wait for it, not a delay.
      for (let i = 0; i < 1000 && p.stockage.ecritures.length === ecrituresAvant; i += 1) await attendre(10);
      assert.equal(p.stockage.ecritures.length, ecrituresAvant + 1, nom);
    } else {
      assert.deepEqual(versHote(await p.Sync.enregistrer()), { aChange: false }, nom);
      assert.deepEqual(p.verrous, [], nom);
      assert.equal(p.Etat.synchronisation, 'inactive', nom);
      assert.deepEqual(serveurIds(serveur), ['d'], nom);
    }
    assert.equal(serveur.compte('alice').parametres, sceau, nom);
  }
});

test('the remote time is read before normalisation: a first edit of an old item survives', async (t) => {
  const ancien = [{ id: 'vieux', name: 'Ancien', username: 'u', password: 'p' }];
  const { serveur, cles, p } = await preparer(t, { entrees: ancien });
  assert.equal(p.Etat.entrees[0].fields.password, 'p');
  p.Etat.entrees = [{ ...p.Etat.entrees[0], name: 'Modifié', updated: Date.now() }];
  await p.Sync.enregistrer();
  assert.equal(p.Etat.entrees[0].name, 'Modifié');
  assert.equal((await contenuServeur(serveur, 'alice', cles)).get('vieux').name, 'Modifié');
});

test('after a publish that went through, nothing makes the task fail', async (t) => {
  const { serveur, p } = await preparer(t);
  serveur.compte('alice').entrees.set('z', { client_id: 'z', encrypted_data: await (await clesDe('alice', 'secret', serveur.compte('alice').salt)).chiffrer({ id: 'z', name: 'Z', updated: T0 }) });
  p.contexte.App = { rafraichirVue() { throw new Error('vue cassée'); } };
  p.stockage.ecrireCoffre = async () => { throw new Error('disque plein'); };
  assert.deepEqual(versHote(await p.Sync.synchroniser()), { aChange: true });
  assert.deepEqual(serveurIds(serveur), ['a', 'b', 'c', 'z']);
  assert.equal(p.Etat.synchronisation, 'inactive');
});

test('what a merge brings from elsewhere is redrawn; only a changed set of identifiers notifies', async (t) => {
  const { serveur, p } = await preparer(t);
  const autre = await new Pair(serveur.adresse).connecter('alice', 'secret');
  const nom = (id) => p.Etat.entrees.find((e) => e.id === id).name;
  // [what happens, then what this client does, redraws expected, notifications expected]
  const cas = [
    ['renommé ailleurs', () => autre.modifier('a', { name: 'A ailleurs' }), () => p.Sync.reprendre(), 1, 0],
    ['rien de neuf', () => {}, () => p.Sync.reprendre(), 0, 0],
    ['ajouté ailleurs', () => autre.ajouter({ id: 'n', name: 'N' }), () => p.Sync.reprendre(), 1, 1],
    // The user's own save: nothing from elsewhere, nothing to redraw; the view already shows it.
    ['enregistré ici', () => {}, () => {
      p.Etat.entrees = p.Etat.entrees.map((e) => (e.id === 'b' ? { ...e, name: 'B ici', updated: Date.now() - 5000 } : e));
      return p.Sync.enregistrer();
    }, 0, 0],
    // A newer version from elsewhere beats the user's own edit during the save: shown at once.
    ['battu par ailleurs', () => autre.modifier('c', { name: 'C ailleurs' }), () => {
      p.Etat.entrees = p.Etat.entrees.map((e) => (e.id === 'c' ? { ...e, name: 'C ici', updated: Date.now() - 60000 } : e));
      return p.Sync.enregistrer();
    }, 1, 0],
    ['supprimé ailleurs pendant un enregistrement', () => autre.supprimer('n'), () => p.Sync.enregistrer(), 1, 0],
  ];
  for (const [quoi, ailleurs, ici, vues, notifications] of cas) {
    p.vues.length = 0;
    p.notifications.length = 0;
    ailleurs();
    await autre.synchroniser();
    await ici();
    assert.equal(p.vues.length, vues, quoi);
    assert.equal(p.notifications.length, notifications, quoi);
    if (notifications) {
      assert.deepEqual(versHote(p.notifications[0]), { categorie: 'synchronisation', titre: 'Tavisen', corps: 'Coffre mis à jour depuis un autre appareil.' });
    }
  }
  assert.deepEqual([nom('a'), nom('b'), nom('c')], ['A ailleurs', 'B ici', 'C ailleurs']);
  assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'b', 'c']);
  // A refused session locks, with the reason.
  serveur.revoquerJeton(p.Etat.session.token);
  await p.Sync.reprendre();
  assert.deepEqual(p.verrous, ['Session expirée. Reconnectez-vous.']);
});

test('account settings: the server is authoritative, except for what it cannot read', async (t) => {
  const { serveur, cles, p } = await preparer(t);
  const compte = serveur.compte('alice');
  compte.parametres = await cles.chiffrer({ categories: [{ id: 'f2', name: 'Autre' }], theme: 'web' });
  await p.Sync.synchroniser();
  assert.deepEqual(versHote(p.Etat.parametres), { categories: [{ id: 'f2', name: 'Autre' }], theme: 'web' });

  // Unreadable on the server: kept locally, and never overwritten by a push.
  serveur.corrompre('alice', 'parametres');
  const illisible = compte.parametres;
  await p.Sync.synchroniser();
  assert.deepEqual(versHote(p.Etat.parametres.categories), [{ id: 'f2', name: 'Autre' }]);
  p.Etat.parametres = { ...p.Etat.parametres, keys: { publicJwk: { n: '1' }, wrappedPrivate: { iv: 'i', blob: 'b' }, algo: 'RSA-OAEP-2048' } };
  assert.deepEqual(versHote(await p.Sync.enregistrerParametres()), { differe: true });
  assert.equal(compte.parametres, illisible);
  assert.equal(serveur.requetes('sync_settings').length, 0);
  // The push still sealed the settings into the cache.
  assert.deepEqual(await cles.dechiffrer(p.stockage.record().parametres).then((x) => x.keys.algo), 'RSA-OAEP-2048');
});

test('a new sharing key record survives a synchronisation queued before its push, and failed pushes', async (t) => {
  const { serveur, cles, p } = await preparer(t);
  const compte = serveur.compte('alice');
  const cle = { publicJwk: { n: 'nouvelle' }, wrappedPrivate: { iv: 'i', blob: 'b' }, algo: 'RSA-OAEP-2048' };

  // A synchronisation already queued, then the pair made and its push queued behind it.
  const retenue = serveur.retenir('load_vault');
  const synchro = p.Sync.synchroniser();
  await retenue.arrivee;
  p.Etat.parametres = { ...p.Etat.parametres, keys: cle };
  serveur.forcer('sync_settings', { statut: 500, corps: { error: 'Panne' }, fois: 1 });
  const push = p.Sync.enregistrerParametres();
  retenue.relacher();
  await synchro;
  assert.deepEqual(versHote(p.Etat.parametres.keys), cle);
  assert.deepEqual(versHote(await push), { differe: true });
  assert.equal((await cles.dechiffrer(compte.parametres)).keys, undefined);

  // The next exchanges keep the record and push it again until the server has it.
  p.Etat.enLigne = true;
  serveur.forcer('sync_settings', { statut: 200, corps: { success: false }, fois: 1 });
  await p.Sync.synchroniser();
  assert.deepEqual(versHote(p.Etat.parametres.keys), cle);
  await p.Sync.synchroniser();
  const surServeur = await cles.dechiffrer(compte.parametres);
  assert.deepEqual(surServeur, { categories: [{ id: 'f1', name: 'Dossier' }], keys: cle });
  const pushes = serveur.requetes('sync_settings').length;
  await p.Sync.synchroniser();
  assert.equal(serveur.requetes('sync_settings').length, pushes);
});

test('a pending key record outlives a restart, clears once pushed, and yields to another client\'s', async (t) => {
  const { serveur, cles, p } = await preparer(t);
  const compte = serveur.compte('alice');
  const cle = { publicJwk: { n: 'nouvelle' }, wrappedPrivate: { iv: 'i', blob: 'b' }, algo: 'RSA-OAEP-2048' };
  p.Etat.parametres = { ...p.Etat.parametres, keys: cle };
  serveur.forcer('sync_settings', { statut: 500, corps: { error: 'Panne' }, fois: 1 });
  assert.deepEqual(versHote(await p.Sync.enregistrerParametres()), { differe: true });
  assert.equal(p.Sync.clesEnAttente(), true);
  const enAttente = async (record) => versHote(JSON.parse(await p.CryptoLayer.aesDecrypt(record.clesEnAttente, cles.cle)));
  assert.deepEqual((await enAttente(p.stockage.record())).cles, cle);

  // A restart offline, then one online: the server still lacks the record, and the cache
  // brings it back over the settings both times.
  p.verrouiller();
  const horsLigne = creerPage({ stockage: p.stockage });
  serveur.couper('load_vault');
  assert.equal((await ouvrirSession(horsLigne, serveur, 'alice', 'secret')).provenance, 'cache');
  assert.deepEqual(versHote(horsLigne.Etat.parametres.keys), cle);
  assert.equal(horsLigne.Sync.clesEnAttente(), true);
  horsLigne.verrouiller();
  const q = creerPage({ stockage: p.stockage });
  await ouvrirSession(q, serveur, 'alice', 'secret');
  assert.deepEqual(versHote(q.Etat.parametres), { categories: [{ id: 'f1', name: 'Dossier' }], keys: cle });
  assert.equal(q.Sync.clesEnAttente(), true);
  assert.deepEqual((await enAttente(q.stockage.record())).cles, cle);
  assert.equal(versHote(await q.Sync.enregistrerParametres()).success, true);
  assert.equal(q.Sync.clesEnAttente(), false);
  assert.equal(q.stockage.record().clesEnAttente, undefined);
  assert.deepEqual((await cles.dechiffrer(compte.parametres)).keys, cle);

  // Pending again, while another client stores a record of its own: the server's wins, since
  // ours was never published.
  const autre = { publicJwk: { n: 'portail' }, wrappedPrivate: { iv: 'j', blob: 'c' }, algo: 'RSA-OAEP-2048' };
  q.Etat.parametres = { ...q.Etat.parametres, keys: { ...cle, publicJwk: { n: 'troisieme' } } };
  q.Etat.enLigne = false;
  await q.Sync.enregistrerParametres();
  assert.equal(q.Sync.clesEnAttente(), true);
  compte.parametres = await cles.chiffrer({ categories: [], keys: autre });
  await q.Sync.synchroniser();
  assert.deepEqual(versHote(q.Etat.parametres.keys), autre);
  assert.equal(q.Sync.clesEnAttente(), false);
  assert.equal(q.stockage.record().clesEnAttente, undefined);
});

test('settings push: offline or refused', async (t) => {
  const { serveur, p } = await preparer(t);
  p.Etat.enLigne = false;
  assert.deepEqual(versHote(await p.Sync.enregistrerParametres()), { differe: true });
  assert.equal(serveur.requetes('sync_settings').length, 0);
  p.Etat.enLigne = true;
  serveur.couper('sync_settings');
  assert.deepEqual(versHote(await p.Sync.enregistrerParametres()), { differe: true });
  assert.equal(p.Etat.enLigne, false);
  p.Etat.enLigne = true;
  serveur.forcer('sync_settings', { statut: 401, corps: { error: 'Jeton expiré' }, fois: 1 });
  assert.equal((await rejet(p.Sync.enregistrerParametres())).status, 401);
  assert.equal(versHote(await p.Sync.enregistrerParametres()).success, true);
});
