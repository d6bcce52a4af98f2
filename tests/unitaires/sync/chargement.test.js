'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer } = require('../../serveur/serveur.js');
const { semerCompte, contenuServeur, clesDe } = require('../../serveur/comptes.js');
const { webcrypto } = require('node:crypto');
const { T0, seme, creerPage, ouvrirSession, item, versHote } = require('./outils.js');

async function preparer(t, options = {}) {
  const serveur = await demarrer();
  t.after(() => serveur.arreter());
  const cles = await semerCompte(serveur, 'alice', 'secret', {
    entrees: seme(), journaux: [{ id: 'j1', ts: T0 }], parametres: { categories: [{ id: 'f1', name: 'Dossier' }] }, ...options,
  });
  return { serveur, cles };
}

const idsDe = (liste) => versHote(liste.map((e) => e.id));
async function rejet(promesse) {
  try {
    await promesse;
  } catch (e) {
    return e;
  }
  return assert.fail('le chargement devait échouer');
}

test('online load: the state is the server\'s, the cache holds its rows as they came', async (t) => {
  const { serveur } = await preparer(t);
  serveur.corrompre('alice', 'entrees', 'b');
  const p = creerPage();
  assert.deepEqual(versHote(await ouvrirSession(p, serveur, 'alice', 'secret')), { provenance: 'serveur', mustReset: false });
  assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'c']);
  assert.equal(p.Etat.entrees[0].archived, false);
  assert.deepEqual(idsDe(p.Etat.journal), ['j1']);
  assert.deepEqual(versHote(p.Etat.parametres), { categories: [{ id: 'f1', name: 'Dossier' }] });
  assert.equal(p.Etat.synchronisation, 'inactive');
  const record = p.stockage.record();
  assert.deepEqual(record.entrees, [...serveur.compte('alice').entrees.values()]);
  assert.equal(record.parametres, serveur.compte('alice').parametres);
  assert.equal(record.utilisateur, 'alice');
});

test('online load: settings that do not open, missing lists, a forced password change', async (t) => {
  const { serveur } = await preparer(t);
  serveur.corrompre('alice', 'parametres');
  const p = creerPage();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  assert.deepEqual(versHote(p.Etat.parametres), {});

  serveur.forcer('load_vault', { statut: 200, corps: { success: true, must_reset: true }, fois: 1 });
  const neuve = creerPage();
  assert.deepEqual(versHote(await ouvrirSession(neuve, serveur, 'alice', 'secret')), { provenance: 'serveur', mustReset: true });
  assert.deepEqual(idsDe(neuve.Etat.entrees), []);
  assert.deepEqual(neuve.stockage.record().entrees, []);
  assert.deepEqual(neuve.stockage.record().journaux, []);
  assert.equal(neuve.stockage.record().parametres, null);
});

test('a forced password change counts only for true, 1, "1" and "true"', async (t) => {
  const { serveur } = await preparer(t);
  const p = creerPage();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  for (const [valeur, force] of [[true, true], [1, true], ['1', true], ['true', true], ['0', false], [0, false], [false, false], ['', false], [null, false]]) {
    serveur.forcer('load_vault', { statut: 200, corps: { success: true, entries: [], must_reset: valeur }, fois: 1 });
    assert.equal((await p.Sync.charger()).mustReset, force, JSON.stringify(valeur));
  }
});

test('only an unreachable server falls back to the cache', async (t) => {
  const { serveur } = await preparer(t);
  const p = creerPage();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  const le = p.stockage.record().le;
  p.verrouiller();

  for (const [statut, corps] of [[500, { error: 'Panne' }], [403, { error: 'Interdit' }], [401, { error: 'Jeton expiré' }]]) {
    serveur.forcer('load_vault', { statut, corps, fois: 1 });
    const e = await rejet(ouvrirSession(p, serveur, 'alice', 'secret'));
    assert.deepEqual([e.status, e.message], [statut, corps.error]);
    p.Etat.session = null;
  }

  serveur.couper('load_vault');
  const r = versHote(await ouvrirSession(p, serveur, 'alice', 'secret'));
  assert.deepEqual(r, { provenance: 'cache', le, ouvert: true });
  assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'b', 'c']);
  assert.equal(p.Etat.enLigne, false);
  assert.equal(p.Etat.synchronisation, 'horsligne');
  assert.deepEqual(versHote(p.Etat.parametres), { categories: [{ id: 'f1', name: 'Dossier' }] });
});

test('offline load failures: no cache for this user, a damaged settings envelope, the wrong key', async (t) => {
  const { serveur, cles } = await preparer(t);
  const p = creerPage();
  const session = async (motDePasse = 'secret', username = 'alice') => {
    p.Etat.session = { username, token: 'x', cleMaitre: await p.CryptoLayer.deriveKey(motDePasse, serveur.compte('alice').salt) };
    p.Etat.reglages.serveur = 'http://127.0.0.1:1';
    return p.Sync.charger();
  };
  assert.equal((await rejet(session())).message, 'Aucune donnée hors ligne pour ce compte.');
  p.stockage.poser({ utilisateur: 'alice', entrees: [], journaux: [], parametres: null, le: 1, version: 1 });
  assert.equal((await rejet(session('secret', 'Alice'))).message, 'Aucune donnée hors ligne pour ce compte.');
  assert.equal(versHote(await session()).ouvert, false);

  const ligne = { client_id: 'a', encrypted_data: await cles.chiffrer(seme()[0]) };
  p.stockage.poser({ utilisateur: 'alice', entrees: [ligne], journaux: [], parametres: null, le: 1, version: 1 });
  assert.equal(versHote(await session('faux')).ouvert, false);
  assert.deepEqual(idsDe(p.Etat.entrees), []);
  p.stockage.poser({ utilisateur: 'alice', entrees: [ligne], journaux: [], parametres: 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA', le: 1, version: 1 });
  assert.ok((await rejet(session())).status === undefined);
});

test('a wrong password never opens what an earlier session had opened', async (t) => {
  const { serveur } = await preparer(t);
  const p = creerPage();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  await p.Sync.synchroniser();
  p.verrouiller();
  // The offline proof with a wrong password, on the very envelopes the last session opened.
  p.Etat.session = { username: 'alice', token: 'x', cleMaitre: await p.CryptoLayer.deriveKey('faux', serveur.compte('alice').salt) };
  p.Etat.reglages.serveur = 'http://127.0.0.1:1';
  p.stockage.poser({ ...p.stockage.record(), parametres: null });
  assert.deepEqual(versHote(await p.Sync.charger()), { provenance: 'cache', le: p.stockage.record().le, ouvert: false });
  assert.deepEqual(idsDe(p.Etat.entrees), []);
});

// The change of these tests, made while the server could not be reached: "b" deleted, "c"
// edited, "d" added.
async function changerHorsLigne(p, serveur) {
  p.Etat.entrees = [
    p.Etat.entrees[0],
    { ...p.Etat.entrees[2], name: 'C modifié', updated: Date.now() },
    item(p, { id: 'd', name: 'D' }),
  ];
  serveur.couper('load_vault');
  assert.deepEqual(versHote(await p.Sync.enregistrer()), { differe: true });
}

test('unpublished changes survive a lock and an online unlock, merged with what changed elsewhere', async (t) => {
  const { serveur, cles } = await preparer(t);
  const p = creerPage();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  await changerHorsLigne(p, serveur);
  p.verrouiller();

  // Meanwhile, elsewhere: "a" deleted, "e" added.
  const compte = serveur.compte('alice');
  compte.entrees.delete('a');
  compte.entrees.set('e', { client_id: 'e', encrypted_data: await cles.chiffrer({ id: 'e', name: 'E', created: T0 }) });

  await ouvrirSession(p, serveur, 'alice', 'secret');
  assert.deepEqual(idsDe(p.Etat.entrees), ['c', 'd', 'e']);
  assert.equal(p.Etat.entrees[0].name, 'C modifié');
  // Sealed as merged, so that a second lock before any exchange loses nothing either.
  assert.deepEqual(p.stockage.record().entrees.map((l) => l.client_id), ['c', 'd', 'e']);

  await p.Sync.synchroniser();
  const stocke = await contenuServeur(serveur, 'alice', cles);
  assert.deepEqual([...stocke.keys()].sort(), ['c', 'd', 'e']);
  assert.equal(stocke.get('c').name, 'C modifié');
});

test('the page\'s own sealed store keeps the agreed set across a lock', async (t) => {
  const { serveur, cles } = await preparer(t);
  const p = creerPage({ stockageReel: true });
  await ouvrirSession(p, serveur, 'alice', 'secret');
  await changerHorsLigne(p, serveur);
  p.verrouiller();
  const record = await p.obtenir('Stockage').lireCoffre('alice');
  assert.deepEqual(versHote(record.baseServeur), ['a', 'b', 'c']);
  await ouvrirSession(p, serveur, 'alice', 'secret');
  await p.Sync.synchroniser();
  assert.deepEqual([...(await contenuServeur(serveur, 'alice', cles)).keys()].sort(), ['a', 'c', 'd']);
});

test('unpublished changes survive a restart, online or offline', async (t) => {
  const { serveur, cles } = await preparer(t);
  const premier = creerPage();
  await ouvrirSession(premier, serveur, 'alice', 'secret');
  await changerHorsLigne(premier, serveur);

  // A restart offline first: the stored base still tells the addition from a remote deletion.
  const horsLigne = creerPage({ stockage: premier.stockage });
  serveur.couper('load_vault');
  assert.equal(versHote(await ouvrirSession(horsLigne, serveur, 'alice', 'secret')).provenance, 'cache');
  serveur.forcer('load_vault', { statut: 503, corps: { error: 'Maintenance' }, fois: 1 });
  await horsLigne.Sync.synchroniser();

  const enLigne = creerPage({ stockage: premier.stockage });
  await ouvrirSession(enLigne, serveur, 'alice', 'secret');
  assert.deepEqual(idsDe(enLigne.Etat.entrees), ['a', 'c', 'd']);
  await enLigne.Sync.synchroniser();
  const stocke = await contenuServeur(serveur, 'alice', cles);
  assert.deepEqual([...stocke.keys()].sort(), ['a', 'c', 'd']);
  assert.equal(stocke.get('c').name, 'C modifié');
});

test('a cache that cannot tell what was agreed, or that the key does not open, is not carried over', async (t) => {
  const { serveur } = await preparer(t);
  const p = creerPage();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  await changerHorsLigne(p, serveur);
  p.verrouiller();

  // A file of an older client: no agreed set.
  const { baseServeur, ...ancien } = p.stockage.record();
  assert.ok(Array.isArray(baseServeur));
  p.stockage.poser(ancien);
  await ouvrirSession(p, serveur, 'alice', 'secret');
  assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'b', 'c']);

  // Sealed under another key (the master password changed since).
  const autre = await clesDe('alice', 'ancien', 'vieux-sel');
  p.verrouiller();
  const sous = async (id) => ({ client_id: id, encrypted_data: await autre.chiffrer({ id, name: id }) });
  p.stockage.poser({
    ...p.stockage.record(),
    entrees: [await sous('a'), await sous('c'), await sous('z')],
    journaux: [],
    parametres: await autre.chiffrer({ categories: [] }),
    baseServeur: ['a', 'b', 'c'],
  });
  await ouvrirSession(p, serveur, 'alice', 'secret');
  assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'b', 'c']);
  assert.deepEqual(p.stockage.record().entrees.map((l) => l.client_id), ['a', 'b', 'c']);
});

test('an old item loaded here, from the cache or the server, never looks newer than an edit made elsewhere', async (t) => {
  // No times of its own: normalisation fills them with the time of each load.
  const ancien = [{ id: 'vieux', type: 'login', name: 'Ancien', fields: {} }];
  for (const chemin of ['report en ligne', 'cache hors ligne', 'même session']) {
    const { serveur, cles } = await preparer(t, { entrees: ancien });
    const p = creerPage();
    await ouvrirSession(p, serveur, 'alice', 'secret');
    if (chemin !== 'même session') p.verrouiller();
    // Edited elsewhere a minute ago, long after the item was made.
    const compte = serveur.compte('alice');
    compte.entrees.get('vieux').encrypted_data = await cles.chiffrer({ ...ancien[0], name: 'Modifié ailleurs', updated: Date.now() - 60000 });
    if (chemin === 'cache hors ligne') {
      serveur.couper('load_vault');
      assert.equal(versHote(await ouvrirSession(p, serveur, 'alice', 'secret')).provenance, 'cache', chemin);
    } else if (chemin === 'report en ligne') {
      await ouvrirSession(p, serveur, 'alice', 'secret');
    }
    await p.Sync.synchroniser();
    assert.equal(p.Etat.entrees[0].name, 'Modifié ailleurs', chemin);
    assert.equal((await contenuServeur(serveur, 'alice', cles)).get('vieux').name, 'Modifié ailleurs', chemin);
  }
});

test('a wrong password typed offline while the server is back fails and leaves the unpublished changes in the cache', async (t) => {
  // The server's vault sealed under the key, or empty: an empty answer opens under any key.
  for (const vide of [false, true]) {
    const { serveur, cles } = await preparer(t, vide ? { entrees: [], journaux: [], parametres: null } : {});
    const p = creerPage();
    await ouvrirSession(p, serveur, 'alice', 'secret');
    if (vide) {
      p.Etat.entrees = [item(p, { id: 'd', name: 'D' })];
      serveur.couper('load_vault');
      await p.Sync.enregistrer();
    } else {
      await changerHorsLigne(p, serveur);
    }
    const { token, salt } = p.Etat.session;
    p.verrouiller();
    const avant = p.stockage.record();

    // The offline proof loads with the stored token, which the server still takes.
    p.Etat.enLigne = false;
    p.Etat.session = { username: 'alice', salt, token, cleMaitre: await p.CryptoLayer.deriveKey('faux', salt) };
    await rejet(p.Sync.charger());
    assert.equal(serveur.requetes('load_vault').at(-1).statut, 200, `vide ${vide}`);
    assert.deepEqual(p.stockage.record(), avant, `vide ${vide}`);
    p.verrouiller();
    p.Etat.session = null;

    await ouvrirSession(p, serveur, 'alice', 'secret');
    await p.Sync.synchroniser();
    const attendu = vide ? ['d'] : ['a', 'c', 'd'];
    assert.deepEqual([...(await contenuServeur(serveur, 'alice', cles)).keys()].sort(), attendu, `vide ${vide}`);
  }
});

test('a cache row that no longer opens is not taken as deleted here, after an offline or an online unlock', async (t) => {
  for (const horsLigne of [true, false]) {
    const { serveur } = await preparer(t);
    const p = creerPage();
    await ouvrirSession(p, serveur, 'alice', 'secret');
    p.verrouiller();
    const record = p.stockage.record();
    const b = record.entrees.find((l) => l.client_id === 'b');
    b.encrypted_data = `${b.encrypted_data.slice(0, 20)}${b.encrypted_data[20] === 'A' ? 'B' : 'A'}${b.encrypted_data.slice(21)}`;
    p.stockage.poser(record);

    if (horsLigne) serveur.couper('load_vault');
    await ouvrirSession(p, serveur, 'alice', 'secret');
    assert.deepEqual(idsDe(p.Etat.entrees), horsLigne ? ['a', 'c'] : ['a', 'b', 'c'], `hors ligne ${horsLigne}`);
    await p.Sync.synchroniser();
    assert.deepEqual([...serveur.compte('alice').entrees.keys()].sort(), ['a', 'b', 'c'], `hors ligne ${horsLigne}`);
    assert.deepEqual(idsDe(p.Etat.entrees).sort(), ['a', 'b', 'c'], `hors ligne ${horsLigne}`);
  }
});

test('an authentic item whose text is not valid UTF-8 opens with replacement characters', async (t) => {
  const { serveur, cles } = await preparer(t);
  // The name's bytes hold a lone continuation byte and a truncated sequence.
  const octets = Buffer.concat([Buffer.from('{"id":"u","type":"login","name":"A'), Buffer.from([0x80, 0xe2, 0x82]), Buffer.from('B","fields":{}}')]);
  const iv = webcrypto.getRandomValues(new Uint8Array(12));
  const chiffre = new Uint8Array(await webcrypto.subtle.encrypt({ name: 'AES-GCM', iv }, cles.cle, octets));
  const enveloppe = Buffer.concat([iv, chiffre]).toString('base64');
  serveur.compte('alice').entrees.set('u', { client_id: 'u', encrypted_data: enveloppe });
  const p = creerPage();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  const u = p.Etat.entrees.find((e) => e.id === 'u');
  assert.equal(u && u.name, 'A\uFFFD\uFFFDB');
  // Opened, so never taken for an unreadable row: it is published as any other.
  await p.Sync.synchroniser();
  assert.ok(serveur.requetes('sync_vault').at(-1).corps.entries.some((l) => l.id === 'u'));
});
