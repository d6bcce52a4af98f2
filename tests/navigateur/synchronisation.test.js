'use strict';
// Synchronisation seen from the views, in Chromium through the real sign-in: what comes from
// another device shows at once, except under an open dialog, which it waits for; a change saved
// just before a lock survives it, and a sign-out leaves none of it behind.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Pair } = require('../serveur/pair.js');
const { monter, item, lignes, calme, connecter } = require('./coffre-outils.js');
const { fichiers } = require('./auth-outils.js');

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

const choisir = (page, nom) => page.evaluate((n) => {
  const r = [...document.querySelectorAll('#liste .entree')].find((x) => x.querySelector('.entree-nom').textContent === n);
  r.click();
  return r.getAttribute('data-id');
}, nom);
const titre = (page) => page.$eval('#volet-detail h2', (h) => h.textContent);

test('a rename on another device shows in the list and the pane, after any open dialog closes', async () => {
  const c = await m.compte([item({ name: 'Banque' }), item({ name: 'Mail' })]);
  const { page } = await m.ouvrirCoffre(c);
  const autre = await new Pair(m.serveur.adresse).connecter(c.username, c.motDePasse);
  const id = await choisir(page, 'Banque');
  autre.modifier(id, { name: 'Banque renommée' });
  await autre.synchroniser();
  await page.evaluate(() => Sync.reprendre());
  assert.deepEqual((await lignes(page)).sort(), ['Banque renommée', 'Mail']);
  assert.equal(await titre(page), 'Banque renommée');

  // The editor open on the other item: the list waits until it closes.
  await choisir(page, 'Mail');
  await page.click('#volet-detail [data-action="modifier"]');
  await page.fill('#ed-nom', 'Mail en cours');
  autre.modifier(id, { name: 'Banque encore' });
  await autre.synchroniser();
  await page.evaluate(() => Sync.reprendre());
  assert.equal(await page.evaluate(() => Etat.entrees.find((x) => x.name === 'Banque encore') !== undefined), true);
  assert.deepEqual((await lignes(page)).sort(), ['Banque renommée', 'Mail']);
  assert.equal(await page.inputValue('#ed-nom'), 'Mail en cours');
  await page.click('#ed-annuler');
  await page.waitForFunction(() => [...document.querySelectorAll('#liste .entree-nom')].some((n) => n.textContent === 'Banque encore'));
  assert.equal(await titre(page), 'Mail');
});

test('a change saved just before a lock is there at the next unlock and reaches the server; a sign-out wipes it', async () => {
  const c = await m.compte([item({ name: 'Un' })]);
  const { page } = await m.ouvrirCoffre(c);
  await choisir(page, 'Un');
  // The save and the lock in one go: the save's task finds the vault already locked.
  await page.evaluate(() => {
    document.querySelector('#volet-detail [data-action="favori"]').click();
    Auth.verrouiller();
  });
  await connecter(page, c.username, c.motDePasse);
  await page.waitForSelector('.volet-liste');
  assert.equal(await page.evaluate(() => Etat.entrees[0].favourite), true);
  await calme(page);
  assert.equal([...(await c.serveur()).values()][0].favourite, true);

  await choisir(page, 'Un');
  await page.evaluate(async () => {
    document.querySelector('#volet-detail [data-action="favori"]').click();
    await Auth.deconnecter();
  });
  // Whatever was on its way to the cache stayed behind the wipe.
  assert.deepEqual(Object.keys(await fichiers(page)), []);
});
