'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer } = require('../../serveur/serveur.js');
const { semerCompte, contenuServeur } = require('../../serveur/comptes.js');
const { seme, creerPage, ouvrirSession, item, versHote, attendre } = require('./outils.js');

async function preparer(t) {
  const serveur = await demarrer();
  t.after(() => serveur.arreter());
  const cles = await semerCompte(serveur, 'alice', 'secret', { entrees: seme(), parametres: { categories: [] } });
  const p = creerPage();
  p.serveur = serveur;
  await ouvrirSession(p, serveur, 'alice', 'secret');
  return { serveur, cles, p };
}

const idsDe = (liste) => versHote(liste.map((e) => e.id));
const surServeur = async (serveur, cles) => [...(await contenuServeur(serveur, 'alice', cles)).keys()].sort();
const ajouter = (p, id) => { p.Etat.entrees = [...p.Etat.entrees, item(p, { id, name: id.toUpperCase() })]; };
const retirer = (p, id) => { p.Etat.entrees = p.Etat.entrees.filter((e) => e.id !== id); };
// The vault actions the server received, in order: a task never interleaves with another.
const sequence = (serveur) => serveur.journal.filter((e) => e.action === 'load_vault' || e.action === 'sync_vault' || e.action === 'sync_settings')
  .map((e) => e.action);

test('a change during the fetch is part of that task\'s merge', async (t) => {
  const { serveur, cles, p } = await preparer(t);
  const retenue = serveur.retenir('load_vault');
  const premiere = p.Sync.synchroniser();
  await retenue.arrivee;
  ajouter(p, 'x');
  const seconde = p.Sync.enregistrer();
  retenue.relacher();
  await Promise.all([premiere, seconde]);
  assert.deepEqual(await surServeur(serveur, cles), ['a', 'b', 'c', 'x']);
  assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'b', 'c', 'x']);
  assert.deepEqual(sequence(serveur), ['load_vault', 'load_vault', 'sync_vault', 'load_vault']);
});

test('a change during the decryption or the publish goes out with the next task, deletions included', { timeout: 20000 }, async (t) => {
  for (const moment of ['dechiffrement', 'publication']) {
    const { serveur, cles, p } = await preparer(t);
    let attente;
    let liberer;
    if (moment === 'dechiffrement') {
      const porte = p.porte('decrypt');
      attente = porte.atteinte;
      liberer = porte.ouvrir;
    } else {
      const retenue = serveur.retenir('sync_vault');
      attente = retenue.arrivee;
      liberer = retenue.relacher;
    }
    const premiere = p.Sync.synchroniser();
    await attente;
    ajouter(p, 'y');
    retirer(p, 'b');
    const ecrire = p.stockage.ecrireCoffre;
    const scelle = new Promise((r) => {
      p.stockage.ecrireCoffre = async (champs) => {
        p.stockage.ecrireCoffre = ecrire;
        const ecrit = await ecrire(champs);
        r();
        return ecrit;
      };
    });
    const seconde = p.Sync.enregistrer();
    // Sealed at once, while the first task still waits: a lock or a crash now loses nothing.
    await scelle;
    assert.deepEqual(p.stockage.record().entrees.map((l) => l.client_id), ['a', 'c', 'y'], moment);
    liberer();
    await Promise.all([premiere, seconde]);
    assert.deepEqual(await surServeur(serveur, cles), ['a', 'c', 'y'], moment);
    assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'c', 'y'], moment);
    assert.deepEqual(p.stockage.record().entrees.map((l) => l.client_id), ['a', 'c', 'y'], moment);
    const envois = serveur.requetes('sync_vault').map((e) => e.corps.keep_entries);
    if (moment === 'publication') assert.deepEqual(envois, [['a', 'b', 'c'], ['a', 'c', 'y']], moment);
  }
});

test('back-to-back saves run one after the other, in order, and all reach the server', async (t) => {
  const { serveur, cles, p } = await preparer(t);
  const taches = [];
  for (const id of ['p', 'q', 'r']) {
    ajouter(p, id);
    taches.push(p.Sync.enregistrer());
  }
  retirer(p, 'a');
  taches.push(p.Sync.enregistrer());
  taches.push(p.Sync.enregistrerParametres());
  const resultats = versHote(await Promise.all(taches));
  assert.deepEqual(resultats.slice(0, 4), [{ aChange: false }, { aChange: false }, { aChange: false }, { aChange: false }]);
  assert.equal(resultats[4].success, true);
  assert.deepEqual(await surServeur(serveur, cles), ['b', 'c', 'p', 'q', 'r']);
  // The first task published everything; the later ones found nothing more to send.
  assert.deepEqual(sequence(serveur), ['load_vault', 'load_vault', 'sync_vault', 'load_vault', 'load_vault', 'load_vault', 'sync_settings']);
});

test('a failed task never blocks the next', async (t) => {
  const { serveur, cles, p } = await preparer(t);
  serveur.forcer('load_vault', { statut: 401, corps: { error: 'Jeton expiré' }, fois: 1 });
  const premiere = p.Sync.synchroniser().then(() => 'ok', (e) => e.status);
  ajouter(p, 'z');
  const seconde = p.Sync.enregistrer();
  assert.equal(await premiere, 401);
  assert.deepEqual(versHote(await seconde), { aChange: false });
  assert.deepEqual(await surServeur(serveur, cles), ['a', 'b', 'c', 'z']);
});

test('a lock at any wait ends the task: nothing merged or published, nothing written but a publish\'s outcome', async (t) => {
  const moments = {
    'la récupération': (s, p) => s.retenir('load_vault'),
    'le déchiffrement': (s, p) => { const g = p.porte('decrypt'); return { arrivee: g.atteinte, relacher: g.ouvrir }; },
    'le chiffrement': (s, p) => { const g = p.porte('encrypt'); return { arrivee: g.atteinte, relacher: g.ouvrir }; },
    'la publication': (s, p) => s.retenir('sync_vault'),
  };
  for (const [moment, retenir] of Object.entries(moments)) {
    const { serveur, p } = await preparer(t);
    ajouter(p, 'n');
    const ecrituresAvant = p.stockage.ecritures.length;
    const retenue = retenir(serveur, p);
    const tache = p.Sync.synchroniser();
    await retenue.arrivee;
    p.verrouiller();
    retenue.relacher();
    assert.deepEqual(versHote(await tache), {}, moment);
    await attendre(20);
    assert.deepEqual(idsDe(p.Etat.entrees), [], moment);
    assert.equal(p.Etat.parametres, null, moment);
    const publie = moment === 'la publication' ? 1 : 0;
    // The one publish that went out was applied: the file takes its set as the base, on the
    // state sealed as it went out.
    assert.equal(p.stockage.ecritures.length, ecrituresAvant + 2 * publie, moment);
    if (publie) assert.deepEqual(p.stockage.record().baseServeur, ['a', 'b', 'c', 'n'], moment);
    assert.equal(serveur.requetes('sync_vault').length, publie, moment);
    // The confirmation of that late answer is not kept: the next session starts full.
    await ouvrirSession(p, serveur, 'alice', 'secret');
    await p.Sync.synchroniser();
    assert.equal(serveur.requetes('sync_vault').at(-1).corps.entries.length, p.Etat.entrees.length, moment);
  }
});

test('a lock during a settings push: nothing sent, the settings as they stood sealed', async (t) => {
  const { serveur, p } = await preparer(t);
  p.Etat.parametres = { ...p.Etat.parametres, keys: { publicJwk: { n: '1' }, wrappedPrivate: { iv: 'i', blob: 'b' }, algo: 'RSA-OAEP-2048' } };
  const ecritures = p.stockage.ecritures.length;
  const porte = p.porte('encrypt');
  const push = p.Sync.enregistrerParametres();
  await porte.atteinte;
  p.verrouiller();
  porte.ouvrir();
  assert.deepEqual(versHote(await push), { differe: true });
  assert.equal(serveur.requetes('sync_settings').length, 0);
  // Only the snapshot taken before the lock, with the settings as they stood then.
  assert.equal(p.stockage.ecritures.length, ecritures + 1);
  assert.equal(p.stockage.record().utilisateur, 'alice');
});

test('a lock followed by a new unlock: the old task leaves the new session alone', async (t) => {
  // Held while it encrypts, or once its request is out.
  for (const moment of ['chiffrement', 'publication']) {
    const { serveur, cles, p } = await preparer(t);
    const ancienJeton = p.Etat.session.token;
    ajouter(p, 'vieux');
    const retenue = moment === 'publication' ? serveur.retenir('sync_vault')
      : (({ atteinte, ouvrir }) => ({ arrivee: atteinte, relacher: ouvrir }))(p.porte('encrypt'));
    const tache = p.Sync.synchroniser();
    await retenue.arrivee;
    p.verrouiller();
    await ouvrirSession(p, serveur, 'alice', 'secret');
    const session = p.Etat.session;
    const entrees = p.Etat.entrees;
    ajouter(p, 'neuf');
    const apres = p.Etat.entrees;
    retenue.relacher();
    assert.deepEqual(versHote(await tache), {}, moment);
    assert.equal(p.Etat.session, session, moment);
    assert.equal(p.Etat.entrees, apres, moment);
    assert.notEqual(entrees, apres, moment);
    // Nothing under the new session's token; the request already out went under the old one.
    assert.deepEqual(serveur.requetes('sync_vault').map((e) => e.jeton), moment === 'publication' ? [ancienJeton] : [], moment);
    // The new session's agreed set is its own load: "neuf" is an addition here, not a deletion.
    await p.Sync.enregistrer();
    const attendu = moment === 'publication' ? ['a', 'b', 'c', 'neuf', 'vieux'] : ['a', 'b', 'c', 'neuf'];
    assert.deepEqual(await surServeur(serveur, cles), attendu, moment);
  }
});

test('cache writes land in call order; a lock lets a snapshot taken before it land, a sign-out does not', async (t) => {
  const { cles, p } = await preparer(t);
  // The first snapshot's encryption is held; the second one, taken later, must still land last.
  const porte = p.porte('encrypt');
  ajouter(p, 'premier');
  const premiere = p.Sync.rafraichirCache();
  await porte.atteinte;
  porte.ouvrir();
  ajouter(p, 'second');
  const seconde = p.Sync.rafraichirCache();
  await Promise.all([premiere, seconde]);
  const derniers = p.stockage.ecritures.slice(-2).map((r) => r.entrees.length);
  assert.deepEqual(derniers, [4, 5]);

  for (const fin of ['verrouillage', 'déconnexion']) {
    const tenue = p.porte('encrypt');
    ajouter(p, fin);
    const ecrite = p.Sync.rafraichirCache();
    await tenue.atteinte;
    const sortie = fin === 'verrouillage' ? p.verrouiller() : p.deconnecter();
    tenue.ouvrir();
    await sortie;
    if (fin === 'verrouillage') {
      assert.equal(await ecrite, true, fin);
      const ouverts = await Promise.all(p.stockage.record().entrees.map((l) => cles.dechiffrer(l.encrypted_data)));
      assert.deepEqual(ouverts.map((o) => o.id), ['a', 'b', 'c', 'premier', 'second', fin], fin);
      // What is taken after the lock is the emptied state: never written.
      assert.equal(await p.Sync.rafraichirCache(), false, fin);
      await ouvrirSession(p, p.serveur, 'alice', 'secret');
    } else {
      assert.equal(await ecrite, false, fin);
      assert.equal(p.stockage.record(), null, fin);
    }
  }
});

test('a save followed at once by a lock reaches the cache and goes out at the next unlock', async (t) => {
  const { serveur, cles, p } = await preparer(t);
  await p.Sync.synchroniser();
  ajouter(p, 'juste-avant');
  retirer(p, 'b');
  const sauvegarde = p.Sync.enregistrer();
  p.verrouiller();
  assert.deepEqual(versHote(await sauvegarde), {});
  assert.deepEqual(await surServeur(serveur, cles), ['a', 'b', 'c']);
  await ouvrirSession(p, serveur, 'alice', 'secret');
  assert.deepEqual(idsDe(p.Etat.entrees), ['a', 'c', 'juste-avant']);
  await p.Sync.synchroniser();
  assert.deepEqual(await surServeur(serveur, cles), ['a', 'c', 'juste-avant']);
});
