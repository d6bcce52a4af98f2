'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { charger, versHote, RACINE_UI } = require('../harnais.js');

const page = () => charger(['js/etat.js']);

const DEFAUTS = {
  theme: 'auto',
  verrouillageMinutes: 5,
  verrouillerAuMasquage: true,
  effacerPressePapiersSecondes: 30,
  notifications: { synchronisation: false, securite: true, connexions: true },
  demarrageAuto: false,
  raccourciGlobal: 'CommandOrControl+Shift+L',
  syncMinutes: 5,
  serveur: 'https://serveur.tavisen.example',
  largeurListe: 380,
};

test('the build can find and replace the one default server line', () => {
  const texte = fs.readFileSync(path.join(RACINE_UI, 'js', 'etat.js'), 'utf8');
  const lignes = texte.split('\n').filter((l) => l.includes('SERVEUR_DEFAUT ='));
  assert.deepEqual(lignes, ['const SERVEUR_DEFAUT = "https://serveur.tavisen.example";']);
  assert.equal(page().obtenir('REGLAGES_DEFAUT.serveur'), 'https://serveur.tavisen.example');
});

test('the state starts locked, empty, with a copy of the defaults', () => {
  const { obtenir, executer } = page();
  const etat = versHote(obtenir('Etat'));
  assert.equal(etat.verrouille, true);
  assert.deepEqual(etat.entrees, []);
  assert.equal(etat.vue, 'coffre');
  assert.equal(etat.filtre, 'tous');
  assert.equal(etat.tri, 'recent');
  assert.equal(etat.fenetre, 120);
  assert.equal(etat.synchronisation, 'inactive');
  assert.equal(etat.enLigne, true);
  assert.deepEqual(etat.reglages, DEFAUTS);
  // Changing the settings in force must never change the defaults.
  executer('Etat.reglages.notifications.securite = false; Etat.reglages.theme = "sombre"');
  assert.deepEqual(versHote(obtenir('REGLAGES_DEFAUT')), DEFAUTS);
});

test('normaliserReglages turns any stored value into complete, bounded settings', () => {
  const { obtenir } = page();
  const normaliser = obtenir('normaliserReglages');
  const cas = [
    ['nothing stored', undefined, {}],
    ['null', null, {}],
    ['a text', 'sombre', {}],
    ['a number', 42, {}],
    ['a list', [1, 2], {}],
    ['lock delay above the bound', { verrouillageMinutes: 1000 }, { verrouillageMinutes: 240 }],
    ['negative lock delay', { verrouillageMinutes: -3 }, { verrouillageMinutes: 0 }],
    ['lock delay as text', { verrouillageMinutes: '10' }, { verrouillageMinutes: 5 }],
    ['lock delay not a number', { verrouillageMinutes: NaN }, { verrouillageMinutes: 0 }],
    ['sync of zero', { syncMinutes: 0 }, { syncMinutes: 5 }],
    ['sync above the bound', { syncMinutes: 90 }, { syncMinutes: 60 }],
    ['sync below the bound', { syncMinutes: 0.5 }, { syncMinutes: 1 }],
    ['list width below the bound', { largeurListe: 100 }, { largeurListe: 280 }],
    ['list width of zero', { largeurListe: 0 }, { largeurListe: 380 }],
    ['list width above the bound', { largeurListe: 9000 }, { largeurListe: 620 }],
    ['fractional clearing delay', { effacerPressePapiersSecondes: 2.5 }, { effacerPressePapiersSecondes: 2.5 }],
    ['clearing delay above the bound', { effacerPressePapiersSecondes: 301 }, { effacerPressePapiersSecondes: 300 }],
    ['unknown theme', { theme: 'violet' }, { theme: 'auto' }],
    ['dark theme', { theme: 'sombre' }, { theme: 'sombre' }],
    ['boolean of another type', { verrouillerAuMasquage: 'false' }, {}],
    ['switched-off boolean', { verrouillerAuMasquage: false, demarrageAuto: true }, { verrouillerAuMasquage: false, demarrageAuto: true }],
    ['another server', { serveur: 'https://ailleurs.example' }, { serveur: 'https://ailleurs.example' }],
    ['empty shortcut', { raccourciGlobal: '' }, { raccourciGlobal: '' }],
    ['a key the defaults lack', { inconnu: 1, theme: 'clair' }, { theme: 'clair' }],
    ['notifications laid over one by one', { notifications: { securite: false } },
      { notifications: { synchronisation: false, securite: false, connexions: true } }],
    ['notifications of null', { notifications: null }, {}],
    ['notifications as a list', { notifications: [true] }, {}],
    ['other notification members copied too', { notifications: { autre: 'x', connexions: 0 } },
      { notifications: { synchronisation: false, securite: true, connexions: 0, autre: 'x' } }],
  ];
  for (const [nom, stocke, attendu] of cas) {
    assert.deepEqual(versHote(normaliser(stocke)), { ...DEFAUTS, ...attendu }, nom);
  }
});

test('normaliserReglages gives a new record each time and reads back what it wrote', () => {
  const { obtenir } = page();
  const normaliser = obtenir('normaliserReglages');
  const a = normaliser(null);
  a.notifications.securite = false;
  assert.equal(normaliser(null).notifications.securite, true);
  const stocke = JSON.parse(JSON.stringify(normaliser({ theme: 'sombre', syncMinutes: 12 })));
  assert.deepEqual(versHote(normaliser(stocke)), { ...DEFAUTS, theme: 'sombre', syncMinutes: 12 });
  // A member named like the prototype must not turn the notifications into something else.
  const { executer } = page();
  assert.equal(executer(`Object.getPrototypeOf(normaliserReglages(
    JSON.parse('{"notifications":{"__proto__":{"securite":false}}}')).notifications) === Object.prototype`), true);
});

test('entreeParId follows each replacement of the list and takes the later of two ids', () => {
  const { obtenir, executer } = page();
  const entreeParId = obtenir('entreeParId');
  executer('Etat.entrees = [{ id: "1" }, { id: "2", name: "a" }]');
  assert.equal(entreeParId('2').name, 'a');
  assert.equal(entreeParId(2), undefined);
  assert.equal(entreeParId('3'), undefined);
  executer('Etat.entrees = [...Etat.entrees, { id: "3" }, { id: "2", name: "b" }]');
  assert.equal(entreeParId('3').id, '3');
  assert.equal(entreeParId('2').name, 'b');
  executer('Etat.entrees = []');
  assert.equal(entreeParId('1'), undefined);
});

test('dossiers and dossierParId read the account settings as they are', () => {
  const { obtenir, executer } = page();
  const dossiers = obtenir('dossiers');
  const dossierParId = obtenir('dossierParId');
  assert.deepEqual(versHote(dossiers()), []);
  executer('Etat.parametres = { categories: "pas une liste" }');
  assert.deepEqual(versHote(dossiers()), []);
  executer('Etat.parametres = { categories: [{ id: "7", name: "Texte" }, { id: 8, name: "Nombre" }] }');
  assert.equal(dossiers(), obtenir('Etat.parametres.categories'));
  assert.equal(dossierParId(7), null);
  assert.equal(dossierParId('7').name, 'Texte');
  assert.equal(dossierParId(8).name, 'Nombre');
});

test('sousDossiers walks depth first, compares ids loosely and ends on cycles', () => {
  const { obtenir, executer } = page();
  const sousDossiers = obtenir('sousDossiers');
  executer(`Etat.parametres = { categories: [
    { id: 'a', name: 'A', parentId: 'b' },
    { id: 'b', name: 'B', parentId: 'a' },
    { id: 1, name: 'Un' },
    { id: '2', name: 'Deux', parentId: '1' },
    { id: 3, name: 'Trois', parentId: 2 },
    { id: 4, name: 'Quatre', parentId: 1 },
    { id: 5, name: 'Cinq', parentId: null },
    { id: 's', name: 'Soi', parentId: 's' },
  ] }`);
  const cas = [
    ['two folders pointing to each other', 'a', ['a', 'b']],
    ['the other one of the pair', 'b', ['b', 'a']],
    ['numbers and digit texts mixed, children before the next sibling', 1, [1, '2', 3, 4]],
    ['digit text for a numeric id', '1', ['1', '2', 3, 4]],
    ['a leaf', 5, [5]],
    ['a folder that is its own parent', 's', ['s']],
    ['an id that matches nothing', 'zzz', ['zzz']],
  ];
  for (const [nom, id, attendu] of cas) assert.deepEqual(versHote(sousDossiers(id)), attendu, nom);
  executer('Etat.parametres = null');
  assert.deepEqual(versHote(sousDossiers('a')), ['a']);
});
