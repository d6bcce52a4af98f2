'use strict';
// The account's sharing key pair through the interleavings that could split it: a pair made
// from an old cache while a synchronisation brings the account's record, a synchronisation
// queued before the push, another device making its first pair at the same time, and a push
// deferred to a later synchronisation. Each ends with the rule checked on both devices: the
// record the settings hold, the key the server publishes and the page's pair are one pair, and
// every share sent to the account, before and after, opens on the page and on the other device.
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer } = require('../../serveur/serveur.js');
const { semerCompte } = require('../../serveur/comptes.js');
const { PairPartage, desceller, ouvrirCles, ouvrir } = require('../../serveur/pair-partage.js');
const { pagePartages, ouvrirSession, versHote, jusqua } = require('./outils.js');

const T0 = 1700000000000;
const ITEM = { id: 'a1', type: 'login', name: 'Banque', fields: { password: 'p' }, created: T0, updated: T0 };

// Alice's account without a pair, Bruno with his, and Alice's other device (a client written
// apart) signed in beside the page.
async function preparer(t) {
  const serveur = await demarrer();
  t.after(() => serveur.arreter());
  await semerCompte(serveur, 'alice', 'secret', { entrees: [ITEM], parametres: { categories: [{ id: 'f1', name: 'Dossier' }] } });
  await semerCompte(serveur, 'bruno', 'mdp-bruno', { parametres: { categories: [] } });
  const bruno = await new PairPartage(serveur.adresse).connecter('bruno', 'mdp-bruno');
  await bruno.creerCles();
  const autre = await new PairPartage(serveur.adresse).connecter('alice', 'secret');
  return { serveur, bruno, autre };
}

async function page(serveur, options) {
  const p = pagePartages(options);
  await ouvrirSession(p, serveur, 'alice', 'secret');
  return p;
}

// The page's own requests of one action.
const dePage = (serveur, p, action) => serveur.requetes(action).filter((r) => r.jeton === p.Etat.session.token);
const envoiDeBruno = (bruno, name) => bruno.envoyer('alice', { type: 'login', name, fields: {}, notes: '', tags: [] });

async function regle(serveur, p, autre, bruno, noms) {
  const compte = serveur.compte('alice');
  const settings = desceller(autre.maitre, compte.parametres);
  assert.deepEqual(settings.categories, [{ id: 'f1', name: 'Dossier' }], 'the folders stay');
  const stocke = settings.keys;
  assert.ok(compte.clePublique, 'a key is published');
  assert.deepEqual(compte.clePublique.publicJwk, stocke.publicJwk, "the published key is the stored record's");
  assert.deepEqual(versHote(p.Etat.parametres.keys), stocke, 'the page holds the stored record');
  assert.deepEqual(versHote(p.Etat.session.jwkPublic), stocke.publicJwk, "the page's pair is the stored one");
  assert.equal(p.Sync.clesEnAttente(), false);
  await envoiDeBruno(bruno, 'Après');
  const { shares } = await autre.appeler('shares_inbox');
  const cleAutre = ouvrirCles(stocke, autre.maitre);
  const lus = [];
  for (const s of shares) {
    let ici = null;
    try {
      ici = versHote(await p.E2E.decryptFromSender(s, p.Etat.session.clePrivee)).name;
    } catch {
      ici = null;
    }
    let la = null;
    try {
      la = ouvrir(s, cleAutre).name;
    } catch {
      la = null;
    }
    lus.push([ici, la]);
  }
  assert.deepEqual(lus, [...noms, 'Après'].map((n) => [n, n]), 'every share opens on the page and on the other device');
}

test('a pair made from an older cache gives way to the record a synchronisation brings meanwhile', async (t) => {
  const { serveur, bruno, autre } = await preparer(t);
  // The page's cache dates from before the other device made the account's pair.
  const ancienne = await page(serveur);
  ancienne.verrouiller();
  await autre.creerCles();
  await envoiDeBruno(bruno, 'Avant');
  serveur.couper('load_vault');
  const p = await page(serveur, { stockage: ancienne.stockage });
  assert.equal(p.Etat.enLigne, false);
  assert.equal(p.Etat.parametres.keys, undefined);

  // The network comes back, its wake-up queues a synchronisation, and the user sends at once:
  // the synchronisation ends while the pair is being made.
  const generation = p.porte('generateKey');
  p.Etat.enLigne = true;
  const reprise = p.Sync.reprendre();
  p.envoyer('a1', 'bruno');
  await generation.atteinte;
  await reprise;
  generation.ouvrir();
  await jusqua(() => p.toasts.length > 0);
  assert.deepEqual(p.toasts, [['Partage envoyé', 'succes']]);
  assert.equal(dePage(serveur, p, 'sync_settings').length, 0, 'the account already had its record');
  assert.deepEqual((await bruno.recus()).map((r) => r.objet && r.objet.name), ['Banque']);
  await regle(serveur, p, autre, bruno, ['Avant']);
});

test("a synchronisation queued before the push brings another client's record: that key is published", async (t) => {
  const { serveur, bruno, autre } = await preparer(t);
  const p = await page(serveur);
  const chargement = serveur.retenir('load_vault');
  const synchro = p.Sync.synchroniser();
  await chargement.arrivee;
  const assure = p.Partages.assurerCles();
  await jusqua(() => p.Sync.clesEnAttente(), 'the new record waits behind the synchronisation');
  await autre.creerCles();
  await envoiDeBruno(bruno, 'Avant');
  chargement.relacher();
  await synchro;
  assert.equal(await assure, true);
  await regle(serveur, p, autre, bruno, ['Avant']);
});

test('two devices making their first pair: the slower one adopts the record already stored', async (t) => {
  const { serveur, bruno, autre } = await preparer(t);
  const p = await page(serveur);
  const generation = p.porte('generateKey');
  const assure = p.Partages.assurerCles();
  await generation.atteinte;
  // The other device stores and publishes its pair while the page is still making its own.
  await autre.creerCles();
  await envoiDeBruno(bruno, 'Avant');
  generation.ouvrir();
  await assure;
  assert.equal(dePage(serveur, p, 'sync_settings').length, 0, 'nothing pushed over it');
  await regle(serveur, p, autre, bruno, ['Avant']);
});

test("two devices making their first pair: a push that lands over the page's converges on it", async (t) => {
  const { serveur, bruno, autre } = await preparer(t);
  const p = await page(serveur);
  // The other device read the settings before the page's push, and pushes after it.
  const lus = await autre.lireParametres();
  const publication = serveur.retenir('set_public_key');
  const assure = p.Partages.assurerCles();
  await publication.arrivee;
  assert.ok(desceller(autre.maitre, serveur.compte('alice').parametres).keys, "the page's record is on the server");
  await autre.creerCles(lus);
  await envoiDeBruno(bruno, 'Pendant');
  // The page's publication lands after the other device's.
  publication.relacher();
  await assure;
  await regle(serveur, p, autre, bruno, ['Pendant']);
});

test('a deferred record is published as soon as a later synchronisation puts it on the server', async (t) => {
  const { serveur, bruno, autre } = await preparer(t);
  const p = await page(serveur);
  serveur.forcer('sync_settings', { statut: 500, corps: { error: 'Panne' }, fois: 1 });
  await p.Partages.assurerCles();
  assert.equal(p.Sync.clesEnAttente(), true);
  assert.equal(serveur.compte('alice').clePublique, null, 'not published while the server lacks the record');
  // The network is back: the next synchronisation pushes the record, and publishes its key
  // without waiting for an unlock or a send.
  p.Etat.enLigne = true;
  await p.Sync.synchroniser();
  assert.equal(dePage(serveur, p, 'set_public_key').length, 1);
  await regle(serveur, p, autre, bruno, []);
});
