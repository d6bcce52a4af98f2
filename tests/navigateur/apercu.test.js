'use strict';
// Screenshots of the real screens in both themes, reached as a user reaches them: the sign-in
// card with its error, the vault with an item open, its menu and toasts, the editor, the
// confirmation, and every view of the sidebar. They go to resultats/ to be looked at; the test
// checks that each screen is the one it names, fits the window and leaves the console clean.
const test = require('node:test');
const assert = require('node:assert/strict');
const { capture } = require('./harnais.js');
const { monter, item, propres } = require('./coffre-outils.js');
const { attendre, connecter, pose, texteErreur } = require('./auth-outils.js');

const JOUR = 86400000;
// Paused: the toasts and menus stay on screen until the test moves the clock.
const HORLOGE = Date.parse('2026-01-05T14:07:00+01:00');

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

function coffre() {
  const t = HORLOGE - 200 * JOUR;
  const a = (n, champs) => item({ created: t + n * JOUR, updated: t + n * JOUR, ...champs });
  return [
    a(1, { name: 'Banque <Populaire>', favourite: true, categoryId: 'perso', fields: { username: 'alice.martin', password: 'T7#qLp!2vR9wXy4$Zk8m', url: 'https://banque.example' }, notes: 'Code agence : 0042\nConseiller : M. Durand — une ligne assez longue pour passer à la ligne suivante dans le volet de détail.' }),
    a(2, { name: 'Messagerie', categoryId: 'travail', fields: { username: 'alice@example.org', password: 'password1' } }),
    a(3, { name: 'Forum', fields: { username: 'alice', password: 'password1' } }),
    a(4, { type: 'card', name: 'Carte Visa', fields: { cardholder: 'Alice Martin', number: '4970 1012 3456 7890', cvv: '123' } }),
    a(5, { type: 'passport', name: 'Passeport', fields: { number: '18AB12345', expiry: '2025-06-30' } }),
    a(6, { type: 'secureNote', name: 'Un nom d’entrée vraiment beaucoup trop long pour tenir sur la ligne de la liste', fields: { body: 'Première ligne de la note\nsuite' } }),
    a(7, { name: 'Ancien compte', trashed: true, trashedAt: t, fields: { password: 'abc' } }),
  ];
}
const DOSSIERS = { categories: [{ id: 'perso', name: 'Personnel', parentId: null }, { id: 'travail', name: 'Travail', parentId: null }] };

// The screen fits the window: nothing scrolls the document sideways or down.
const tientDansLaFenetre = (page) => page.evaluate(() => {
  const d = document.documentElement;
  return d.scrollWidth <= innerWidth && d.scrollHeight <= innerHeight;
});

async function apercu(theme) {
  const c = await m.compte(coffre(), { parametres: DOSSIERS });
  const o = { theme, largeur: 1280, hauteur: 800, horloge: HORLOGE };
  const { page, erreurs } = await m.ouvrir(o);
  await page.waitForSelector('#auth-identifiant');
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--fond').trim()),
    theme === 'dark' ? '#202020' : '#f3f3f3', 'the system theme is followed');

  // The sign-in card, after a wrong password.
  await connecter(page, c.username, 'pas le bon');
  await pose(page);
  assert.equal(await texteErreur(page), 'Identifiant ou mot de passe incorrect.');
  assert.ok(await tientDansLaFenetre(page));
  await capture(page, `connexion-${theme}`);

  // The vault, an item open.
  await connecter(page, c.username, c.motDePasse);
  await page.waitForSelector('.volet-liste');
  await page.click('#liste .entree:has-text("Banque")');
  await page.waitForSelector('#volet-detail .detail-tete');
  assert.ok(await tientDansLaFenetre(page));
  await capture(page, `coffre-${theme}`);

  // Its menu and the toasts of a copy and of a failed one.
  await page.click('#liste .entree:has-text("Messagerie")', { button: 'right' });
  await page.click('#volet-detail [data-action="copier-mdp"]');
  await page.evaluate(() => { globalThis.__pontFactice.etat.echecCopie = true; });
  await page.click('#volet-detail [data-copier="username"]');
  await page.click('#liste .entree:has-text("Forum")', { button: 'right' });
  await attendre(page, () => document.querySelectorAll('.toast').length === 2);
  await page.clock.runFor(50);
  assert.deepEqual(await page.$$eval('.toast.visible', (l) => l.map((t) => t.textContent)),
    ['Mot de passe copié — effacé dans 30 s', 'Copie impossible']);
  assert.equal(await page.$$eval('.menu-ctx.visible .menu-item', (l) => l.length), 6);
  await capture(page, `menu-toasts-${theme}`);
  await page.keyboard.press('Escape');

  // The editor of an existing item, then the confirmation of a deletion from the trash.
  await page.click('#volet-detail [data-action="modifier"]');
  await page.waitForSelector('.dialogue #form-entree');
  await capture(page, `editeur-${theme}`);
  await page.keyboard.press('Escape');
  await page.click('[data-filtre="corbeille"]');
  await page.click('#liste .entree', { button: 'right' });
  await page.click('.menu-ctx .menu-item:has-text("Supprimer définitivement")');
  await page.waitForSelector('.dialogue #dlg-oui');
  await capture(page, `confirmation-${theme}`);
  await page.click('#dlg-non');

  // Every view of the sidebar, as this build draws it.
  for (const vue of await page.$$eval('#lateral [data-vue]', (l) => l.map((b) => b.getAttribute('data-vue')))) {
    await page.click(`#lateral [data-vue="${vue}"]`);
    assert.equal(await page.evaluate(() => Etat.vue), vue);
    assert.ok(await page.$eval('#contenu', (el) => el.children.length > 0), vue);
    assert.ok(await tientDansLaFenetre(page), vue);
    await capture(page, `vue-${vue}-${theme}`);
  }
  assert.deepEqual(propres(erreurs), []);
}

test('light theme screenshots of the real screens', () => apercu('light'));
test('dark theme screenshots of the real screens', () => apercu('dark'));
