'use strict';
// A vault written by other clients, or brought in by another user's share, may hold any JSON
// value in any member. Through the real sign-in, one odd value of each kind in each member must
// leave the vault usable: sign-in completes, every item is listed, selected and searched, the
// odd one shows, and nothing throws.
const test = require('node:test');
const assert = require('node:assert/strict');
const { monter, item, lignes, calme, propres, listeFaite } = require('./coffre-outils.js');
const { attendre, connecter, pose, texteErreur } = require('./auth-outils.js');

const UN_MO = 1 << 20;
// As JSON.parse gives them (and as the page decrypts them): "__proto__" and "constructor" are
// ordinary own members there.
const HOSTILES = [
  ['objet', JSON.parse('{"toString": 1}')],
  ['tableau', JSON.parse('[{"toString": 1}, "a"]')],
  ['imbrique', JSON.parse('{"a": {"b": [1, {"toString": {"x": 1}}]}}')],
  ['nul', null],
  ['nombre', 42],
  ['booleen', true],
  ['enorme', 'é'.repeat(UN_MO)],
  ['bidi', 'Facture\u202Efdp.exe'],
  ['proto', JSON.parse('{"__proto__": {"toString": 1}, "x": 1}')],
  ['constructeur', JSON.parse('{"constructor": {"toString": 1}}')],
];

// Where each value goes, as an item built around it (or, for folders, a folder of that name).
const MEMBRES = [
  ['nom', (v) => ({ name: v })],
  ['identifiant', (v) => ({ fields: { username: v, password: 'Q9!vR2#kLm7$wXp4' } })],
  ['mot de passe', (v) => ({ fields: { username: 'u', password: v } })],
  ['adresse', (v) => ({ fields: { url: v } })],
  ['notes', (v) => ({ notes: v })],
  ['étiquettes', (v) => ({ tags: [v, 'autre'] })],
  ['champs', (v) => ({ type: 'card', fields: { number: v, cardholder: v, perso: v } })],
  ['note sécurisée', (v) => ({ type: 'secureNote', fields: { body: v } })],
  ['dates', (v) => ({ created: v, updated: v, expiresAt: v })],
  ['dossier', () => ({})],
];

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

const rangees = (page) => page.$$eval('#liste .entree', (l) => l.map((r) => r.getAttribute('data-id')));
const titreVolet = (page) => page.$eval('#volet-detail', (v) => {
  const h = v.querySelector('h2');
  return h ? h.textContent : v.textContent;
});

// Waits for the shell's pause to have let the search through, and for the rows past the first
// share, which come a task later.
async function chercher(page, texte) {
  await page.fill('#recherche', texte);
  await attendre(page, (t) => Etat.recherche === t && Etat.perimetre.split('\u0001')[2] === t.trim().toLowerCase(), texte);
  await listeFaite(page);
}

for (const [membre, construire] of MEMBRES) {
  test(`one odd value of every kind as ${membre}, beside normal items`, async () => {
    const debut = item({ name: 'Normal Alpha', fields: { username: 'alice', password: 'abc' } });
    // Weak unless the member replaces the fields: each then has its row in the security centre.
    const hostiles = HOSTILES.map(([nom, v], i) => ({ nom, x: { ...item({ name: `Hostile ${nom}`, categoryId: `d${i}`, fields: { password: 'abc' } }), ...construire(v) } }));
    const fin = item({ name: 'Normal Zoulou', fields: { username: 'zoe', password: 'Q9!vR2#kLm7$wXp4' }, notes: 'note ordinaire' });
    const categories = membre === 'dossier'
      ? HOSTILES.map(([, v], i) => ({ id: `d${i}`, name: v, parentId: null }))
      : [{ id: 'd0', name: 'Dossier', parentId: null }];
    const c = await m.compte([debut, ...hostiles.map((h) => h.x), fin], { parametres: { categories } });
    const { page, erreurs } = await m.ouvrirCoffre(c);

    // Every item is listed, whatever it holds.
    const ids = [debut, ...hostiles.map((h) => h.x), fin].map((x) => x.id);
    assert.deepEqual((await rangees(page)).sort(), [...ids].sort());
    const noms = await lignes(page);
    assert.ok(noms.includes('Normal Alpha') && noms.includes('Normal Zoulou'));
    assert.ok(noms.every((n) => n.length <= 201), 'a row carries a cut name');

    // Each is selected: the pane shows the item the selection names.
    for (const x of [debut, fin]) {
      await page.click(`#liste .entree[data-id="${x.id}"]`);
      assert.equal(await page.evaluate(() => Etat.selection), x.id);
      assert.equal(await titreVolet(page), x.name);
    }
    for (const { nom, x } of hostiles) {
      await page.click(`#liste .entree[data-id="${x.id}"]`);
      assert.equal(await page.evaluate(() => Etat.selection), x.id, nom);
      assert.equal(await page.$$eval('#volet-detail .detail-tete', (l) => l.length), 1, `${nom}: the pane is drawn`);
      assert.ok((await titreVolet(page)).length <= 201, `${nom}: the heading carries a cut name`);
      // Its menu and its editor open too, the editor with the focus inside it.
      await page.click('#volet-detail [data-action="menu"]');
      await page.waitForSelector('.menu-ctx');
      await page.keyboard.press('Escape');
      await page.click('#volet-detail [data-action="modifier"]');
      await page.waitForSelector('#form-entree');
      assert.equal(await page.evaluate(() => document.activeElement.closest('.dialogue') !== null), true, nom);
      await page.keyboard.press('Escape');
    }

    // Searched: each normal item by its name and by a field; the hostile ones filter like others.
    const parNom = membre === 'nom' ? ['facture', [hostiles.find((h) => h.nom === 'bidi').x.id]] : ['hostile', hostiles.map((h) => h.x.id)];
    for (const [q, attendu] of [['normal alpha', [debut.id]], ['zoe', [fin.id]], ['note ordinaire', [fin.id]], parNom]) {
      await chercher(page, q);
      assert.deepEqual((await rangees(page)).sort(), [...attendu].sort(), q);
    }
    await chercher(page, '');

    // Each folder of the sidebar opens its items.
    for (const [i] of categories.entries()) {
      await page.click(`#lateral [data-dossier="d${i}"]`);
      assert.deepEqual(await rangees(page), hostiles.filter((h) => h.x.categoryId === `d${i}`).map((h) => h.x.id));
    }
    // And every other view draws over the same vault.
    for (const vue of await page.$$eval('#lateral [data-vue]', (l) => l.map((b) => b.getAttribute('data-vue')))) {
      await page.click(`#lateral [data-vue="${vue}"]`);
      assert.equal(await page.$eval('#contenu', (c) => c.textContent.includes("Cette vue n'a pas pu être affichée.")), false, vue);
      assert.ok(await page.$$eval('#contenu .ba-nom', (l) => l.every((n) => n.textContent.length <= 201)), `${vue}: audit rows carry cut names`);
    }
    assert.deepEqual(propres(erreurs), []);
  });
}

test('odd values show as the user would want them: cut labels, whole fields, JSON of objects, no reordering', async () => {
  const enorme = 'é'.repeat(UN_MO);
  const spoof = item({ name: 'Facture\u202Efdp.exe', fields: { username: enorme, password: 'abc' }, notes: JSON.parse('{"a": [1, 2]}') });
  const objet = item({ name: 'Objet', fields: { username: JSON.parse('{"toString": 1, "n": 2}') } });
  const c = await m.compte([spoof, objet], { parametres: { categories: [{ id: 'd', name: 'Dossier\u202Eabc', parentId: null }] } });
  const { page, erreurs } = await m.ouvrirCoffre(c);
  const rangee = await page.$eval(`#liste .entree[data-id="${spoof.id}"]`, (r) => ({
    nom: r.querySelector('.entree-nom').textContent,
    isole: r.querySelector('.entree-nom bdi') !== null && r.querySelector('.entree-sous').dir === 'auto',
    sous: r.querySelector('.entree-sous').textContent.length,
  }));
  assert.deepEqual(rangee, { nom: 'Facturefdp.exe', isole: true, sous: 201 });
  assert.equal(await page.$eval('#lateral [data-dossier="d"] span', (s) => [s.dir, s.textContent].join()), 'auto,Dossierabc');

  await page.click(`#liste .entree[data-id="${spoof.id}"]`);
  const volet = await page.evaluate(() => ({
    titre: document.querySelector('#volet-detail h2').textContent,
    champ: document.querySelector('#volet-detail .cd-texte').textContent.length,
    notes: document.querySelector('#volet-detail .cd-notes').textContent,
    isole: [...document.querySelectorAll('#volet-detail h2, #volet-detail .cd-texte, #volet-detail .cd-notes')].every((el) => el.dir === 'auto'),
  }));
  assert.deepEqual(volet, { titre: 'Facturefdp.exe', champ: UN_MO, notes: '{"a":[1,2]}', isole: true });
  // The copy takes what the pane shows.
  // Read from what was written: the clearing, 30 s later, may come before the look.
  await page.click('#volet-detail [data-copier="username"]');
  const longueur = await attendre(page, () => globalThis.__pontFactice.journal.find(([q]) => q === 'writeText')?.[1].length);
  assert.equal(longueur, UN_MO);

  // The confirmation's sentence keeps its order around the name.
  await page.click('#volet-detail [data-action="menu"]');
  await page.click('.menu-ctx .menu-item:has-text("Mettre à la corbeille")');
  await page.click('[data-filtre="corbeille"]');
  await page.click('#liste .entree', { button: 'right' });
  await page.click('.menu-ctx .menu-item:has-text("Supprimer définitivement")');
  assert.equal(await page.$eval('.dlg-texte', (p) => p.textContent),
    '« \u2068Facturefdp.exe\u2069 » sera supprimé sans possibilité de récupération.');
  await page.click('#dlg-non');

  // An object the editor shows as JSON is saved back as stored when left alone.
  await page.click('[data-filtre="tous"]');
  await page.click(`#liste .entree[data-id="${objet.id}"]`);
  assert.equal(await page.$eval('#volet-detail .cd-texte', (t) => t.textContent), '{"toString":1,"n":2}');
  await page.click('#volet-detail [data-action="modifier"]');
  assert.equal(await page.$eval('[data-cle="username"]', (i) => i.value), '{"toString":1,"n":2}');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ed-dossier', 'the first enabled control');
  // Enter there neither saves nor reopens anything behind the backdrop.
  await page.keyboard.press('Enter');
  assert.equal(await page.$$eval('.dialogue', (l) => l.length), 1);
  await page.fill('#ed-nom', 'Objet renommé');
  await page.click('#ed-ok');
  await calme(page);
  const serveur = await c.serveur();
  assert.deepEqual(serveur.get(objet.id).fields.username, { toString: 1, n: 2 });
  assert.equal(serveur.get(objet.id).name, 'Objet renommé');
  assert.deepEqual(propres(erreurs), []);
});

test('the selection moves only with its pane: a pane that cannot be drawn takes its buttons with it', async () => {
  const a = item({ name: 'Premier', fields: { password: 'abc' } });
  const b = item({ name: 'Second', fields: { password: 'abc' } });
  const c = await m.compte([a, b]);
  const { page } = await m.ouvrirCoffre(c);
  await page.click(`#liste .entree[data-id="${a.id}"]`);
  // Something of the pane fails for this item alone.
  await page.evaluate((id) => {
    const dateCourte = UI.dateCourte;
    UI.dateCourte = (t) => {
      if (Etat.entrees.find((x) => x.id === id).created === t) throw new Error('date illisible');
      return dateCourte(t);
    };
  }, b.id);
  await page.click(`#liste .entree[data-id="${b.id}"]`);
  const etat = await page.evaluate(() => ({
    selection: Etat.selection,
    actions: document.querySelectorAll('#volet-detail [data-action]').length,
    texte: document.querySelector('#volet-detail').textContent,
    active: document.querySelector('#liste .entree.active').getAttribute('data-id'),
  }));
  assert.deepEqual(etat, { selection: b.id, actions: 0, texte: 'Cet élément ne peut pas être affiché.', active: b.id });
  assert.deepEqual(await lignes(page), ['Second', 'Premier'], 'the list is untouched');
});

test('a failure once the key is derived leaves no session and a form that can be used again', async () => {
  const c = await m.compte([item({ name: 'Seul', fields: { password: 'abc' } })]);
  // The load meets what the page cannot handle; the session file cannot be written; the shell
  // cannot be built; it is half drawn when it fails.
  for (const panne of [
    () => { Sync.charger = async () => { throw new TypeError('Cannot convert object to primitive value'); }; },
    () => { Stockage.ecrireSession = async () => { throw new Error('panne'); }; },
    () => { App.afficherApplication = () => { throw new Error('panne'); }; },
    () => { Sync.demarrerMinuterie = () => { throw new Error('panne'); }; },
  ]) {
    const { page, erreurs } = await m.ouvrir();
    await page.waitForSelector('#auth-identifiant');
    await page.evaluate(panne);
    await connecter(page, c.username, c.motDePasse);
    await pose(page);
    assert.equal(await texteErreur(page), "Le coffre n'a pas pu être ouvert. Réessayez ; si l'échec persiste, ouvrez-le depuis le portail web.");
    const etat = await page.evaluate(() => ({
      session: Etat.session,
      entrees: Etat.entrees.length,
      verrouille: Etat.verrouille,
      identifiant: document.getElementById('auth-identifiant').value,
      occupe: document.getElementById('auth-valider').disabled,
      coquille: document.getElementById('lateral') !== null,
    }));
    assert.deepEqual(etat, { session: null, entrees: 0, verrouille: true, identifiant: c.username, occupe: false, coquille: false });
    assert.deepEqual(propres(erreurs), []);
  }
});
