'use strict';
// A keystroke in the search box, as the user types it: the list's rows are drawn again inside
// the list element already there, with the title, the count, the window and the sidebar's
// counters as a whole redraw would give them, and the list's listeners still answer.
const test = require('node:test');
const assert = require('node:assert/strict');
const { monter, item, lignes, etatCoffre } = require('./coffre-outils.js');

let m;
test.before(async () => { m = await monter(); });
test.after(async () => { await m.fermer(); });

// Types into the search box and waits for the shell's pause to have let the redraw through.
async function taper(page, texte) {
  await page.fill('#recherche', texte);
  await page.waitForFunction((t) => Etat.perimetre.split('\u0001')[2] === t.trim().toLowerCase(), texte);
}

test('a keystroke updates the rows in place; the empty state and back redraw the view', async () => {
  const t0 = Date.now() - 500 * 1000;
  const entrees = [
    ...Array.from({ length: 200 }, (_, i) => item({ name: `Compte ${i}`, created: t0 + i * 1000, favourite: i % 50 === 0 })),
    item({ name: 'Seul', created: t0 + 300 * 1000 }),
  ];
  const c = await m.compte(entrees);
  const { page } = await m.ouvrirCoffre(c);
  const compteurs = () => page.$$eval('#lateral [data-filtre] .lat-compte-badge', (l) => l.map((x) => x.textContent));
  const avant = await compteurs();
  await page.click('#liste .entree');
  const choisi = await page.evaluate(() => Etat.selection);
  await page.evaluate(() => {
    const l = document.getElementById('liste');
    l.__vu = true;
    document.getElementById('volet-detail').__vu = true;
    l.scrollTop = l.scrollHeight;
  });
  await page.waitForFunction(() => document.querySelectorAll('#liste .entree').length === 201);

  await taper(page, 'compte 1');
  const apres = await page.evaluate(() => ({
    memeListe: document.getElementById('liste').__vu === true,
    memeDetail: document.getElementById('volet-detail').__vu === true,
    haut: document.getElementById('liste').scrollTop,
  }));
  assert.deepEqual(apres, { memeListe: true, memeDetail: true, haut: 0 });
  // "Compte 1", "Compte 10" to "Compte 19", "Compte 100" to "Compte 199": 111 items.
  assert.deepEqual(await etatCoffre(page), { rangees: 111, plus: null, titre: 'Tous les éléments', compteur: 111, selection: choisi });
  assert.equal((await lignes(page))[0], 'Compte 199');
  assert.deepEqual(await compteurs(), avant, 'the counters follow the items, not the search');
  await page.click('#liste .entree:nth-child(3)');
  assert.equal(await page.evaluate(() => Etat.selection), await page.getAttribute('#liste .entree:nth-child(3)', 'data-id'));

  await taper(page, 'introuvable');
  assert.equal(await page.textContent('.liste-vide p'), 'Aucun résultat');
  await taper(page, 'seul');
  assert.deepEqual(await lignes(page), ['Seul']);
  await page.click('#liste .entree');
  assert.equal(await page.textContent('#volet-detail h2'), 'Seul');
  await taper(page, '');
  assert.deepEqual(await etatCoffre(page).then((e) => [e.rangees, e.plus, e.compteur]), [120, '81 de plus…', 201]);
});
