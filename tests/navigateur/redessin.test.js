'use strict';
// A merge from another device redraws the view the user is on, in Chromium through the real
// sign-in: what the user has typed or chosen there, and where the keyboard was, stay as they
// were, in the sharing form, the settings, the generator and the sidebar's search box.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Pair } = require('../serveur/pair.js');
const { monter, item, propres } = require('./coffre-outils.js');
const { attendre } = require('./auth-outils.js');

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

// An account open in the page, and another device of it.
async function ouvrir(entrees) {
  const c = await m.compte(entrees);
  const { page, erreurs } = await m.ouvrirCoffre(c);
  const appareil = await new Pair(m.serveur.adresse).connecter(c.username, c.motDePasse);
  return { c, page, erreurs, appareil };
}

// The other device changes the vault; the page synchronises and redraws the view. The old
// content is marked, so that the redraw is seen to have happened.
async function fusion(page, appareil, changer) {
  changer();
  await appareil.synchroniser();
  await page.evaluate(() => { document.querySelector('#contenu > *').dataset.avant = '1'; });
  await page.evaluate(() => Sync.reprendre());
  await attendre(page, () => !document.querySelector('#contenu [data-avant]'));
}

const focus = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return a ? [a.id || a.getAttribute('data-choix') || a.getAttribute('data-num'), a.selectionStart ?? null, a.selectionEnd ?? null] : null;
});

test('the send form keeps the chosen item, the typed recipient and the caret', async () => {
  const { page, erreurs, appareil } = await ouvrir([item({ name: 'A' }), item({ name: 'B' })]);
  await page.click('#lateral [data-vue="partages"]');
  await page.waitForSelector('#pg-entree');
  await page.selectOption('#pg-entree', { label: 'B' });
  await page.fill('#pg-destinataire', 'bernadette');
  await page.evaluate(() => document.getElementById('pg-destinataire').setSelectionRange(2, 5));
  await fusion(page, appareil, () => appareil.ajouter({ name: 'C' }));
  const forme = () => page.evaluate(() => {
    const choix = document.getElementById('pg-entree');
    return { options: [...choix.options].map((o) => o.textContent), choisi: choix.selectedIndex < 0 ? null : choix.options[choix.selectedIndex].textContent,
      destinataire: document.getElementById('pg-destinataire').value };
  });
  assert.deepEqual(await forme(), { options: ['A', 'B', 'C'], choisi: 'B', destinataire: 'bernadette' });
  assert.deepEqual(await focus(page), ['pg-destinataire', 2, 5]);
  // Typing goes on where it was.
  await page.keyboard.type('XY');
  assert.equal(await page.inputValue('#pg-destinataire'), 'beXYdette');

  // The chosen item deleted on the other device: nothing is chosen, and nothing else is sent.
  const idB = await page.$eval('#pg-entree', (s) => s.value);
  await fusion(page, appareil, () => appareil.supprimer(idB));
  assert.deepEqual(await forme(), { options: ['A', 'C'], choisi: null, destinataire: 'beXYdette' });
  const avant = m.serveur.journal.length;
  await page.click('#pg-envoyer');
  assert.equal(await page.textContent('#pg-resultat'), 'Choisissez un élément et un destinataire.');
  assert.ok(!m.serveur.journal.slice(avant).some((r) => ['get_public_key', 'share_create'].includes(r.action)));
  assert.deepEqual(propres(erreurs), []);
});

test('the settings and the generator keep the control the keyboard is on, and a slider being dragged', async () => {
  const { page, erreurs, appareil } = await ouvrir([item({ name: 'A' })]);
  await page.click('#lateral [data-vue="reglages"]');
  await page.focus('[data-choix="syncMinutes"]');
  await fusion(page, appareil, () => appareil.ajouter({ name: 'B' }));
  assert.deepEqual(await focus(page), ['syncMinutes', null, null]);

  await page.click('#lateral [data-vue="generateur"]');
  await page.waitForSelector('#page-generateur');
  // The thumb moved to 40 and not yet released: the number beside it follows.
  await page.focus('[data-num="longueur"]');
  await page.$eval('[data-num="longueur"]', (r) => {
    r.value = '40';
    r.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await fusion(page, appareil, () => appareil.ajouter({ name: 'C' }));
  assert.deepEqual(await page.evaluate(() => [document.querySelector('[data-num="longueur"]').value,
    document.getElementById('val-longueur').textContent, document.getElementById('gen-valeur').textContent.length,
    document.activeElement.getAttribute('data-num')]), ['40', '40', 40, 'longueur']);
  assert.deepEqual(propres(erreurs), []);
});

test('a redrawn sidebar keeps the search box as it is being typed in', async () => {
  const { page, erreurs } = await ouvrir([item({ name: 'Banque' }), item({ name: 'Bar' })]);
  await page.click('#recherche');
  await page.keyboard.type('ban');
  await page.evaluate(() => document.getElementById('recherche').setSelectionRange(1, 2));
  await page.evaluate(() => {
    globalThis.__ancien = document.getElementById('lateral');
    App.rafraichirBarreLaterale();
  });
  assert.equal(await page.evaluate(() => globalThis.__ancien.isConnected), false);
  assert.deepEqual(await focus(page), ['recherche', 1, 2]);
  await page.keyboard.type('r');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('recherche').value, Etat.recherche]), ['brn', 'brn']);
  assert.deepEqual(propres(erreurs), []);
});
