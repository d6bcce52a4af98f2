'use strict';
// A save's synchronisation brings in W, added on another device, and its publish does not land: the
// server refuses it, or the connection is cut before the server applies it. What its load showed
// is what the server holds, so W, deleted afterwards here or elsewhere, stays deleted. After a
// 401, the sealed file holds that base before the lock, for the next sign-in.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  ouvrirSession, item, compteSynchronise, idsDe, fin, partout,
} = require('./outils.js');

const SESSION_EXPIREE = 'Session expirée. Reconnectez-vous.';
// A change of b here: with nothing else to send, a merge that only brings W in publishes nothing.
const modifierB = (p) => {
  p.Etat.entrees = p.Etat.entrees.map((e) => (e.id === 'b' ? item(p, { ...e, name: 'B2' }) : e));
};

// a, b, c synchronised once, so that publishing is differential; then W added elsewhere.
async function preparer(t) {
  const c = await compteSynchronise(t);
  const w = String(c.pair.ajouter({ name: 'W' }).id);
  await c.pair.synchroniser();
  return { ...c, w };
}

const refuser = (statut) => (c) => {
  c.serveur.forcer('sync_vault', { statut, corps: { success: false, error: 'Indisponible' }, fois: 1 });
};
const ECHECS = {
  500: refuser(500),
  503: refuser(503),
  'coupé avant application': (c) => c.serveur.couper('sync_vault'),
};

const SUPPRESSIONS = {
  ici: async (c) => {
    c.p.Etat.entrees = c.p.Etat.entrees.filter((e) => String(e.id) !== c.w);
    await c.p.Sync.enregistrer();
  },
  ailleurs: async (c) => {
    await c.pair.synchroniser();
    c.pair.supprimer(c.w);
    await c.pair.synchroniser();
    await c.p.Sync.synchroniser();
  },
};


test('an item a synchronisation brought in, its publish not landed, stays deleted here or elsewhere', async (t) => {
  for (const [echec, provoquer] of Object.entries(ECHECS)) {
    for (const [ou, supprimer] of Object.entries(SUPPRESSIONS)) {
      await t.test(`${echec}, supprimé ${ou}`, async (st) => {
        const c = await preparer(st);
        provoquer(c);
        modifierB(c.p);
        await c.p.Sync.enregistrer();
        assert.ok(idsDe(c.p.Etat.entrees).includes(c.w));
        assert.equal(c.p.Etat.synchronisation, 'horsligne');
        await supprimer(c);
        assert.deepEqual(await fin(c), partout(['a', 'b', 'c']));
      });
    }
  }
});

// The save as the entry editor makes it: on a refusal of the session it takes its change back,
// seals the state again, and locks.
async function enregistrerRepris(p) {
  const avant = p.Etat.entrees;
  const ancien = avant.find((e) => e.id === 'a');
  p.Etat.entrees = avant.map((e) => (e.id === 'a' ? item(p, { ...e, name: 'A2' }) : e));
  try {
    await p.Sync.enregistrer();
    assert.fail('la session devait être refusée');
  } catch (e) {
    assert.equal(e.status, 401);
    p.Etat.entrees = p.Etat.entrees.map((x) => (x.id === 'a' ? ancien : x));
    p.Sync.rafraichirCache();
    p.verrouiller(SESSION_EXPIREE);
  }
}

test('after a 401 on the publish of what a load showed, the sealed base holds it for the next sign-in', async (t) => {
  const cas = {
    'enregistrement repris': enregistrerRepris,
    // A change the server has not confirmed yet, sent by the user's synchronisation.
    'synchronisation de l\'utilisateur': (p) => {
      modifierB(p);
      return p.Sync.reprendre();
    },
  };
  for (const [nom, deroule] of Object.entries(cas)) {
    await t.test(nom, async (st) => {
      const c = await preparer(st);
      c.serveur.forcer('sync_vault', { statut: 401, corps: { success: false, error: 'Non autorisé' }, fois: 1 });
      await deroule(c.p);
      assert.deepEqual(c.p.verrous, [SESSION_EXPIREE]);
      await c.p.Sync.terminer();
      assert.ok(c.p.stockage.record().baseServeur.includes(c.w));
      await c.pair.synchroniser();
      c.pair.supprimer(c.w);
      await c.pair.synchroniser();
      await ouvrirSession(c.p, c.serveur, 'alice', 'secret');
      await c.p.Sync.synchroniser();
      assert.deepEqual(await fin(c), partout(['a', 'b', 'c']));
      assert.equal(c.p.Etat.entrees.find((e) => e.id === 'a').name, 'A');
    });
  }
});

// The editor's save deletes a, which the other device has deleted too, and changes b; the
// session is refused, and the editor puts both back before the lock. a was deleted elsewhere: the next sign-in must not
// take it for an item added here.
test('an item deleted elsewhere and put back by a save taken back stays deleted', async (t) => {
  const c = await preparer(t);
  await c.pair.synchroniser();
  c.pair.supprimer('a');
  await c.pair.synchroniser();
  c.serveur.forcer('sync_vault', { statut: 401, corps: { success: false, error: 'Non autorisé' }, fois: 1 });
  const [ancienA, ancienB] = ['a', 'b'].map((id) => c.p.Etat.entrees.find((e) => e.id === id));
  modifierB(c.p);
  c.p.Etat.entrees = c.p.Etat.entrees.filter((e) => e.id !== 'a');
  await assert.rejects(c.p.Sync.enregistrer(), (e) => e.status === 401);
  c.p.Etat.entrees = [ancienA, ...c.p.Etat.entrees.map((e) => (e.id === 'b' ? ancienB : e))];
  c.p.Sync.rafraichirCache();
  c.p.verrouiller(SESSION_EXPIREE);
  await ouvrirSession(c.p, c.serveur, 'alice', 'secret');
  await c.p.Sync.synchroniser();
  assert.deepEqual(await fin(c), partout(['b', 'c', c.w].sort()));
});
