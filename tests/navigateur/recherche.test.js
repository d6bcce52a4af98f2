'use strict';
// A keystroke in the search box, as the user types it: the list's rows are drawn again inside
// the list element already there, with the title, the count, the window and the sidebar's
// counters as a whole redraw would give them, and the list's listeners still answer.
const test = require('node:test');
const assert = require('node:assert/strict');
const { monter, item, lignes, etatCoffre, listeFaite } = require('./coffre-outils.js');

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

// Types into the search box and waits for the shell's pause to have let the redraw through,
// and for the window's rows to be all made.
async function taper(page, texte) {
  await page.fill('#recherche', texte);
  await page.waitForFunction((t) => Etat.perimetre.split('\u0001')[2] === t.trim().toLowerCase(), texte);
  await listeFaite(page);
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

// Rows are kept across keystrokes wherever what they show has not changed: each row element
// carries a mark, and a mark that survives is a row that was not made again.
test('a keystroke keeps the rows whose item and look are unchanged and makes only the others', async () => {
  const t0 = Date.now() - 500 * 1000;
  const entrees = Array.from({ length: 200 }, (_, i) => item({ name: `Compte ${i}`, created: t0 + i * 1000 }));
  const c = await m.compte(entrees);
  const { page } = await m.ouvrirCoffre(c);
  const marquer = () => page.evaluate(() => {
    document.querySelectorAll('#liste .entree').forEach((r) => { r.__vu = r.querySelector('.entree-nom').textContent; });
  });
  // The rows in order: [name, kept, active, aria-selected].
  const rangs = () => page.$$eval('#liste .entree', (l) => l.map((r) => [r.querySelector('.entree-nom').textContent,
    r.__vu === r.querySelector('.entree-nom').textContent, r.classList.contains('active'), r.getAttribute('aria-selected')]));

  await marquer();
  await taper(page, 'compte');
  let r = await rangs();
  assert.equal(r.length, 120);
  assert.deepEqual(r.slice(0, 2).map((x) => x[0]), ['Compte 199', 'Compte 198']);
  assert.ok(r.every((x) => x[1]), 'the same 120 rows, none made again');

  await page.click('#liste .entree:nth-child(2)');
  await taper(page, 'compt');
  r = await rangs();
  assert.deepEqual(r.filter((x) => x[2]).map((x) => [x[0], x[3]]), [['Compte 198', 'true']]);
  assert.equal(r.filter((x) => x[3] === 'true').length, 1);
  assert.equal(r.filter((x) => !x[1]).length, 1, 'only the row whose look changed is made again');

  await marquer();
  await taper(page, 'compte 1');
  r = await rangs();
  // "Compte 199" to "Compte 100" were shown already and stay; "Compte 19" to "Compte 1" are new.
  assert.deepEqual(r.map((x) => x[0]), [...Array.from({ length: 100 }, (_, i) => `Compte ${199 - i}`),
    ...Array.from({ length: 10 }, (_, i) => `Compte ${19 - i}`), 'Compte 1']);
  assert.deepEqual(r.map((x) => x[1]), Array.from({ length: 111 }, (_, i) => i < 100));
  assert.deepEqual(r.filter((x) => x[2]).map((x) => x[0]), ['Compte 198']);

  await taper(page, 'compte');
  r = await rangs();
  assert.deepEqual(r.slice(0, 2).map((x) => x[0]), ['Compte 199', 'Compte 198']);
  assert.equal(r.length, 120);
  assert.equal(await page.textContent('#liste-plus'), '80 de plus…');
  // The rows still answer: a click selects, the window grows when scrolled to its end.
  await page.click('#liste .entree:nth-child(3)');
  assert.equal(await page.evaluate(() => Etat.selection), entrees[197].id);
  await page.evaluate(() => { const l = document.getElementById('liste'); l.scrollTop = l.scrollHeight; });
  await page.waitForFunction(() => document.querySelectorAll('#liste .entree').length === 200 && !document.getElementById('liste-plus'));
  assert.deepEqual((await lignes(page)).slice(118, 122), ['Compte 81', 'Compte 80', 'Compte 79', 'Compte 78']);
});

// A window of new rows comes a share per task; whatever reads the rows meanwhile finds them all,
// and a newer redraw drops the rest of an older one.
test('the rows of a keystroke come in shares, and nothing sees the list half made', async () => {
  const t0 = Date.now() - 800 * 1000;
  const entrees = Array.from({ length: 300 }, (_, i) => item({ name: `${i < 150 ? 'Alpha' : 'Bravo'} ${i}`, created: t0 + i * 1000 }));
  const c = await m.compte(entrees);
  const { page } = await m.ouvrirCoffre(c);
  const noms = (a, b) => Array.from({ length: a - b + 1 }, (_, i) => `${a - i < 150 ? 'Alpha' : 'Bravo'} ${a - i}`);
  // Inside one task: the rows right after each redraw, then after what the test does to them.
  const essayer = (etapes) => page.evaluate((liste) => {
    const rangs = () => [...document.querySelectorAll('#liste .entree .entree-nom')].map((n) => n.textContent);
    return liste.map(([q, geste]) => {
      Etat.recherche = q;
      Coffre.actualiserListe();
      const tout = rangs();
      if (geste === 'touche') document.querySelector('#liste .entree').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
      if (geste === 'clic') document.querySelector('#liste .entree:nth-child(2)').click();
      if (geste === 'defilement') {
        const l = document.getElementById('liste');
        l.scrollTop = l.scrollHeight;
        l.dispatchEvent(new Event('scroll'));
      }
      const focalisee = document.activeElement.closest('.entree');
      // Whether the rows made at once reach the bottom of the pane.
      const l = document.getElementById('liste');
      const derniere = l.querySelectorAll('.entree')[tout.length - 1];
      const remplit = derniere.getBoundingClientRect().bottom >= l.getBoundingClientRect().bottom;
      return { tout, remplit, apres: rangs(), actives: [...document.querySelectorAll('#liste .entree.active .entree-nom')].map((n) => n.textContent),
        focalisee: focalisee ? focalisee.querySelector('.entree-nom').textContent : null };
    });
  }, etapes);

  const [alpha, bravo] = await essayer([['alpha'], ['bravo']]);
  // The first share at once: the rows that fill the pane, not the whole window.
  for (const [rangs, tous] of [[alpha, noms(149, 30)], [bravo, noms(299, 180)]]) {
    assert.ok(rangs.tout.length < 60, `${rangs.tout.length} rows at once`);
    assert.deepEqual(rangs.tout, tous.slice(0, rangs.tout.length));
    assert.ok(rangs.remplit, 'the pane is full');
  }
  await page.waitForFunction(() => document.querySelectorAll('#liste .entree').length === 120);
  assert.deepEqual(await lignes(page), noms(299, 180), 'only the newest redraw made rows');
  assert.equal(await page.textContent('#liste-plus'), '30 de plus…');

  const [touche, clic, defilement] = await essayer([['alpha', 'touche'], ['bravo', 'clic'], ['alpha', 'defilement']]);
  assert.ok(touche.tout.length < 60);
  assert.deepEqual([touche.apres, touche.focalisee], [noms(149, 30), 'Alpha 148']);
  assert.deepEqual([clic.apres, clic.actives], [noms(299, 180), ['Bravo 298']]);
  assert.deepEqual(defilement.apres, noms(149, 0));
  assert.equal(await page.$('#liste-plus'), null);
});
