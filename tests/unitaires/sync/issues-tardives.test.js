'use strict';
// Outcomes that reach the page late or not at all: a publish answered after a lock, a quit
// with a publish on the wire, a publish released at its time-out that the server applies
// afterwards, a save the server refuses with 401, and folders changed on another device.
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer } = require('../../serveur/serveur.js');
const { semerCompte, contenuServeur } = require('../../serveur/comptes.js');
const { Pair } = require('../../serveur/pair.js');
const { seme, creerPage, ouvrirSession, item, versHote } = require('./outils.js');

async function preparer(t, options = {}) {
  const serveur = await demarrer(options.serveur);
  t.after(() => serveur.arreter());
  const cles = await semerCompte(serveur, 'alice', 'secret', {
    entrees: seme(),
    parametres: options.parametres || { categories: [] },
  });
  const p = creerPage(options.page);
  await ouvrirSession(p, serveur, 'alice', 'secret');
  return { serveur, cles, p };
}

const idsDe = (liste) => versHote(liste.map((e) => e.id)).sort();
const surServeur = async (serveur, cles) => [...(await contenuServeur(serveur, 'alice', cles)).keys()].sort();
const ajouter = (p, id) => { p.Etat.entrees = [...p.Etat.entrees, item(p, { id, name: id.toUpperCase() })]; };
const retirer = (p, id) => { p.Etat.entrees = p.Etat.entrees.filter((e) => e.id !== id); };
// The paused clock for the body, given back whatever the body does: a failure would otherwise
// leave the server's close waiting on a clock that never moves.
async function horlogeArretee(t, corps) {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  try {
    return await corps();
  } finally {
    t.mock.timers.reset();
  }
}
// Promise jobs and I/O callbacks only: the paused clock stays where the test put it.
async function jusqua(condition, message) {
  for (let i = 0; i < 5000; i += 1) {
    if (await condition()) return;
    await new Promise(setImmediate);
  }
  assert.fail(`jamais atteint : ${message}`);
}

test('a publish applied after a lock or during a quit stays published: deleted elsewhere, it does not come back', async (t) => {
  for (const fin of ['verrou', 'quitter']) {
    const { serveur, cles, p } = await preparer(t);
    const autre = await new Pair(serveur.adresse).connecter('alice', 'secret');
    ajouter(p, 'x');
    const retenue = serveur.retenir('sync_vault');
    const tache = p.Sync.enregistrer();
    await retenue.arrivee;
    let suivante = p;
    if (fin === 'verrou') {
      p.verrouiller();
      retenue.relacher();
      assert.deepEqual(versHote(await tache), {}, fin);
    } else {
      // The host asks the page before it ends the process; the page answers once the
      // publish on the wire has ended and its outcome is sealed.
      let quitte = false;
      const terminee = p.Sync.terminer().then(() => { quitte = true; });
      await new Promise(setImmediate);
      assert.equal(quitte, false, fin);
      retenue.relacher();
      await terminee;
      // The program ends here: a new page on the same sealed files.
      suivante = creerPage({ stockage: p.stockage });
    }
    assert.deepEqual(p.stockage.record().baseServeur, ['a', 'b', 'c', 'x'], fin);
    assert.deepEqual(await surServeur(serveur, cles), ['a', 'b', 'c', 'x'], fin);

    await autre.synchroniser();
    autre.supprimer('x');
    await autre.synchroniser();

    await ouvrirSession(suivante, serveur, 'alice', 'secret');
    assert.deepEqual(idsDe(suivante.Etat.entrees), ['a', 'b', 'c'], fin);
    await suivante.Sync.synchroniser();
    assert.deepEqual(await surServeur(serveur, cles), ['a', 'b', 'c'], fin);
    assert.deepEqual(idsDe(suivante.Etat.entrees), ['a', 'b', 'c'], fin);
  }
});

test('a lock during a publish keeps what the merge adopted and what was saved meanwhile', async (t) => {
  const { serveur, cles, p } = await preparer(t);
  const autre = await new Pair(serveur.adresse).connecter('alice', 'secret');
  autre.ajouter({ id: 'r', name: 'R' });
  await autre.synchroniser();
  ajouter(p, 'x');
  const retenue = serveur.retenir('sync_vault');
  const tache = p.Sync.enregistrer();
  await retenue.arrivee;
  // Saved while the publish waits, then the lock.
  ajouter(p, 'y');
  const seconde = p.Sync.enregistrer();
  p.verrouiller();
  retenue.relacher();
  await Promise.all([tache, seconde]);
  await p.Sync.terminer();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  await p.Sync.synchroniser();
  assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'b', 'c', 'r', 'x', 'y']);
  assert.deepEqual(await surServeur(serveur, cles), ['a', 'b', 'c', 'r', 'x', 'y']);
});

test('a publish released at its time-out holds the next one back until it has ended', async (t) => {
  const { serveur, cles, p } = await preparer(t);
  await p.Sync.synchroniser();
  await horlogeArretee(t, async () => {
    ajouter(p, 'x');
    const retenue = serveur.retenir('sync_vault');
    const premiere = p.Sync.enregistrer();
    await retenue.arrivee;
    t.mock.timers.tick(60000);
    assert.deepEqual(versHote(await premiere), { aChange: false });
    assert.equal(p.Etat.synchronisation, 'horsligne');

    // Saved while the server still holds the first publish: it must not go out before it.
    ajouter(p, 'y');
    const envois = serveur.requetes('sync_vault').length;
    assert.deepEqual(versHote(await p.Sync.enregistrer()), { aChange: false });
    assert.equal(serveur.requetes('sync_vault').length, envois);
    assert.deepEqual(p.stockage.record().entrees.map((l) => l.client_id).sort(), ['a', 'b', 'c', 'x', 'y']);

    // The first publish is applied and answered at last; what waited goes out behind it.
    retenue.relacher();
    await jusqua(async () => (await surServeur(serveur, cles)).includes('y'), 'y publié');
    await jusqua(() => p.Etat.synchronisation === 'inactive', 'la synchronisation achevée');
    await p.Sync.synchroniser();
    assert.deepEqual(await surServeur(serveur, cles), ['a', 'b', 'c', 'x', 'y']);
    assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'b', 'c', 'x', 'y']);
  });
});

// The late answer is taken in as one in time: the new base while the session lasts, the cache
// rebased once it has ended; a quit waits for it.
test('a publish released at its time-out, then applied after a lock or during a quit, stays published', async (t) => {
  for (const fin of ['verrou', 'quitter']) {
    const { serveur, cles, p } = await preparer(t);
    const autre = await new Pair(serveur.adresse).connecter('alice', 'secret');
    await horlogeArretee(t, async () => {
      ajouter(p, 'x');
      const retenue = serveur.retenir('sync_vault');
      const tache = p.Sync.enregistrer();
      await retenue.arrivee;
      t.mock.timers.tick(60000);
      assert.deepEqual(versHote(await tache), { aChange: false }, fin);
      assert.deepEqual(p.stockage.record().baseServeur, ['a', 'b', 'c'], fin);

      let quitte = false;
      if (fin === 'verrou') p.verrouiller();
      const terminee = p.Sync.terminer().then(() => { quitte = true; });
      await new Promise(setImmediate);
      assert.equal(quitte, false, fin);
      retenue.relacher();
      await terminee;
    });
    assert.deepEqual(p.stockage.record().baseServeur, ['a', 'b', 'c', 'x'], fin);
    assert.deepEqual(await surServeur(serveur, cles), ['a', 'b', 'c', 'x'], fin);

    await autre.synchroniser();
    autre.supprimer('x');
    await autre.synchroniser();
    // The program ended, or the user unlocks again: either way the sealed files say what is
    // agreed with the server.
    const suivante = fin === 'verrou' ? p : creerPage({ stockage: p.stockage });
    await ouvrirSession(suivante, serveur, 'alice', 'secret');
    assert.deepEqual(idsDe(suivante.Etat.entrees), ['a', 'b', 'c'], fin);
    await suivante.Sync.synchroniser();
    assert.deepEqual(await surServeur(serveur, cles), ['a', 'b', 'c'], fin);
  }
});

// The page's fetch, noting when the answer of one action has reached the page whole.
function fetchTemoin(action) {
  const temoin = { recues: 0 };
  temoin.fetch = async (adresse, options) => {
    const reponse = await fetch(adresse, options);
    if (!String(adresse).endsWith(`?action=${action}`)) return reponse;
    const texte = await reponse.text();
    temoin.recues += 1;
    return new Response(texte, { status: reponse.status, headers: reponse.headers });
  };
  return temoin;
}

// A task whose load the server answered before it applied the released publish, and which is
// still decrypting when that publish's answer comes: it merges against the base its load was
// made with, and what it saved goes out once the answer is taken in. Page and server end with
// the user's changes and nothing else; an item another device added during the hold, which
// the late publish's keep list purged, comes back from this device.
test('a late publish answer is taken in behind the task that was under way when it came', async (t) => {
  const cas = [
    { nom: 'ajout', avant: (p) => ajouter(p, 'x'), attendus: ['a', 'b', 'c', 'x', 'y'] },
    { nom: 'suppression', avant: (p) => retirer(p, 'c'), attendus: ['a', 'b', 'y'] },
    {
      nom: 'suppression, serveur non différentiel',
      serveur: { publication: 'purgeSilencieuse' },
      avant: (p) => retirer(p, 'c'),
      attendus: ['a', 'b', 'y'],
    },
    { nom: 'ajout ailleurs pendant la retenue', avant: (p) => ajouter(p, 'x'), ailleurs: true, attendus: ['a', 'b', 'c', 'w', 'x', 'y'] },
  ];
  for (const c of cas) {
    const temoin = fetchTemoin('sync_vault');
    const { serveur, cles, p } = await preparer(t, { serveur: c.serveur, page: { fetch: temoin.fetch } });
    const autre = await new Pair(serveur.adresse).connecter('alice', 'secret');
    await p.Sync.synchroniser();
    let w = null;
    await horlogeArretee(t, async () => {
      c.avant(p);
      const retenue = serveur.retenir('sync_vault');
      const premiere = p.Sync.enregistrer();
      await retenue.arrivee;
      t.mock.timers.tick(60000);
      await premiere;
      if (c.ailleurs) {
        w = autre.ajouter({ name: 'W' }).id;
        await autre.synchroniser();
      }

      // The second task's load is answered, the server still without the first publish.
      const porte = p.porte('decrypt');
      ajouter(p, 'y');
      const seconde = p.Sync.enregistrer();
      await porte.atteinte;
      const recues = temoin.recues;
      retenue.relacher();
      await jusqua(() => temoin.recues > recues, "la réponse tardive reçue par la page");
      // Whatever the page does with it on its own, it has done now.
      for (let i = 0; i < 20; i += 1) await new Promise(setImmediate);
      porte.ouvrir();
      await seconde;
      await p.Sync.terminer();
    });
    const attendus = c.attendus.map((id) => (id === 'w' ? String(w) : id)).sort();
    assert.deepEqual(idsDe(p.Etat.entrees), attendus, c.nom);
    assert.deepEqual(await surServeur(serveur, cles), attendus, c.nom);
    await p.Sync.synchroniser();
    assert.deepEqual(idsDe(p.Etat.entrees), attendus, c.nom);
    assert.deepEqual(await surServeur(serveur, cles), attendus, c.nom);
  }
});

// The vault locked and opened again while a publish is still on its way: the new session's
// load may come before the server applies it, and an item another device added meanwhile,
// which that publish's keep list then purges, must come back from this device.
test('an unlock while a publish may still land keeps what that publish purged from another device', async (t) => {
  for (const reponse of ['à temps', 'après son délai']) {
    const { serveur, cles, p } = await preparer(t);
    const autre = await new Pair(serveur.adresse).connecter('alice', 'secret');
    await p.Sync.synchroniser();
    let w = null;
    await horlogeArretee(t, async () => {
      ajouter(p, 'x');
      const retenue = serveur.retenir('sync_vault');
      const premiere = p.Sync.enregistrer();
      await retenue.arrivee;
      if (reponse === 'après son délai') {
        t.mock.timers.tick(60000);
        await premiere;
      }
      p.verrouiller();
      w = autre.ajouter({ name: 'W' }).id;
      await autre.synchroniser();
      await ouvrirSession(p, serveur, 'alice', 'secret');
      assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'b', 'c', String(w), 'x'].sort(), reponse);
      retenue.relacher();
      await premiere;
      await p.Sync.terminer();
    });
    const attendus = ['a', 'b', 'c', String(w), 'x'].sort();
    await p.Sync.synchroniser();
    assert.deepEqual(idsDe(p.Etat.entrees), attendus, reponse);
    assert.deepEqual(await surServeur(serveur, cles), attendus, reponse);
  }
});

test('a publish answered after a sign-out, in time or past its delay, leaves no cache behind', async (t) => {
  for (const reponse of ['à temps', 'après son délai']) {
    const { serveur, p } = await preparer(t);
    await horlogeArretee(t, async () => {
      // Every cache write from here on waits at the gate, so that one is under way at the
      // sign-out, and then takes a round trip to the host, as the wipe does.
      let ouvrirPorte;
      const porte = new Promise((r) => { ouvrirPorte = r; });
      const ecrire = p.stockage.ecrireCoffre;
      p.stockage.ecrireCoffre = async (champs) => {
        await porte;
        await new Promise(setImmediate);
        return ecrire(champs);
      };
      ajouter(p, 'x');
      const retenue = serveur.retenir('sync_vault');
      const tache = p.Sync.enregistrer();
      await retenue.arrivee;
      if (reponse === 'après son délai') {
        t.mock.timers.tick(60000);
        // Released: the caller's cache write waits at the gate.
        await jusqua(() => p.Etat.synchronisation === 'horsligne', 'la publication lâchée');
      }
      const sortie = p.deconnecter();
      retenue.relacher();
      await jusqua(() => serveur.compte('alice').entrees.has('x'), 'la publication appliquée');
      ouvrirPorte();
      await Promise.all([sortie, tache]);
      await p.Sync.terminer();
    });
    assert.equal(p.stockage.record(), null, reponse);
  }
});

test('a save refused with 401 is taken back from the cache as from the screen', async (t) => {
  const message = [];
  const { serveur, cles, p } = await preparer(t, {
    page: {
      suite: ['js/coffre.js'],
      globaux: { UI: { majEtatSync() {}, notifierSi() {}, message: (texte) => message.push(texte) } },
    },
  });
  serveur.forcer('sync_vault', { statut: 401, corps: { error: 'Jeton expiré' }, fois: 1 });
  const Coffre = p.obtenir('Coffre');
  Coffre.basculerFavori('a');
  assert.equal(p.Etat.entrees.find((e) => e.id === 'a').favourite, true);
  await jusqua(() => p.verrous.length === 1, 'le verrouillage');
  assert.deepEqual(p.verrous, ['Session expirée. Reconnectez-vous.']);
  await p.Sync.terminer();

  await ouvrirSession(p, serveur, 'alice', 'secret');
  assert.equal(p.Etat.entrees.find((e) => e.id === 'a').favourite, false);
  await p.Sync.synchroniser();
  assert.equal((await contenuServeur(serveur, 'alice', cles)).get('a').favourite, undefined);
});

test('folders renamed, added or deleted elsewhere redraw the sidebar; an unchanged merge does not', async (t) => {
  const dessins = [];
  const App = {
    rafraichirVue: () => dessins.push('vue'),
    rafraichirBarreLaterale: () => dessins.push('lateral'),
  };
  const dossiers = [{ id: 'd1', name: 'Perso', parentId: null }, { id: 'd2', name: 'Travail', parentId: null }];
  const { serveur, cles, p } = await preparer(t, { parametres: { categories: dossiers }, page: { globaux: { App } } });
  await p.Sync.synchroniser();
  assert.deepEqual(dessins, []);
  const cas = [
    ['renommé', [{ ...dossiers[0], name: 'Maison' }, dossiers[1]]],
    ['ajouté', [{ ...dossiers[0], name: 'Maison' }, dossiers[1], { id: 'd3', name: 'Banque', parentId: null }]],
    ['supprimé', [dossiers[1]]],
  ];
  for (const [nom, categories] of cas) {
    dessins.length = 0;
    serveur.compte('alice').parametres = await cles.chiffrer({ categories });
    await p.Sync.synchroniser();
    assert.deepEqual(dessins, ['lateral', 'vue'], nom);
    assert.deepEqual(versHote(p.Etat.parametres.categories), categories, nom);
  }
  dessins.length = 0;
  await p.Sync.synchroniser();
  assert.deepEqual(dessins, []);
});

// A publish answered in time, then a lock while the pending sharing key record goes out behind
// it: the set agreed with the server is in the sealed file already, so that a deletion made
// elsewhere meanwhile stays one.
test('a lock while the key record follows a publish that landed keeps the agreed set in the cache', async (t) => {
  const { serveur, cles, p } = await preparer(t);
  const autre = await new Pair(serveur.adresse).connecter('alice', 'secret');
  p.Etat.parametres = { ...p.Etat.parametres, keys: { publicJwk: { n: 'nouvelle' }, wrappedPrivate: { iv: 'i', blob: 'b' }, algo: 'RSA-OAEP-2048' } };
  serveur.forcer('sync_settings', { statut: 500, corps: { error: 'Panne' }, fois: 1 });
  assert.deepEqual(versHote(await p.Sync.enregistrerParametres()), { differe: true });
  assert.equal(p.Sync.clesEnAttente(), true);

  ajouter(p, 'x');
  const publication = serveur.retenir('sync_vault');
  const tache = p.Sync.enregistrer();
  await publication.arrivee;
  // The key record's push reads the server's settings afresh: the lock comes meanwhile.
  const relecture = serveur.retenir('load_vault');
  publication.relacher();
  await relecture.arrivee;
  p.verrouiller();
  relecture.relacher();
  assert.deepEqual(versHote(await tache), {});
  await p.Sync.terminer();
  assert.deepEqual(p.stockage.record().baseServeur, ['a', 'b', 'c', 'x']);

  await autre.synchroniser();
  autre.supprimer('x');
  await autre.synchroniser();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  await p.Sync.synchroniser();
  assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'b', 'c']);
  assert.deepEqual(await surServeur(serveur, cles), ['a', 'b', 'c']);
});
