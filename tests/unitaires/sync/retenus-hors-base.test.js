'use strict';
// A publish P that no load can show landed (it only deletes b, or it renames b and the other
// device's full publish seals b again) is applied, its answer still on its way past the page's
// delay. W, added elsewhere meanwhile, is seen by a synchronisation or an unlock, which hold it
// out of the base since P might still purge it; the user deletes W here before P's answer. W
// stays deleted: with the answer, or a lock, or a quit and a restart before it.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  ouvrirSession, item, auRepos, quitter, processus, compteSynchronise, idsDe, fin, partout,
} = require('./outils.js');


const PUBLICATIONS = {
  'suppression de b': { changer: (p) => { p.Etat.entrees = p.Etat.entrees.filter((e) => e.id !== 'b'); }, reste: ['a', 'c'] },
  'renommage de b': {
    changer: (p) => { p.Etat.entrees = p.Etat.entrees.map((e) => (e.id === 'b' ? item(p, { ...e, name: 'B2' }) : e)); },
    reste: ['a', 'b', 'c'],
  },
};

// a, b, c synchronised once (publishing is differential), then P saved: the server applies it,
// the page's fetch holds its answer, and the page's delay passes.
async function preparer(t, changer, options) {
  const c = await compteSynchronise(t, options);
  changer(c.p);
  c.suivi.arme = true;
  const tache = c.p.Sync.enregistrer();
  await c.suivi.recue;
  c.horloge.avancer(60000);
  await tache;
  return c;
}

const TENUES_HORS = {
  synchronisation: (c) => c.p.Sync.synchroniser(),
  'déverrouillage': async (c) => {
    c.p.verrouiller();
    await ouvrirSession(c.p, c.serveur, 'alice', 'secret');
  },
};

// What comes between the deletion and P's answer. Resolves with the page that ends the case.
const SUITES = {
  'la réponse': async (c) => {
    c.suivi.ouvrir();
    await auRepos(c.p, c.suivi, c.tenues);
    return c.p;
  },
  'un verrou, puis la réponse': async (c) => {
    c.p.verrouiller();
    c.suivi.ouvrir();
    await auRepos(c.p, c.suivi, c.tenues);
    return c.p;
  },
  'quitter avant la réponse': async (c) => {
    await quitter(c.p, c.suivi, c.tenues);
    return processus(c.stockage).p;
  },
};

// W added elsewhere, seen and held out, deleted here, then what comes before P's answer.
async function derouler(t, { changer, reste }, tenir, poursuivre, options) {
  const c = await preparer(t, changer, options);
  const w = String(c.pair.ajouter({ name: 'W' }).id);
  await c.pair.synchroniser();
  await tenir(c);
  assert.ok(idsDe(c.p.Etat.entrees).includes(w));
  c.p.Etat.entrees = c.p.Etat.entrees.filter((e) => String(e.id) !== w);
  await c.p.Sync.enregistrer();
  assert.ok(!idsDe(c.p.Etat.entrees).includes(w));
  const p = await poursuivre(c);
  assert.deepEqual(await fin(c, p), partout(reste));
}

test('an item held out of the base and deleted here stays deleted', async (t) => {
  for (const [publication, cas] of Object.entries(PUBLICATIONS)) {
    for (const [tenue, tenir] of Object.entries(TENUES_HORS)) {
      for (const [suite, poursuivre] of Object.entries(SUITES)) {
        await t.test(`${publication}, vu par ${tenue}, ${suite}`, (st) => derouler(st, cas, tenir, poursuivre));
      }
    }
  }
  // The same through the page's own store, which writes only the members it knows.
  await t.test('suppression de b, vu par synchronisation, un verrou, puis la réponse, par le magasin de la page',
    (st) => derouler(st, PUBLICATIONS['suppression de b'], TENUES_HORS.synchronisation, SUITES['un verrou, puis la réponse'],
      { stockageReel: true }));
});

// x added here, its publish applied by the server and its answer cut: whether it landed cannot
// be told, but if it did, the user's deletion of x here must stand, with the vault open or
// locked before the deletion's synchronisation runs.
test('an item added here whose publish\'s answer was cut stays deleted once deleted here', async (t) => {
  const SUITES_COUPURE = {
    'synchronisé': (c) => c.p.Sync.enregistrer(),
    'verrouillé avant sa synchronisation': async (c) => {
      const tache = c.p.Sync.enregistrer();
      c.p.verrouiller();
      await tache;
    },
  };
  for (const [suite, poursuivre] of Object.entries(SUITES_COUPURE)) {
    await t.test(suite, async (st) => {
      const c = await compteSynchronise(st);
      c.p.Etat.entrees = [...c.p.Etat.entrees, item(c.p, { id: 'x', name: 'X' })];
      c.suivi.arme = true;
      const tache = c.p.Sync.enregistrer();
      await c.suivi.recue;
      c.suivi.couper();
      await tache;
      c.p.Etat.entrees = c.p.Etat.entrees.filter((e) => e.id !== 'x');
      // The server may hold x: its deletion here is not confirmed.
      assert.equal(c.p.Sync.nonConfirme(), true);
      await poursuivre(c);
      assert.deepEqual(await fin(c), partout(['a', 'b', 'c']));
    });
  }
});
