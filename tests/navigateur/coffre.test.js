'use strict';
// The vault list in Chromium, signed in against the test server: filters, folders, search,
// sorts, the windowed rendering, the row marks, keyboard and pointer on rows, and the splitter.
const test = require('node:test');
const assert = require('node:assert/strict');
const { monter, item, lignes, etatCoffre, propres } = require('./coffre-outils.js');

const JOUR = 86400000;
const FORT = 'T7#qLp!2vR9wXy4$Zk8m';
const DOSSIERS = {
  categories: [
    { id: 'perso', name: 'Personnel', parentId: null },
    { id: 'sous', name: 'Sous-dossier', parentId: 'perso' },
    { id: 'feuille', name: 'Feuille', parentId: 'sous' },
    { id: 'travail', name: 'Travail', parentId: null },
  ],
};

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

const redessiner = (page, etat) => page.evaluate((e) => { Object.assign(Etat, e); App.rafraichirVue(); }, etat);

// Eight items, oldest first in the vault's order, covering every filter.
function fixture() {
  const t0 = Date.now() - 40 * JOUR;
  const a = (n, champs) => item({ created: t0 + n * JOUR, updated: t0 + n * JOUR, ...champs });
  return [
    a(1, { name: 'Alpha', favourite: true, fields: { username: 'alice', password: FORT }, categoryId: 'perso' }),
    a(2, { name: 'bravo', fields: { username: 'bob', password: 'abc' }, categoryId: 'sous' }),
    a(3, { type: 'wifi', name: 'Élan', fields: { ssid: 'Maison', password: `${FORT}x` }, categoryId: 'feuille' }),
    a(4, { type: 'card', name: 'Carte', favourite: true, trashed: true, trashedAt: t0, fields: { number: '4970101234567890' }, categoryId: 'perso' }),
    a(5, { type: 'secureNote', name: 'Note 10', notes: 'un mot secret recherché', fields: { body: 'corps' } }),
    a(6, { type: 'secureNote', name: 'Note 9', fields: { body: 'autre' }, categoryId: 'travail' }),
    a(7, { name: 'Écho', trashed: true, fields: { password: 'abc' } }),
    a(8, { name: 'Périmé', expiresAt: t0, fields: { username: 'p', password: 'xyz' } }),
  ];
}

test('each filter keeps its items in its order; the trash ignores folder and search', async () => {
  const c = await m.compte(fixture(), { parametres: DOSSIERS });
  const { page, erreurs } = await m.ouvrirCoffre(c);
  assert.deepEqual(await lignes(page), ['Périmé', 'Note 9', 'Note 10', 'Élan', 'bravo', 'Alpha']);
  assert.deepEqual(await etatCoffre(page), { rangees: 6, plus: null, titre: 'Tous les éléments', compteur: 6, selection: null });

  await page.click('[data-filtre="favoris"]');
  assert.deepEqual(await lignes(page), ['Alpha'], 'a trashed favourite does not show');
  assert.equal((await etatCoffre(page)).titre, 'Favoris');

  await page.click('[data-filtre="faibles"]');
  assert.deepEqual(await lignes(page), ['Périmé', 'bravo']);
  assert.deepEqual(await page.$$eval('#lateral [data-filtre] .lat-compte-badge', (l) => l.map((b) => b.textContent)),
    ['6', '1', '6', '2', '2'], 'the sidebar counts from the same audit');

  // Recents ignore the sort select, which still shows the user's choice.
  await redessiner(page, { filtre: 'recents', tri: 'nom' });
  assert.deepEqual(await lignes(page), ['Périmé', 'Note 9', 'Note 10', 'Élan', 'bravo', 'Alpha']);
  assert.equal(await page.$eval('#tri', (s) => s.value), 'nom');

  await redessiner(page, { filtre: 'corbeille', tri: 'recent', dossier: 'travail', recherche: 'introuvable' });
  assert.deepEqual(await lignes(page), ['Écho', 'Carte']);
  assert.equal((await etatCoffre(page)).titre, 'Travail', 'the folder still names the title');

  // A key outside the table behaves as "tous".
  await redessiner(page, { filtre: 'inconnu', dossier: null, recherche: '' });
  assert.equal((await etatCoffre(page)).titre, 'Tous les éléments');
  assert.equal((await lignes(page)).length, 6);
  assert.deepEqual(propres(erreurs), []);
});

test('the row marks, names and subtitles, each empty state and the escaped search text', async () => {
  const c = await m.compte([
    ...fixture(),
    item({ type: 'passport', name: '', fields: { expiry: '2001-01-01' } }),
  ], { parametres: DOSSIERS });
  const { page } = await m.ouvrirCoffre(c);
  const rangee = (nom) => page.evaluate((n) => {
    const r = [...document.querySelectorAll('#liste .entree')].find((x) => x.querySelector('.entree-nom').textContent === n);
    return {
      sous: r.querySelector('.entree-sous').textContent,
      marques: [...r.querySelectorAll('.entree-marques .marque')].map((x) => [x.className, x.textContent]),
      conteneur: r.querySelectorAll('.entree-marques').length,
      etoile: r.querySelectorAll('.entree-nom .etoile svg').length,
      c: r.style.getPropertyValue('--c'),
      role: [r.getAttribute('role'), r.getAttribute('aria-selected'), r.tabIndex],
    };
  }, nom);
  const perime = await rangee('Périmé');
  assert.deepEqual(perime.marques, [['marque danger', 'Expiré'], ['marque alerte', 'À renforcer']]);
  assert.deepEqual(perime.role, ['option', 'false', 0]);
  assert.equal((await rangee('Alpha')).etoile, 1);
  assert.equal((await rangee('Alpha')).conteneur, 0, 'no mark, no container');
  assert.match((await rangee('Alpha')).c, /^hsl\(/);
  const sansNom = await rangee('Sans nom');
  assert.equal(sansNom.sous, 'Passeport', 'the type label stands in for an empty subtitle');
  assert.deepEqual(sansNom.marques, [['marque danger', 'Expiré']], 'no audit password, no "À renforcer"');
  assert.equal((await rangee('Note 9')).sous, 'autre');

  await redessiner(page, { recherche: '   ' });
  assert.equal((await lignes(page)).length, 7, 'spaces filter nothing');
  await redessiner(page, { filtre: 'favoris', recherche: '  ', dossier: 'travail' });
  assert.deepEqual(await page.$eval('.liste-vide', (v) => [v.querySelector('p').textContent, v.querySelector('.vide-sous').textContent]),
    ['Aucun résultat', 'Rien ne correspond à «    »']);
  await redessiner(page, { filtre: 'tous', dossier: null, recherche: '<img src=x onerror="window.__xss=1">' });
  assert.equal(await page.$eval('.vide-sous', (v) => v.textContent), 'Rien ne correspond à « <img src=x onerror="window.__xss=1"> »');
  assert.equal(await page.$$eval('#contenu img', (l) => l.length), 0);
  for (const [filtre, vide] of [['favoris', 'Aucun favori.'], ['recents', 'Aucun élément récent.'], ['faibles', 'Aucun mot de passe à renforcer.'], ['corbeille', 'La corbeille est vide.'], ['tous', 'Votre coffre est vide.']]) {
    await page.evaluate((f) => { Etat.entrees = []; Etat.filtre = f; Etat.recherche = ''; App.rafraichirVue(); }, filtre);
    assert.deepEqual(await page.$eval('.liste-vide', (v) => [v.querySelector('p').textContent, v.querySelectorAll('.vide-glyphe svg').length]), [vide, 1]);
    assert.equal((await etatCoffre(page)).compteur, 0);
    assert.equal(await page.$$eval('#liste', (l) => l.length), 0);
  }
  assert.equal(await page.evaluate(() => window.__xss), undefined);
});

test('a folder lists its sub-folders at every depth; a missing folder keeps only its own items', async () => {
  const c = await m.compte(fixture(), { parametres: DOSSIERS });
  const { page } = await m.ouvrirCoffre(c);
  await page.click('[data-dossier="perso"]');
  assert.deepEqual(await lignes(page), ['Élan', 'bravo', 'Alpha']);
  assert.equal((await etatCoffre(page)).titre, 'Personnel');
  await redessiner(page, { dossier: 'sous' });
  assert.deepEqual(await lignes(page), ['Élan', 'bravo']);
  await redessiner(page, { recherche: 'MAISON' });
  assert.deepEqual(await lignes(page), ['Élan'], 'search and folder combine');
  await page.evaluate(() => {
    Etat.parametres = { categories: Etat.parametres.categories.filter((d) => d.id !== 'sous') };
    Etat.recherche = '';
    App.rafraichirVue();
  });
  assert.deepEqual(await lignes(page), ['Élan', 'bravo'], 'a folder still recorded below the missing one counts');
  assert.equal((await etatCoffre(page)).titre, 'Tous les éléments');
});

test('the search waits for the shell\'s pause, reads no secret and matches notes and fields', async () => {
  const c = await m.compte(fixture(), { parametres: DOSSIERS });
  const { page } = await m.ouvrirCoffre(c);
  const immediat = await page.evaluate(() => {
    const champ = document.getElementById('recherche');
    champ.value = 'SECRET';
    champ.dispatchEvent(new Event('input', { bubbles: true }));
    return document.querySelectorAll('#liste .entree').length;
  });
  assert.equal(immediat, 6, 'nothing redraws on the keystroke itself');
  await page.waitForFunction(() => document.querySelectorAll('#liste .entree').length === 1);
  assert.deepEqual(await lignes(page), ['Note 10']);
  assert.equal(await page.evaluate(() => Etat.recherche), 'SECRET');
  await page.fill('#recherche', 'abc');
  await page.waitForSelector('.liste-vide');
  assert.equal(await page.$eval('.vide-sous', (v) => v.textContent), 'Rien ne correspond à « abc »', 'passwords are not searched');
  await page.fill('#recherche', 'connexion');
  await page.waitForFunction(() => document.querySelectorAll('#liste .entree').length === 3);
  assert.deepEqual(await lignes(page), ['Périmé', 'bravo', 'Alpha'], 'the type label is searched');
});

test('each sort: French collation, dates ascending or descending, ties in vault order', async () => {
  const t = Date.now() - 10 * JOUR;
  const noms = ['b', 'item10', 'É', 'a', 'e', 'Z', 'item9', 'A', 'é', 'E'];
  // Pairs of equal dates, so that stability shows.
  const entrees = noms.map((name, i) => item({ name, created: t + Math.floor(i / 2) * 1000, updated: t + Math.floor(i / 2) * 1000 }));
  entrees[3] = { ...entrees[3], updated: undefined };
  const c = await m.compte(entrees);
  const { page } = await m.ouvrirCoffre(c);
  await page.selectOption('#tri', 'nom');
  const collateur = new Intl.Collator('fr');
  const attendu = noms.map((n, i) => [n, i]).sort((x, y) => collateur.compare(x[0], y[0]) || x[1] - y[1]).map(([n]) => n);
  assert.deepEqual(await lignes(page), attendu);
  assert.deepEqual(attendu.slice(-3), ['item10', 'item9', 'Z'], 'digits compare one by one');
  assert.equal(await page.evaluate(() => Etat.tri), 'nom');
  await page.selectOption('#tri', 'ancien');
  assert.deepEqual(await lignes(page), noms);
  await page.selectOption('#tri', 'recent');
  assert.deepEqual(await lignes(page), [8, 9, 6, 7, 4, 5, 2, 3, 0, 1].map((i) => noms[i]));
});

test('the list grows by windows of 120 and keeps its window across changes of the items', async () => {
  const t = Date.now() - 300 * 1000;
  // All in one folder, all matching "n": a scope that differs only by its folder or its search
  // still lists more rows than one window.
  const entrees = Array.from({ length: 250 }, (_, i) => item({ name: `n${String(249 - i).padStart(3, '0')}`, created: t + i * 1000, fields: { password: FORT }, categoryId: 'a' }));
  const c = await m.compte(entrees);
  const { page } = await m.ouvrirCoffre(c);
  assert.deepEqual(await etatCoffre(page), { rangees: 120, plus: '130 de plus…', titre: 'Tous les éléments', compteur: 250, selection: null });
  const defiler = () => page.evaluate(() => { const l = document.getElementById('liste'); l.scrollTop = l.scrollHeight; });
  await defiler();
  await page.waitForFunction(() => document.querySelectorAll('#liste .entree').length === 240);
  assert.equal((await etatCoffre(page)).plus, '10 de plus…');
  const rangees = await page.$$eval('#liste .entree', (l) => l.map((r) => r.getAttribute('data-id')));
  assert.equal(new Set(rangees).size, 240, 'no row twice');

  // Selecting deep down leaves the scroll, the rows and the focus where they were.
  const avant = await page.evaluate(() => {
    const l = document.getElementById('liste');
    const r = l.querySelectorAll('.entree')[200];
    // Marks on the nodes themselves: a redraw of the rows would lose them.
    for (const x of l.querySelectorAll('.entree')) x.__vu = true;
    r.focus();
    return { haut: l.scrollTop, id: r.getAttribute('data-id') };
  });
  await page.evaluate(() => document.querySelectorAll('#liste .entree')[200].click());
  const apres = await page.evaluate(() => ({
    haut: document.getElementById('liste').scrollTop,
    rangees: document.querySelectorAll('#liste .entree').length,
    focus: document.activeElement.getAttribute('data-id'),
    memes: [...document.querySelectorAll('#liste .entree')].every((x) => x.__vu === true),
    actives: [...document.querySelectorAll('#liste .entree.active')].map((r) => r.getAttribute('data-id')),
  }));
  assert.deepEqual(apres, { haut: avant.haut, rangees: 240, focus: avant.id, memes: true, actives: [avant.id] });
  assert.equal(await page.evaluate(() => Etat.selection), avant.id);

  // A change of the items redraws with as many rows; a new scope starts again at 120.
  await page.click('#volet-detail [data-action="favori"]');
  assert.equal((await etatCoffre(page)).rangees, 240);
  assert.equal((await lignes(page))[0].endsWith(await page.evaluate(() => entreeParId(Etat.selection).name)), true, 'the toggled item is now the most recent');
  await defiler();
  await page.waitForFunction(() => !document.getElementById('liste-plus'));
  assert.equal((await etatCoffre(page)).rangees, 250);
  await page.selectOption('#tri', 'nom');
  assert.deepEqual(await etatCoffre(page).then((e) => [e.rangees, e.plus]), [120, '130 de plus…']);
  // Each part of the scope alone starts the window again; a search that differs only by case and
  // spaces around it is the same scope and keeps it.
  for (const [etat, attendu] of [
    [{ filtre: 'recents' }, [120, '130 de plus…']],
    [{ recherche: 'n' }, [120, '130 de plus…']],
    [{ recherche: ' N ' }, [240, '10 de plus…']],
    [{ dossier: 'a' }, [120, '130 de plus…']],
  ]) {
    if ((await etatCoffre(page)).rangees === 120) {
      await defiler();
      await page.waitForFunction(() => document.querySelectorAll('#liste .entree').length === 240);
    }
    await redessiner(page, etat);
    assert.deepEqual(await etatCoffre(page).then((e) => [e.rangees, e.plus]), attendu, JSON.stringify(etat));
  }
});

test('121 items give one more row; rows that do not fill the pane bring the next window once', async () => {
  const entrees = Array.from({ length: 121 }, (_, i) => item({ name: `r${i}` }));
  const c = await m.compte(entrees);
  const { page } = await m.ouvrirCoffre(c);
  assert.deepEqual(await etatCoffre(page).then((e) => [e.rangees, e.plus]), [120, '1 de plus…']);
  await page.evaluate(() => { const l = document.getElementById('liste'); l.scrollTop = l.scrollHeight; });
  await page.waitForFunction(() => !document.getElementById('liste-plus'));
  assert.equal((await etatCoffre(page)).rangees, 121);

  const c2 = await m.compte(Array.from({ length: 300 }, (_, i) => item({ name: `h${i}` })));
  const grand = await m.ouvrirCoffre(c2, { hauteur: 9000 });
  // 120 rows do not fill a pane 9,000 px high: one extension, and no second one.
  assert.deepEqual(await etatCoffre(grand.page).then((e) => [e.rangees, e.plus]), [240, '60 de plus…']);
});

test('rows answer the keyboard and the context menu from one set of listeners', async () => {
  const c = await m.compte(fixture(), { parametres: DOSSIERS });
  const { page } = await m.ouvrirCoffre(c);
  await page.focus('#liste .entree');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  const focus = () => page.evaluate(() => document.activeElement.querySelector('.entree-nom').textContent);
  assert.equal(await focus(), 'Note 10');
  assert.equal(await page.evaluate(() => Etat.selection), null, 'moving the focus selects nothing');
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#volet-detail h2', (h) => h.textContent), 'Note 10');
  for (let i = 0; i < 6; i += 1) await page.keyboard.press('ArrowDown');
  assert.equal(await focus(), 'Alpha', 'the focus stops at the last row');
  await page.keyboard.press(' ');
  assert.equal(await page.$eval('#volet-detail h2', (h) => h.textContent), 'Alpha');
  assert.deepEqual(await page.$$eval('#liste .entree.active', (l) => l.map((r) => r.getAttribute('aria-selected'))), ['true']);

  await page.click('#liste .entree >> nth=1', { button: 'right' });
  assert.equal(await page.$eval('#volet-detail h2', (h) => h.textContent), 'Note 9');
  assert.deepEqual(await page.$$eval('.menu-ctx .menu-item span', (l) => l.map((s) => s.textContent)),
    ['Modifier', 'Dupliquer', 'Ajouter aux favoris', "Copier l'identifiant", 'Copier le mot de passe', 'Mettre à la corbeille']);
  assert.equal(await page.$$eval('.menu-ctx .menu-sep', (l) => l.length), 2);
});

test('the splitter: bounds, keys, double-click and drag, each width sealed and applied again', async () => {
  const c = await m.compte(fixture());
  const { page } = await m.ouvrirCoffre(c);
  const largeur = () => page.$eval('.volet-liste', (v) => v.offsetWidth);
  const scellee = () => page.evaluate(() => JSON.parse(globalThis.__pontFactice.fichiers['reglages.bin'] || '{}').largeurListe);
  assert.equal(await largeur(), 380);
  await page.evaluate(() => { Etat.reglages.largeurListe = 620; App.rafraichirVue(); });
  assert.equal(await largeur(), 620, 'each render applies the stored width');
  await page.focus('#poignee');
  await page.keyboard.press('ArrowRight');
  assert.equal(await largeur(), 620);
  await page.keyboard.press('Enter');
  assert.equal(await largeur(), 620, 'other keys are ignored');
  await page.evaluate(() => { Etat.reglages.largeurListe = 290; App.rafraichirVue(); });
  await page.focus('#poignee');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await largeur(), 280);
  await page.waitForFunction(() => JSON.parse(globalThis.__pontFactice.fichiers['reglages.bin'] || '{}').largeurListe === 280);
  await page.dblclick('#poignee');
  assert.equal(await largeur(), 380);
  await page.waitForFunction(() => JSON.parse(globalThis.__pontFactice.fichiers['reglages.bin'] || '{}').largeurListe === 380);

  const boite = await page.$eval('#poignee', (p) => { const r = p.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + 100 }; });
  await page.mouse.move(boite.x, boite.y);
  await page.mouse.down();
  assert.equal(await page.evaluate(() => document.body.classList.contains('redimensionne')), true);
  await page.mouse.move(boite.x + 50, boite.y);
  assert.equal(await largeur(), 430);
  await page.mouse.move(boite.x + 900, boite.y);
  assert.equal(await largeur(), 620);
  await page.mouse.move(boite.x - 20, boite.y);
  await page.mouse.up();
  assert.equal(await largeur(), 360);
  assert.equal(await page.evaluate(() => document.body.classList.contains('redimensionne')), false);
  await page.waitForFunction(() => JSON.parse(globalThis.__pontFactice.fichiers['reglages.bin'] || '{}').largeurListe === 360);
  assert.equal(await scellee(), 360);
  await page.evaluate(() => App.rafraichirVue());
  assert.equal(await largeur(), 360);
});
