'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { charger, versHote } = require('../harnais.js');

const MODULES = ['js/pont.js', 'js/etat.js', 'js/stockage.js'];

// A host whose sealed files are a map; `refus` names the commands that fail with a host text.
function hote(fichiers = {}, refus = {}) {
  const disque = new Map(Object.entries(fichiers));
  const pont = {
    core: {
      invoke: async (nom, args) => {
        if (refus[nom]) throw refus[nom];
        switch (nom) {
          case 'local_lire': return disque.has(args.nom) ? disque.get(args.nom) : null;
          case 'local_ecrire': disque.set(args.nom, args.contenu); return null;
          case 'local_supprimer': disque.delete(args.nom); return null;
          case 'local_tout_effacer': disque.clear(); return null;
          default: throw `commande inconnue : ${nom}`;
        }
      },
    },
  };
  return { disque, pont };
}

const page = (h, globaux = {}) => charger(MODULES, { __TAVISEN__: h.pont, ...globaux });
const coffre = (autres = {}) => JSON.stringify({ utilisateur: 'alice', entrees: [], journaux: [], parametres: null, le: 1, version: 1, ...autres });

test('a settings file that is missing, empty, null, not JSON or unreadable reads as null', async () => {
  const cas = [
    ['no file', {}, {}],
    ['empty text', { 'reglages.bin': '' }, {}],
    ['the JSON text null', { 'reglages.bin': 'null' }, {}],
    ['not JSON', { 'reglages.bin': '{"theme":' }, {}],
    ['sealed for another account', { 'reglages.bin': '{}' }, { local_lire: 'données locales illisibles (autre compte ou poste)' }],
  ];
  for (const [nom, fichiers, refus] of cas) {
    const { obtenir } = page(hote(fichiers, refus));
    assert.equal(await obtenir('Stockage').lireReglages(), null, nom);
    assert.deepEqual(versHote(obtenir('normaliserReglages')(null)), versHote(obtenir('REGLAGES_DEFAUT')), nom);
  }
  const { obtenir } = page(hote({ 'reglages.bin': '{"theme":"sombre"}' }));
  assert.deepEqual(versHote(await obtenir('Stockage').lireReglages()), { theme: 'sombre' });
});

test('the cache is presented only in format 1 and only to its owner', async () => {
  const cas = [
    ['format 2', coffre({ version: 2 }), 'alice', false],
    ['format as text', coffre({ version: '1' }), 'alice', false],
    ['no format', JSON.stringify({ utilisateur: 'alice' }), 'alice', false],
    ['a list', '[1]', 'alice', false],
    ['another account', coffre(), 'bob', false],
    ['another letter case', coffre(), 'Alice', false],
    ['its owner', coffre(), 'alice', true],
    ['no name given', coffre(), undefined, true],
    ['an empty name', coffre(), '', true],
  ];
  for (const [nom, texte, utilisateur, present] of cas) {
    const record = await page(hote({ 'coffre.bin': texte })).obtenir('Stockage').lireCoffre(utilisateur);
    assert.equal(record !== null, present, nom);
    if (present) assert.deepEqual(versHote(record), JSON.parse(texte), nom);
  }
  const illisible = page(hote({ 'coffre.bin': coffre() }, { local_lire: 'contenu local corrompu' }));
  assert.equal(await illisible.obtenir('Stockage').lireCoffre('alice'), null);
});

test('the session file holds the identity and token only, never a key', async () => {
  const h = hote();
  const { obtenir, executer } = page(h);
  executer(`Etat.session = { userId: 42, username: 'alice', email: 'a@example.org', salt: 'sel', token: 'jeton',
    cleMaitre: { secret: true }, clePrivee: { secret: true }, jwkPublic: { kty: 'RSA' }, motDePasse: 'Maître!' }`);
  const avant = Date.now();
  assert.equal(await obtenir('Stockage').ecrireSession(obtenir('Etat.session')), true);
  const texte = h.disque.get('session.bin');
  const ecrit = JSON.parse(texte);
  assert.deepEqual(Object.keys(ecrit), ['userId', 'username', 'email', 'salt', 'token', 'le']);
  assert.ok(ecrit.le >= avant && ecrit.le <= Date.now());
  assert.doesNotMatch(texte, /secret|RSA|Maître/);
  assert.deepEqual(versHote(await obtenir('Stockage').lireSession()), ecrit);
});

test('the cache record is written compactly, members in order, format 1', async () => {
  const h = hote();
  const Stockage = page(h).obtenir('Stockage');
  const lignes = [{ encrypted_data: 'ZW52', client_id: '1' }];
  assert.equal(await Stockage.ecrireCoffre({ utilisateur: 'alice', entrees: lignes, journaux: [], parametres: 'cGFy', le: 1234 }), true);
  assert.equal(h.disque.get('coffre.bin'),
    '{"utilisateur":"alice","entrees":[{"encrypted_data":"ZW52","client_id":"1"}],"journaux":[],"parametres":"cGFy","le":1234,"version":1}');
  const avant = Date.now();
  await Stockage.ecrireCoffre({ utilisateur: 'alice', entrees: [], journaux: [], parametres: null, le: 0 });
  const record = JSON.parse(h.disque.get('coffre.bin'));
  assert.ok(record.le >= avant);
  assert.equal(record.parametres, null);
  assert.deepEqual(versHote(await Stockage.lireCoffre('alice')), record);
  // Whether the rows hold changes the server lacks, beside the owner, readable by any account.
  await Stockage.ecrireCoffre({ utilisateur: 'alice', nonConfirme: true, entrees: [], journaux: [], parametres: null, le: 1 });
  assert.equal(h.disque.get('coffre.bin'),
    '{"utilisateur":"alice","nonConfirme":true,"entrees":[],"journaux":[],"parametres":null,"le":1,"version":1}');
  assert.equal((await Stockage.lireCoffre()).nonConfirme, true);
  // What the synchronisation engine keeps beside the rows goes into the file as given.
  const suivi = { baseServeur: ['a', 'b'], horsBase: ['w'], clesEnAttente: 'Y2xl' };
  await Stockage.ecrireCoffre({ utilisateur: 'alice', entrees: [], journaux: [], parametres: null, ...suivi });
  const { baseServeur, horsBase, clesEnAttente } = versHote(await Stockage.lireCoffre('alice'));
  assert.deepEqual({ baseServeur, horsBase, clesEnAttente }, suivi);
});

test('writes answer false instead of failing', async () => {
  const refuse = page(hote({}, { local_ecrire: 'scellement impossible : clé du trousseau absente' })).obtenir('Stockage');
  assert.equal(await refuse.ecrireReglages({ theme: 'auto' }), false);
  assert.equal(await refuse.ecrireSession({ username: 'a' }), false);
  assert.equal(await refuse.ecrireCoffre({ utilisateur: 'a', entrees: [], journaux: [], parametres: null }), false);
  const h = hote();
  const { obtenir, executer } = page(h);
  executer('globalThis.cyclique = {}; cyclique.soi = cyclique;');
  assert.equal(await obtenir('Stockage').ecrireReglages(obtenir('cyclique')), false);
  assert.equal(await obtenir('Stockage').ecrireReglages(undefined), false);
  assert.equal(h.disque.size, 0);
});

test('a failed cache write is noted in the state and redrawn in the indicator', async () => {
  let redessins = 0;
  let refuser = true;
  const h = hote();
  const invoquer = h.pont.core.invoke;
  h.pont.core.invoke = async (nom, args) => {
    if (nom === 'local_ecrire' && refuser) throw 'écriture impossible : Plus de place (os error 28)';
    return invoquer(nom, args);
  };
  const { obtenir } = page(h, { UI: { majEtatSync: () => { redessins += 1; } } });
  const Stockage = obtenir('Stockage');
  const champs = { utilisateur: 'alice', entrees: [], journaux: [], parametres: null };
  assert.equal(obtenir('Etat.echecCache'), false);
  await Stockage.ecrireCoffre(champs);
  assert.equal(obtenir('Etat.echecCache'), true);
  assert.equal(redessins, 1);
  await Stockage.ecrireCoffre(champs);
  assert.equal(redessins, 1);
  // The settings and the session are not the cache: their failures say nothing about it.
  refuser = false;
  await Stockage.ecrireReglages({});
  assert.equal(obtenir('Etat.echecCache'), true);
  await Stockage.ecrireCoffre(champs);
  assert.equal(obtenir('Etat.echecCache'), false);
  assert.equal(redessins, 2);
});

test('the wipe answers the host\'s outcome; single deletions pass its failure on', async () => {
  const h = hote({ 'coffre.bin': coffre(), 'session.bin': '{}', 'reglages.bin': '{"demarrageAuto":true}' });
  const { obtenir } = page(h);
  const Stockage = obtenir('Stockage');
  await Stockage.effacerSession();
  assert.equal(h.disque.has('session.bin'), false);
  await Stockage.effacerCoffre();
  assert.equal(h.disque.has('coffre.bin'), false);
  assert.equal(await Stockage.toutEffacer(), true);
  assert.equal(h.disque.size, 0);
  // After sign-out and a restart every setting is back at its default, start with Windows off.
  const apres = page(h).obtenir;
  const reglages = apres('normaliserReglages')(await apres('Stockage').lireReglages());
  assert.equal(reglages.demarrageAuto, false);

  const occupe = 'suppression impossible : Périphérique ou ressource occupé (os error 16)';
  const bloque = page(hote({}, { local_tout_effacer: occupe, local_supprimer: occupe })).obtenir('Stockage');
  assert.equal(await bloque.toutEffacer(), false);
  await assert.rejects(bloque.effacerSession(), (e) => e === occupe);
  await assert.rejects(bloque.effacerCoffre(), (e) => e === occupe);
});

test('outside the client the records live in the bridge\'s memory', async () => {
  const { obtenir } = charger(MODULES);
  const Stockage = obtenir('Stockage');
  assert.equal(await Stockage.ecrireReglages({ theme: 'clair' }), true);
  assert.deepEqual(versHote(await Stockage.lireReglages()), { theme: 'clair' });
  assert.equal(await Stockage.toutEffacer(), true);
  assert.equal(await Stockage.lireReglages(), null);
});
