'use strict';
// A publish held by the server while the vault locks, opens again, synchronises or the program
// quits: what a load saw during the hold joins the base once the publish can no longer purge
// it, and an outcome that comes while an unlock holds the publish's record reaches the sealed
// file before the process ends. Each case ends with the vault opened again from the sealed
// files, and page, server and the other device holding the same items.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  ouvrirSession, item, auRepos, quitter, processus, compteSynchronise, idsDe, idsServeur, fin, partout,
} = require('./outils.js');

const ajouter = (p, id) => { p.Etat.entrees = [...p.Etat.entrees, item(p, { id, name: id.toUpperCase() })]; };

// The vault a, b, c synchronised once (publishing is differential), then x saved: the server
// holds that publish (P); with `portail`, the page's fetch then holds its answer.
async function preparer(t, { portail = false } = {}) {
  const c = await compteSynchronise(t);
  ajouter(c.p, 'x');
  const publication = c.tenues.retenir('sync_vault', c.p);
  c.suivi.arme = portail;
  const tache = c.p.Sync.enregistrer();
  await publication.arrivee;
  return { ...c, publication, tache };
}

// The publish past the page's delay: the save returns, the publish may still land.
async function lacher(c) {
  c.horloge.avancer(60000);
  await c.tache;
}

// An unlock whose load the server holds: resolves once that load is out.
async function ouvertureTenue(c, p = c.p) {
  const chargement = c.tenues.retenir('load_vault', p);
  const ouverture = ouvrirSession(p, c.serveur, 'alice', 'secret');
  ouverture.catch(() => {});
  await chargement.arrivee;
  return { chargement, ouverture };
}

// The server answers the held publish with this error instead of applying it.
function refuser(c) {
  c.serveur.forcer('sync_vault', { statut: 500, corps: { success: false, error: 'Erreur interne' }, fois: 1 });
  c.publication.relacher();
}

async function ajouterAilleurs(c) {
  const w = c.pair.ajouter({ name: 'W' }).id;
  await c.pair.synchroniser();
  return String(w);
}
async function supprimerAilleurs(c, id) {
  await c.pair.synchroniser();
  c.pair.supprimer(id);
  await c.pair.synchroniser();
}


// W, added elsewhere while the publish was held, seen by a load of this page, then deleted
// elsewhere: each time the publish could not have purged it, so it is a deletion made
// elsewhere, and W stays deleted.
test('an item seen during a hold joins the base once the held publish can no longer purge it', async (t) => {
  const cas = {
    // Locked, W added, an unlock; the publish refused before that unlock sets its base.
    'refusé pendant le déverrouillage': async (c) => {
      c.p.verrouiller();
      const w = await ajouterAilleurs(c);
      const { chargement, ouverture } = await ouvertureTenue(c);
      refuser(c);
      await c.tache;
      chargement.relacher();
      await ouverture;
      assert.ok(idsDe(c.p.Etat.entrees).includes(w));
      c.p.verrouiller();
      await supprimerAilleurs(c, w);
    },
    // Refused once the unlock has set its base, W deleted in between: the synchronisation that
    // the answer sets going finds W gone.
    'refusé après le déverrouillage': async (c) => {
      c.p.verrouiller();
      const w = await ajouterAilleurs(c);
      await ouvrirSession(c.p, c.serveur, 'alice', 'secret');
      await supprimerAilleurs(c, w);
      refuser(c);
      await c.tache;
      await auRepos(c.p, c.suivi, c.tenues);
    },
    // Accepted past its delay while a task's load was out at the lock: its take-in waits
    // behind that task, and W, added once it landed, is seen by an unlock whose load left after
    // the answer.
    'accepté avant le départ du chargement, pris derrière une tâche': async (c) => {
      await lacher(c);
      const enAttente = c.tenues.retenir('load_vault', c.p);
      const seconde = c.p.Sync.synchroniser();
      await enAttente.arrivee;
      c.publication.relacher();
      await auRepos(c.p, c.suivi, c.tenues);
      c.p.verrouiller();
      const w = await ajouterAilleurs(c);
      await ouvrirSession(c.p, c.serveur, 'alice', 'secret');
      await supprimerAilleurs(c, w);
      enAttente.relacher();
      await seconde;
      await auRepos(c.p, c.suivi, c.tenues);
    },
  };
  for (const [nom, deroule] of Object.entries(cas)) {
    const c = await preparer(t);
    await deroule(c);
    assert.deepEqual(await fin(c), partout(['a', 'b', 'c', 'x']), nom);
  }
});

// Applied but not yet answered when the unlock's load went out: that load holds x, which only
// the publish could have put there, and W, added once it landed and deleted before the answer.
test('an unlock whose load shows the held publish landed holds nothing out of its base', async (t) => {
  const c = await preparer(t, { portail: true });
  c.p.verrouiller();
  c.publication.relacher();
  await c.suivi.recue;
  const w = await ajouterAilleurs(c);
  await ouvrirSession(c.p, c.serveur, 'alice', 'secret');
  await supprimerAilleurs(c, w);
  // The answer, and the synchronisation it sets going.
  c.suivi.ouvrir();
  await c.tache;
  await auRepos(c.p, c.suivi, c.tenues);
  assert.deepEqual(await fin(c), partout(['a', 'b', 'c', 'x']));
});

// A synchronisation while the publish may still land adopts W without publishing; W is deleted
// elsewhere, then the publish is refused: with the vault open, after a lock and an unlock, or
// while the next unlock's load is out.
test('an item a synchronisation adopted during a hold joins the base once the publish is refused', async (t) => {
  for (const moment of ['coffre ouvert', 'après un déverrouillage', 'pendant le déverrouillage']) {
    const c = await preparer(t);
    await lacher(c);
    const w = await ajouterAilleurs(c);
    const envois = c.serveur.requetes('sync_vault').length;
    await c.p.Sync.synchroniser();
    assert.ok(idsDe(c.p.Etat.entrees).includes(w), moment);
    assert.equal(c.serveur.requetes('sync_vault').length, envois, moment);
    await supprimerAilleurs(c, w);
    if (moment === 'coffre ouvert') {
      refuser(c);
      await auRepos(c.p, c.suivi, c.tenues);
    } else if (moment === 'après un déverrouillage') {
      c.p.verrouiller();
      await ouvrirSession(c.p, c.serveur, 'alice', 'secret');
      refuser(c);
      await auRepos(c.p, c.suivi, c.tenues);
    } else {
      c.p.verrouiller();
      const { chargement, ouverture } = await ouvertureTenue(c);
      refuser(c);
      await auRepos(c.p, c.suivi, c.tenues);
      chargement.relacher();
      await ouverture;
    }
    assert.deepEqual(await fin(c), partout(['a', 'b', 'c', 'x']), moment);
  }
});

// The guard: W seen by an unlock's load before the publish landed and purged it, then the
// answer cut. Whether the publish purged W cannot be told: it is kept.
test('an item seen before a held publish landed stays when that publish\'s answer is cut', async (t) => {
  const c = await preparer(t, { portail: true });
  c.p.verrouiller();
  const w = await ajouterAilleurs(c);
  await ouvrirSession(c.p, c.serveur, 'alice', 'secret');
  c.publication.relacher();
  await c.suivi.recue;
  assert.deepEqual(idsServeur(c.serveur), ['a', 'b', 'c', 'x']);
  c.suivi.couper();
  await c.tache;
  await auRepos(c.p, c.suivi, c.tenues);
  assert.deepEqual(await fin(c), partout(['a', 'b', 'c', w, 'x'].sort()));
});

// Quitting while an unlock holds the publish's record: the outcome is in the sealed file when
// the process ends, so that x, deleted elsewhere after a restart, stays deleted.
test('a quit while an unlock holds the publish\'s record keeps its outcome in the sealed file', async (t) => {
  const cas = {
    // The answer reached the page before the quit, the unlock's load still out.
    'réponse avant de quitter': async (c) => {
      const { chargement } = await ouvertureTenue(c);
      c.publication.relacher();
      await auRepos(c.p, c.suivi, c.tenues);
      await quitter(c.p, c.suivi, c.tenues);
      chargement.relacher();
    },
    // The answer came during the quit's wait.
    'réponse pendant l\'attente': async (c) => {
      const { chargement } = await ouvertureTenue(c);
      const quitte = quitter(c.p, c.suivi, c.tenues);
      c.publication.relacher();
      await quitte;
      chargement.relacher();
    },
    // An offline unlock, held in its decryption of the cache.
    'déverrouillage hors ligne': async (c) => {
      c.serveur.couper('load_vault');
      const porte = c.p.porte('decrypt');
      ouvrirSession(c.p, c.serveur, 'alice', 'secret').catch(() => {});
      await porte.atteinte;
      c.publication.relacher();
      await auRepos(c.p, c.suivi, c.tenues);
      await quitter(c.p, c.suivi, c.tenues);
    },
  };
  for (const [nom, deroule] of Object.entries(cas)) {
    const c = await preparer(t);
    await lacher(c);
    c.p.verrouiller();
    await deroule(c);
    await supprimerAilleurs(c, 'x');
    const suivant = processus(c.stockage);
    assert.deepEqual(await fin(c, suivant.p), partout(['a', 'b', 'c']), nom);
  }
});
