'use strict';
// The interface kit in Chromium, under the host's policy, with a fake bridge and a controlled clock.
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer, pontFactice } = require('./harnais.js');

const SCRIPTS = ['js/partage/icons.js', 'js/partage/vault-model.js', 'js/pont.js', 'js/etat.js', 'js/stockage.js', 'js/ui.js'];
const DEBUT = Date.parse('2026-01-05T14:07:00+01:00');

let session;
test.before(async () => { session = await demarrer({ scripts: SCRIPTS }); });
test.after(async () => { await session.fermer(); });

async function ouvrir(o = {}) {
  const r = await session.ouvrir({ pont: pontFactice, horloge: DEBUT, ...o });
  return r;
}
const faux = (page) => page.evaluate(() => globalThis.__pontFactice);
// The entrance class comes with the next frame: leave it out where the test is not about it.
const textesToasts = (page) => page.$$eval('#racine-toasts .toast',
  (ts) => ts.map((t) => [t.className.replace(' visible', ''), t.textContent]));

test('toasts stack newest lowest, enter on the next frame and leave after 2800 ms', async () => {
  const { page, erreurs } = await ouvrir();
  await page.evaluate(() => UI.message('Un'));
  await page.clock.runFor(1000);
  const aussitot = await page.evaluate(() => {
    UI.message('Deux', 'succes');
    UI.message('<b>Trois</b>', 'erreur');
    return [...document.querySelectorAll('.toast')].map((t) => t.className);
  });
  assert.deepEqual(aussitot, ['toast toast-info visible', 'toast toast-succes', 'toast toast-erreur']);
  assert.deepEqual(await textesToasts(page), [
    ['toast toast-info', 'Un'],
    ['toast toast-succes', 'Deux'],
    ['toast toast-erreur', '<b>Trois</b>'],
  ]);
  // Text, never markup.
  assert.equal(await page.$$eval('#racine-toasts b', (b) => b.length), 0);
  await page.clock.runFor(20);
  const classes = () => page.$$eval('.toast', (ts) => ts.map((t) => t.className));
  assert.deepEqual((await classes()).map((c) => c.endsWith(' visible')), [true, true, true]);
  assert.ok(await page.$eval('.toast-succes', (t) => t.querySelector('svg.icon') !== null));
  assert.equal(await page.$eval('.toast-info svg', (s) => s.getAttribute('width')), '15');
  await page.clock.runFor(1600 - 20);
  assert.deepEqual(await classes(), ['toast toast-info', 'toast toast-succes visible', 'toast toast-erreur visible']);
  await page.clock.runFor(200);
  assert.deepEqual((await textesToasts(page)).map(([, t]) => t), ['Deux', '<b>Trois</b>']);
  await page.clock.runFor(1000);
  assert.deepEqual(await textesToasts(page), []);
  assert.deepEqual(erreurs, []);
});

test('a copy is cleared after the delay only while the clipboard still holds it', async () => {
  const { page } = await ouvrir();
  const copier = (v, l) => page.evaluate(([v2, l2]) => UI.copier(v2, l2), [v, l]);
  await copier('A-secret', 'Mot de passe');
  assert.equal((await faux(page)).etat.pressePapiers, 'A-secret');
  assert.deepEqual((await textesToasts(page)).at(-1), ['toast toast-succes', 'Mot de passe copié — effacé dans 30 s']);
  await page.clock.runFor(10000);
  await copier('B-secret', 'Identifiant');
  // A's clearing was cancelled: at 30 s nothing reads or clears the clipboard.
  await page.clock.runFor(20500);
  assert.equal((await faux(page)).etat.pressePapiers, 'B-secret');
  assert.equal((await faux(page)).journal.filter(([q]) => q === 'readText').length, 0);
  await page.clock.runFor(9600);
  assert.equal((await faux(page)).etat.pressePapiers, '');

  // The user copied something else meanwhile: it stays.
  await copier('C-secret', 'Valeur');
  await page.evaluate(() => { globalThis.__pontFactice.etat.pressePapiers = 'copié ailleurs'; });
  await page.clock.runFor(30100);
  assert.equal((await faux(page)).etat.pressePapiers, 'copié ailleurs');
});

test('a delay of zero arms nothing and cancels what was pending; empty values copy nothing', async () => {
  const { page } = await ouvrir();
  await page.evaluate(() => UI.copier('A', 'Mot de passe'));
  await page.evaluate(() => { Etat.reglages.effacerPressePapiersSecondes = 0; });
  await page.evaluate(() => UI.copier('B', 'Valeur générée'));
  assert.equal((await textesToasts(page)).at(-1)[1], 'Valeur générée copié');
  await page.clock.runFor(400000);
  assert.equal((await faux(page)).etat.pressePapiers, 'B');

  const avant = (await textesToasts(page)).length;
  for (const vide of ['', null, undefined]) await page.evaluate((v) => UI.copier(v, 'Mot de passe'), vide);
  assert.equal((await textesToasts(page)).length, avant);
  assert.equal((await faux(page)).journal.filter(([q]) => q === 'writeText').length, 2);
});

test('a failed copy says so and leaves the pending clearing armed; lowering the delay later changes nothing', async () => {
  const { page } = await ouvrir();
  await page.evaluate(() => UI.copier('A', 'Mot de passe'));
  await page.evaluate(() => {
    globalThis.__pontFactice.etat.echecCopie = true;
    Etat.reglages.effacerPressePapiersSecondes = 5;
  });
  await page.evaluate(() => UI.copier('B', 'Mot de passe'));
  assert.deepEqual((await textesToasts(page)).at(-1), ['toast toast-erreur', 'Copie impossible']);
  await page.evaluate(() => { globalThis.__pontFactice.etat.echecCopie = false; });
  await page.clock.runFor(10000);
  assert.equal((await faux(page)).etat.pressePapiers, 'A');
  await page.clock.runFor(20100);
  assert.equal((await faux(page)).etat.pressePapiers, '');
});

test('an unreadable clipboard is left alone when the clearing fires', async () => {
  const { page } = await ouvrir();
  await page.evaluate(() => UI.copier('A', 'Mot de passe'));
  await page.evaluate(() => { globalThis.__pontFactice.etat.echecLecture = true; });
  await page.clock.runFor(30100);
  const f = await faux(page);
  assert.equal(f.etat.pressePapiers, 'A');
  assert.deepEqual(f.journal.filter(([q]) => q === 'writeText'), [['writeText', 'A']]);
});

test('notifications go out only for the categories switched on', async () => {
  const { page } = await ouvrir();
  await page.evaluate(() => {
    UI.notifierSi('connexions', 'Tavisen', 'Coffre déverrouillé');
    UI.notifierSi('synchronisation', 'Tavisen', 'Coffre mis à jour');
    UI.notifierSi('inconnue', 'Tavisen', 'rien');
    Etat.reglages.notifications.securite = false;
    UI.notifierSi('securite', 'Tavisen', 'Alerte');
  });
  await page.clock.runFor(10);
  assert.deepEqual((await faux(page)).journal.filter(([q]) => q === 'notification'),
    [['notification', 'Tavisen', 'Coffre déverrouillé']]);
});

test('one dialog at a time: replaced, focused, escaped, closed by the cross, the backdrop or UI.fermer', async () => {
  const { page } = await ouvrir();
  await page.evaluate(() => {
    UI.dialogue({ titre: 'Premier', corps: '<p>un</p>' });
    UI.dialogue({
      titre: '<img src=x>Deuxième',
      corps: '<label class="champ"><span>Nom</span><input id="champ-nom" disabled></label><input id="champ-2">',
      actions: '<button class="btn" id="b">OK</button>',
      largeur: 520,
    });
  });
  assert.equal(await page.$$eval('#racine-modales .dialogue', (d) => d.length), 1);
  assert.equal(await page.$eval('.dlg-tete h2', (h) => h.textContent), '<img src=x>Deuxième');
  assert.equal(await page.$eval('.dialogue', (d) => d.getAttribute('aria-label')), '<img src=x>Deuxième');
  assert.equal(await page.$eval('.dialogue', (d) => [d.getAttribute('role'), d.getAttribute('aria-modal'), d.style.maxWidth].join()),
    'dialog,true,520px');
  // The first field is disabled: the focus goes to the first one that can take it, never stays
  // behind the backdrop.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'champ-2');
  assert.equal(await page.evaluate(() => UI.dialogueOuvert()), true);

  // A press that starts in the box and is released over the backdrop does not close it.
  const boite = await page.$eval('.dialogue', (d) => { const r = d.getBoundingClientRect(); return [r.x, r.y]; });
  await page.mouse.move(boite[0] + 20, boite[1] + 20);
  await page.mouse.down();
  await page.mouse.move(5, 700);
  await page.mouse.up();
  assert.equal(await page.evaluate(() => UI.dialogueOuvert()), true);
  await page.mouse.click(5, 700, { button: 'right' });
  assert.equal(await page.evaluate(() => [UI.dialogueOuvert(), document.getElementById('racine-modales').innerHTML]).then(JSON.stringify),
    JSON.stringify([false, '']));

  await page.evaluate(() => UI.dialogue({ titre: 'T', corps: '<select id="s"><option>a</option></select>' }));
  assert.equal(await page.evaluate(() => document.activeElement.id), 's');
  await page.click('#dlg-x');
  assert.equal(await page.evaluate(() => UI.dialogueOuvert()), false);

  await page.evaluate(() => {
    globalThis.fermeture = UI.dialogue({ titre: 'A' });
    UI.dialogue({ titre: 'B' });
    UI.fermer();
    UI.fermer();
  });
  assert.equal(await page.evaluate(() => [UI.dialogueOuvert(), document.getElementById('racine-modales').children.length].join()), 'false,0');

  // Nothing to focus but the cross: the focus stays where it was, and is not given back either.
  assert.deepEqual(await page.evaluate(() => {
    document.getElementById('racine').innerHTML = '<button id="avant">x</button>';
    document.getElementById('avant').focus();
    UI.dialogue({ titre: 'Texte seul', corps: '<p>rien à saisir</p>' });
    const pendant = document.activeElement.id;
    UI.dialogue({ titre: 'Champ', corps: '<textarea id="zone"></textarea>' });
    const remplace = document.activeElement.id;
    UI.fermer();
    return [pendant, remplace, document.activeElement === document.body];
  }), ['avant', 'zone', true]);
});

test('a confirmation focuses Annuler and runs its action only from the confirming button, after closing', async () => {
  const { page } = await ouvrir();
  const ouvrirConfirmation = () => page.evaluate(() => {
    globalThis.actions = [];
    UI.confirmer({ titre: 'Supprimer ?', message: 'Supprimer <b>Banque</b> ?', libelle: 'Supprimer & vider', danger: true,
      action: () => actions.push(UI.dialogueOuvert()) });
  });
  await ouvrirConfirmation();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dlg-non');
  assert.equal(await page.$eval('.dlg-texte', (p) => p.textContent), 'Supprimer <b>Banque</b> ?');
  assert.equal(await page.$eval('#dlg-oui', (b) => [b.className, b.textContent].join('|')), 'btn btn-danger|Supprimer & vider');
  assert.equal(await page.$eval('.dialogue', (d) => d.style.maxWidth), '420px');
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => [UI.dialogueOuvert(), actions]), [false, []]);

  await ouvrirConfirmation();
  await page.click('#dlg-x');
  await ouvrirConfirmation();
  await page.mouse.click(3, 300);
  assert.deepEqual(await page.evaluate(() => actions), []);

  await ouvrirConfirmation();
  await page.click('#dlg-oui');
  assert.deepEqual(await page.evaluate(() => actions), [false]);

  await page.evaluate(() => UI.confirmer({ titre: 'Oui ?', message: 'm' }));
  assert.equal(await page.$eval('#dlg-oui', (b) => [b.className, b.textContent].join('|')), 'btn btn-primaire|Confirmer');
});

const ouvrirMenu = (page, x, y) => page.evaluate(([x2, y2]) => {
  globalThis.choix = globalThis.choix || [];
  UI.menu(x2, y2, [
    { libelle: 'Copier <le> mot de passe', icone: 'copy', raccourci: 'Ctrl+"C"', action: () => choix.push('copier') },
    '-',
    { libelle: 'Sans action' },
    { libelle: 'Supprimer', icone: 'trash', danger: true,
      action: () => choix.push(['supprimer', document.querySelectorAll('.menu-ctx').length]) },
  ]);
}, [x, y]);
// Layout boxes, not painted ones: the entrance scales the menu from 97 %.
const boiteMenu = (page) => page.$$eval('.menu-ctx', (ms) => ms.map((m) => ({
  x: m.offsetLeft, y: m.offsetTop, droite: m.offsetLeft + m.offsetWidth, bas: m.offsetTop + m.offsetHeight, classe: m.className,
})));

test('a context menu opens at the pointer, pulled back 8 px inside the window near its edges', async () => {
  const { page } = await ouvrir({ largeur: 1000, hauteur: 700 });
  assert.equal(await page.evaluate(() => {
    UI.menu(100, 120, [{ libelle: 'Un' }]);
    return document.querySelector('.menu-ctx').className;
  }), 'menu-ctx');
  await ouvrirMenu(page, 100, 120);
  await page.clock.runFor(20);
  const [m] = await boiteMenu(page);
  assert.deepEqual([m.x, m.y, m.classe], [100, 120, 'menu-ctx visible']);
  await ouvrirMenu(page, 995, 690);
  const menus = await boiteMenu(page);
  assert.equal(menus.length, 1);
  assert.deepEqual([menus[0].droite, menus[0].bas], [1000 - 8, 700 - 8]);
  assert.equal(await page.$eval('.menu-ctx', (el) => el.getAttribute('role')), 'menu');
  assert.deepEqual(await page.$$eval('.menu-ctx > *', (els) => els.map((e) => [e.className, e.getAttribute('role'), e.dataset.index || '', e.textContent])), [
    ['menu-item', 'menuitem', '0', 'Copier <le> mot de passeCtrl+"C"'],
    ['menu-sep', 'separator', '', ''],
    ['menu-item', 'menuitem', '2', 'Sans action'],
    ['menu-item danger', 'menuitem', '3', 'Supprimer'],
  ]);
  assert.equal(await page.$eval('.menu-item kbd', (k) => k.textContent), 'Ctrl+"C"');
  assert.equal(await page.$$eval('.menu-item svg.icon', (s) => s.length), 3);
});

test('a menu closes on its items and on presses outside, never on its separator', async () => {
  const { page } = await ouvrir();
  await ouvrirMenu(page, 200, 200);
  await page.clock.runFor(1);
  await page.click('.menu-sep');
  assert.equal((await boiteMenu(page)).length, 1);
  await page.click('.menu-item:nth-child(3)');
  assert.equal((await boiteMenu(page)).length, 0);

  await ouvrirMenu(page, 200, 200);
  await page.clock.runFor(1);
  await page.click('.menu-item.danger');
  assert.deepEqual(await page.evaluate(() => choix), [['supprimer', 0]]);

  await ouvrirMenu(page, 200, 200);
  await page.clock.runFor(1);
  await page.mouse.click(700, 500);
  assert.equal((await boiteMenu(page)).length, 0);

  // Right-clicking elsewhere while a menu is open: the press closes it, the new one opens.
  await ouvrirMenu(page, 200, 200);
  await page.clock.runFor(1);
  await page.evaluate(() => document.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    UI.menu(e.clientX, e.clientY, [{ libelle: 'Seconde ligne' }]);
  }));
  await page.mouse.click(600, 300, { button: 'right' });
  assert.deepEqual((await boiteMenu(page)).map((m) => [m.x, m.y]), [[600, 300]]);
  await page.evaluate(() => UI.fermerMenu());
  assert.equal((await boiteMenu(page)).length, 0);
  // No watch is left behind: a later press outside does nothing, and the next menu still works.
  await page.mouse.click(10, 10);
  await ouvrirMenu(page, 50, 50);
  await page.clock.runFor(1);
  await page.click('.menu-item >> nth=0');
  assert.deepEqual(await page.evaluate(() => choix.at(-1)), 'copier');
});

test('the press that opens a menu does not close it; the watch is armed on the next turn', async () => {
  const { page } = await ouvrir();
  await page.evaluate(() => document.addEventListener('mousedown', (e) => {
    if (e.button === 2) UI.menu(e.clientX, e.clientY, [{ libelle: 'Ouvrir' }]);
  }));
  await page.mouse.move(300, 300);
  await page.mouse.down({ button: 'right' });
  await page.mouse.up({ button: 'right' });
  await page.clock.runFor(1);
  assert.equal((await boiteMenu(page)).length, 1);
  await page.mouse.click(800, 600);
  assert.equal((await boiteMenu(page)).length, 0);
});

test('the sync indicator reads the state, and shows an unwritten offline cache as an error', async () => {
  const { page } = await ouvrir();
  const indicateur = (etat) => page.evaluate((e) => {
    Object.assign(Etat, e);
    UI.majEtatSync();
    const el = document.getElementById('bt-etat');
    return [el.textContent, el.className];
  }, etat);
  const session = { username: 'alice' };
  const cas = [
    ['signed out', { session: null, verrouille: false, synchronisation: 'encours' }, ['', 'bt-etat']],
    ['locked', { session, verrouille: true, synchronisation: 'erreur' }, ['', 'bt-etat']],
    ['never synchronised', { verrouille: false, synchronisation: 'inactive', derniereSync: null }, ['', 'bt-etat']],
    ['up to date', { derniereSync: Date.parse('2026-01-05T09:05:00+01:00') }, ['À jour · 09:05', 'bt-etat']],
    ['unknown state', { synchronisation: 'autre' }, ['À jour · 09:05', 'bt-etat']],
    ['in progress', { synchronisation: 'encours' }, ['Synchronisation…', 'bt-etat encours']],
    ['offline', { synchronisation: 'horsligne' }, ['Hors ligne — modifications conservées', 'bt-etat horsligne']],
    ['failed', { synchronisation: 'erreur' }, ['Synchronisation impossible', 'bt-etat erreur']],
    ['offline, cache not written', { synchronisation: 'horsligne', echecCache: true }, ['Synchronisation impossible', 'bt-etat erreur']],
    ['online, cache not written', { synchronisation: 'inactive' }, ['À jour · 09:05', 'bt-etat']],
  ];
  await page.evaluate((s) => { Etat.session = s; }, session);
  for (const [nom, etat, attendu] of cas) {
    const e = nom === 'signed out' ? etat : { session, ...etat };
    assert.deepEqual(await indicateur(e), attendu, nom);
  }
});

test('a cache write that fails while offline turns the indicator to the error state at once', async () => {
  const { page } = await ouvrir({ argument: { echecs: { local_ecrire: 'écriture impossible : Plus de place (os error 28)' } } });
  const texte = () => page.$eval('#bt-etat', (el) => [el.textContent, el.className]);
  await page.evaluate(() => {
    Object.assign(Etat, { session: { username: 'alice' }, verrouille: false, synchronisation: 'horsligne' });
    UI.majEtatSync();
  });
  assert.deepEqual(await texte(), ['Hors ligne — modifications conservées', 'bt-etat horsligne']);
  assert.equal(await page.evaluate(() => Stockage.ecrireCoffre({ utilisateur: 'alice', entrees: [], journaux: [], parametres: null })), false);
  assert.deepEqual(await texte(), ['Synchronisation impossible', 'bt-etat erreur']);
  await page.evaluate(() => { delete globalThis.__pontFactice.etat.echecs.local_ecrire; });
  assert.equal(await page.evaluate(() => Stockage.ecrireCoffre({ utilisateur: 'alice', entrees: [], journaux: [], parametres: null })), true);
  assert.deepEqual(await texte(), ['Hors ligne — modifications conservées', 'bt-etat horsligne']);
});

test('the theme attribute follows the setting', async () => {
  const { page } = await ouvrir();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'auto');
  for (const [reglage, attendu] of [['sombre', 'sombre'], ['clair', 'clair'], ['auto', 'auto'], ['bizarre', 'auto']]) {
    assert.equal(await page.evaluate(async (r) => {
      Etat.reglages.theme = r;
      await UI.appliquerTheme();
      return document.documentElement.dataset.theme;
    }, reglage), attendu, reglage);
  }
});
