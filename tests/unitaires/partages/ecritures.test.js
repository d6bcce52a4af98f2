'use strict';
// What the page writes to the server: a send belongs to the session that started it, and an
// answer that says it failed is a refusal for every write, whatever its status.
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer } = require('../../serveur/serveur.js');
const { semerCompte } = require('../../serveur/comptes.js');
const { PairPartage, sceller } = require('../../serveur/pair-partage.js');
const { pagePartages, ouvrirSession, attendre, jusqua, versHote } = require('./outils.js');

const T0 = 1700000000000;
const ITEM = { id: 'a1', type: 'login', name: 'Secret d’Alice', fields: { password: 'p' }, created: T0, updated: T0 };

async function preparer(t) {
  const serveur = await demarrer();
  t.after(() => serveur.arreter());
  await semerCompte(serveur, 'alice', 'secret', { entrees: [ITEM], parametres: { categories: [] } });
  await semerCompte(serveur, 'bob', 'mdp-bob', { parametres: { categories: [] } });
  await semerCompte(serveur, 'carole', 'mdp-carole', { parametres: { categories: [] } });
  const carole = await new PairPartage(serveur.adresse).connecter('carole', 'mdp-carole');
  await carole.creerCles();
  const p = pagePartages();
  await ouvrirSession(p, serveur, 'alice', 'secret');
  await p.Partages.assurerCles();
  return { serveur, p, carole };
}

// The page's share creations, counted as they are asked for.
function compterCreations(p) {
  const creer = p.Api.creerPartage;
  const compte = { n: 0 };
  p.Api.creerPartage = (...a) => {
    compte.n += 1;
    return creer(...a);
  };
  return compte;
}

test('a send that straddles a lock and another account\'s unlock sends nothing', async (t) => {
  const ETAPES_CRYPTO = ['importKey', 'generateKey', 'encrypt', 'exportKey'];
  const cas = [
    {
      nom: "the recipient's key answers after the lock",
      // Held at the server; once released, the send has until its next step to stop.
      retenir(serveur, p) {
        const retenue = serveur.retenir('get_public_key');
        const clePubliqueDe = p.Api.clePubliqueDe;
        let reponse = null;
        p.Api.clePubliqueDe = (...a) => (reponse = clePubliqueDe(...a));
        return {
          atteinte: retenue.arrivee,
          async relacher() {
            const avant = ETAPES_CRYPTO.map((n) => p.appels(n));
            retenue.relacher();
            await reponse.catch(() => {});
            await attendre();
            assert.deepEqual(ETAPES_CRYPTO.map((n) => p.appels(n)), avant, 'nothing imported or encrypted after the lock');
          },
        };
      },
    },
    {
      nom: 'the item is encrypted across the lock',
      retenir(serveur, p) {
        const chiffrement = p.porte('encrypt');
        return {
          atteinte: chiffrement.atteinte,
          // The item's encryption, then the wrapping of its key: the request would follow.
          async relacher() {
            chiffrement.ouvrir();
            const emballage = p.porte('encrypt');
            await emballage.atteinte;
            emballage.ouvrir();
            await emballage.finie;
            await attendre();
          },
        };
      },
    },
  ];
  for (const c of cas) {
    await t.test(c.nom, async (t2) => {
      const { serveur, p } = await preparer(t2);
      const creations = compterCreations(p);
      const pause = c.retenir(serveur, p);
      p.envoyer('a1', 'carole');
      await pause.atteinte;
      p.verrouiller();
      await ouvrirSession(p, serveur, 'bob', 'mdp-bob');
      await pause.relacher();
      assert.equal(creations.n, 0);
      assert.deepEqual(serveur.requetes('share_create'), []);
      const bob = await new PairPartage(serveur.adresse).connecter('bob', 'mdp-bob');
      assert.deepEqual((await bob.appeler('shares_outbox')).shares, []);
      assert.deepEqual(p.toasts, []);
    });
  }
});

test('every write judges a 200 answer that says it failed as a refusal', async (t) => {
  const { serveur, p } = await preparer(t);
  const ecritures = [
    ['sync_vault', () => p.Api.pousserCoffre({ entrees: [], journaux: [], tousIdsEntrees: [], tousIdsJournaux: [] })],
    ['sync_settings', () => p.Api.pousserParametres('enveloppe')],
    ['device_register', () => p.Api.enregistrerAppareil({ client_id: 'x' })],
    ['device_action', () => p.Api.actionAppareil(1, 'revoke')],
    ['set_public_key', () => p.Api.publierClePublique({ kty: 'RSA' })],
    ['share_create', () => p.Api.creerPartage({ to_username: 'carole', ciphertext: 'c', wrapped_key: 'k' })],
    ['share_delete', () => p.Api.supprimerPartage(1)],
    ['share_read', () => p.Api.marquerPartageLu('1')],
  ];
  const reponses = [
    [{ success: false }, { message: 'Erreur serveur (200)', status: 200 }],
    [{ success: false, error: 'Refusé ici' }, { message: 'Refusé ici', status: 200 }],
    [{ error: 'Quota atteint' }, { message: 'Quota atteint', status: 200 }],
    [{ success: true, error: { code: 7 } }, { message: 'Erreur serveur (200)', status: 200 }],
    [{ success: true }, null],
    [{ success: true, error: null }, null],
    [{ success: true, error: '' }, null],
  ];
  for (const [action, ecrire] of ecritures) {
    for (const [corps, attendu] of reponses) {
      serveur.forcer(action, { statut: 200, corps, fois: 1 });
      let issue = null;
      try {
        await ecrire();
      } catch (e) {
        issue = { message: e.message, status: e.status };
      }
      assert.deepEqual(issue, attendu, `${action} ${JSON.stringify(corps)}`);
    }
  }
});

test("a share the server refused is not sent; a device it kept is not revoked", async (t) => {
  const { serveur, p, carole } = await preparer(t);
  for (const [corps, texte] of [[{ success: false }, 'Erreur serveur (200)'], [{ success: true, error: 'Quota de partages atteint' }, 'Quota de partages atteint']]) {
    serveur.forcer('share_create', { statut: 200, corps, fois: 1 });
    p.envoyer('a1', 'carole');
    await jusqua(() => p.ligne() && p.ligne().classe !== 'pg-msg');
    assert.deepEqual(p.ligne(), { classe: 'pg-msg erreur', texte });
    assert.equal(p.el('pg-destinataire').value, 'carole', 'the recipient keeps its text');
  }
  assert.deepEqual(p.toasts, []);
  assert.deepEqual(await carole.recus(), []);

  // Another device of the account, which the server keeps active when it refuses.
  const autre = await new PairPartage(serveur.adresse).connecter('alice', 'secret');
  await autre.appeler('device_register', { client_id: 'portail', name: 'Portail' });
  const [appareil] = serveur.compte('alice').appareils;
  serveur.forcer('device_action', { statut: 200, corps: { success: false, error: 'Refusé' }, fois: 1 });
  p.revoquer(appareil.id);
  await jusqua(() => p.toasts.length > 0);
  assert.deepEqual(p.toasts, [['Révocation impossible', 'erreur']]);
  assert.equal(appareil.status, 'active');
  // Accepted, it is revoked and said so.
  p.revoquer(appareil.id);
  await jusqua(() => p.toasts.length > 1);
  assert.deepEqual(p.toasts.at(-1), ['Appareil révoqué', 'succes']);
  assert.equal(appareil.status, 'revoked');
});

test('the largest item its recipient will open is sent; one byte more is refused before anything is asked', async (t) => {
  const { serveur, p, carole } = await preparer(t);
  const LIMITE = 4 * 1024 * 1024;
  // Accents count twice in UTF-8: the limit is on the encrypted text, not on characters.
  const note = (n) => 'é'.repeat(1000) + 'x'.repeat(n);
  const element = (n) => p.VaultModel.normalize({ id: `gros${n}`, type: 'secureNote', name: 'Gros', fields: {}, notes: note(n), created: T0, updated: T0 });
  // Measured with the other client's own sealing: the largest n whose share stays within it.
  const longueur = (x) => sceller({ type: x.type, name: x.name, fields: x.fields, notes: x.notes, tags: x.tags }, carole.cles.record.publicJwk).ciphertext.length;
  let bas = 0;
  let haut = 4 * 1024 * 1024;
  while (bas + 1 < haut) {
    const milieu = Math.floor((bas + haut) / 2);
    if (longueur(element(milieu)) <= LIMITE) bas = milieu;
    else haut = milieu;
  }
  const juste = element(bas);
  const trop = element(bas + 1);
  p.Etat.entrees = [...p.Etat.entrees, juste, trop];

  const avant = serveur.journal.length;
  p.envoyer(trop.id, 'carole');
  assert.deepEqual(p.ligne(), { classe: 'pg-msg erreur', texte: 'Cet élément est trop volumineux pour être partagé.' });
  await attendre();
  assert.deepEqual(serveur.journal.slice(avant), [], 'nothing asked of the server');

  p.envoyer(juste.id, 'carole');
  await jusqua(() => p.toasts.length > 0);
  assert.deepEqual(p.toasts, [['Partage envoyé', 'succes']]);
  assert.equal(serveur.requetes('share_create')[0].corps.ciphertext.length, longueur(juste));
  const [recu] = await carole.recus();
  assert.equal(recu.objet.notes, juste.notes);
});

test('an import the server refuses with 401 leaves neither the vault nor the offline cache', async (t) => {
  const { serveur, p, carole } = await preparer(t);
  const recu = { type: 'login', name: 'Reçu de Carole', fields: { password: 'c' }, notes: '', tags: [] };
  const id = await carole.envoyer('alice', recu);
  await p.Partages.charger();
  const bouton = p.el('importer');
  bouton.attributs['data-importer'] = String(id);
  p.executer('document').querySelectorAll = (s) => (s.includes('data-importer') ? [bouton] : []);
  p.Partages.cabler();

  serveur.forcer('load_vault', { statut: 401, corps: { error: 'Jeton expiré' }, fois: 1 });
  bouton.cliquer();
  await jusqua(() => p.toasts.length > 0, 'the toast');
  assert.deepEqual(p.toasts, [['Import impossible', 'erreur']]);
  assert.deepEqual(versHote(p.Etat.entrees.map((e) => e.id)), [ITEM.id]);
  await p.Sync.terminer();

  // The next unlock reads the cache: what the screen took back must not come back from it.
  await ouvrirSession(p, serveur, 'alice', 'secret');
  assert.deepEqual(versHote(p.Etat.entrees.map((e) => e.name)), [ITEM.name]);
});
