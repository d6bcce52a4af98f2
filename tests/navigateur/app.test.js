'use strict';
// The application shell in Chromium: the boot and its failure card, the sidebar, the table of
// views with and without their modules, the debounced search, the keyboard table, the title
// bar, the host's events, wake-up synchronisation and the timed security alert.
const test = require('node:test');
const assert = require('node:assert/strict');
const { semerCompte } = require('../serveur/comptes.js');
const { PONT, monter, fichiers, journal, evenement, attendre, demarre, connecter, texteErreur } = require('./auth-outils.js');

let m;
test.before(async () => {
  m = await monter();
  await semerCompte(m.serveur, 'alice', 'cheval correct', { demonstration: true });
});
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

const DEBUT = Date.parse('2026-03-02T09:00:00Z');
const propres = (erreurs) => erreurs.filter((t) => !/^Failed to load resource/.test(t));

async function ouvrir(o = {}) {
  const r = await m.ouvrir(o);
  await demarre(r.page);
  return r;
}

// Stand-ins for the views, recording what the shell asks of them.
function vuesFactices() {
  globalThis.__vues = [];
  const note = (...x) => globalThis.__vues.push(x);
  const vue = (nom) => ({
    rendre: () => { note('rendre', nom); return `<div class="page" id="vue-${nom}">${nom}</div>`; },
    cabler: () => note('cabler', nom),
    reinitialiser: () => note('reinitialiser', nom),
  });
  globalThis.Coffre = {
    ...vue('coffre'),
    FILTRES: {
      tous: { libelle: 'Tous les éléments', icone: 'vault' },
      favoris: { libelle: 'Favoris', icone: 'star' },
      recents: { libelle: 'Récents', icone: 'clock' },
      faibles: { libelle: 'À renforcer', icone: 'shield' },
      corbeille: { libelle: 'Corbeille', icone: 'trash' },
    },
    editer: (x) => note('editer', x ? x.id : null),
  };
  for (const [nom, cle] of [['Generateur', 'generateur'], ['Reglages', 'reglages'], ['Compte', 'compte']]) globalThis[nom] = vue(cle);
  globalThis.Securite = { ...vue('securite'), analyse: () => ({ compromis: ['a'], faibles: ['a', 'b'] }), alerterSiNecessaire: () => note('alerte') };
  globalThis.Partages = { ...vue('partages'), nonLus: () => 0, charger: async () => note('charger', 'partages') };
}

async function deverrouiller(page, { factices = true } = {}) {
  if (factices) await page.evaluate(vuesFactices);
  await connecter(page, 'alice', 'cheval correct');
  await attendre(page, () => document.querySelector('#lateral') !== null);
}

const vues = (page) => page.evaluate(() => globalThis.__vues);
const actifs = (page) => page.$$eval('#lateral .lat-item.actif', (bs) => bs.map((b) => b.dataset.filtre || b.dataset.vue || b.dataset.dossier));

test('the boot reads the settings, wires the host, draws the sign-in screen and only then shows the window', async () => {
  const { page, erreurs } = await ouvrir();
  const j = (await journal(page)).map((x) => x.slice(0, 2).join(' '));
  assert.deepEqual(j, ['invoke local_lire', 'invoke version_application', 'listen tavisen://verrouiller',
    'listen tavisen://generateur', 'listen tavisen://fenetre-masquee', 'listen tavisen://quitter', 'register CommandOrControl+Shift+L',
    'invoke local_lire', 'invoke fenetre_afficher']);
  assert.match(await page.evaluate(() => globalThis.__pontFactice.montre), /id="form-auth"/);
  // The host asks before it ends the process: with nothing on the wire, the page ends it at once.
  await evenement(page, 'tavisen://quitter');
  await attendre(page, () => globalThis.__pontFactice.journal.some(([q, nom]) => q === 'invoke' && nom === 'quitter'));
  assert.deepEqual(await page.evaluate(() => [document.documentElement.dataset.theme, Etat.reglages.raccourciGlobal, Etat.reglages.theme]),
    ['auto', 'CommandOrControl+Shift+L', 'auto']);
  assert.deepEqual(propres(erreurs), []);
});

// The page ends with the quit: a clearing still pending would leave the copied secret with the
// desktop. Done before the page asks the host to end, under the timer's rule. On the paused
// clock, so that the 30 s delay cannot run out first.
test('a quit with a clearing pending clears the clipboard first, unless it holds other text by then', async () => {
  for (const ailleurs of [null, 'copié ailleurs']) {
    const { page } = await ouvrir({ horloge: DEBUT });
    await page.evaluate(() => UI.copier('secret-copié', 'Mot de passe'));
    if (ailleurs) await page.evaluate((t) => { globalThis.__pontFactice.etat.pressePapiers = t; }, ailleurs);
    await evenement(page, 'tavisen://quitter');
    await attendre(page, () => globalThis.__pontFactice.journal.some(([q, nom]) => q === 'invoke' && nom === 'quitter'));
    const { etat, journal: j } = await page.evaluate(() => globalThis.__pontFactice);
    const presse = j.filter(([q, nom]) => q === 'writeText' || q === 'readText' || nom === 'quitter').map((x) => x.slice(0, 2).join(' '));
    if (ailleurs) {
      assert.equal(etat.pressePapiers, ailleurs);
      assert.deepEqual(presse, ['writeText secret-copié', 'readText', 'invoke quitter']);
    } else {
      assert.equal(etat.pressePapiers, '');
      assert.deepEqual(presse, ['writeText secret-copié', 'readText', 'writeText ', 'invoke quitter']);
    }
    // Nothing is left pending to clear again later.
    await page.clock.runFor(31000);
    assert.equal((await journal(page)).filter(([q]) => q === 'readText').length, 1);
    await m.fermerPages();
  }
});

test('stored settings apply at boot; an empty shortcut registers nothing', async () => {
  const reglages = JSON.stringify({ theme: 'sombre', raccourciGlobal: '', verrouillageMinutes: 9999 });
  const { page } = await ouvrir({ argument: { fichiers: { 'reglages.bin': reglages }, reponses: { version_application: '1.2.3' } } });
  assert.deepEqual(await page.evaluate(() => [document.documentElement.dataset.theme, Etat.reglages.verrouillageMinutes, Etat.version]),
    ['sombre', 240, '1.2.3']);
  assert.equal((await journal(page)).filter(([q]) => q === 'register').length, 0);
});

test('a failed boot shows its card in a shown window; refused registrations do not fail it', async () => {
  let { page, erreurs } = await m.ouvrir({ argument: { echecs: { fenetre_afficher: 'fenêtre <indisponible>' } } });
  await attendre(page, () => document.querySelector('#racine h1') !== null);
  assert.deepEqual(await page.$eval('#racine', (r) => [r.querySelector('h1').textContent, r.querySelector('.auth-pied').textContent,
    r.querySelector('.ecran-auth .auth-carte') !== null]), ['Démarrage impossible', 'fenêtre <indisponible>', true]);
  await attendre(page, () => globalThis.__pontFactice.journal.filter(([, n]) => n === 'fenetre_afficher').length === 2);
  assert.deepEqual(propres(erreurs), []);

  // A host whose event and shortcut facilities refuse everything.
  const refus = `(a) => { const p = (${PONT})(a);
    p.event.listen = () => Promise.reject('refusé');
    p.globalShortcut.register = () => Promise.reject('refusé');
    return p; }`;
  ({ page, erreurs } = await m.navigateur.ouvrir({ pont: refus }));
  await demarre(page);
  assert.ok(await page.$('#form-auth'));
  assert.deepEqual(propres(erreurs), []);
});

test('without the host\'s bridge the page boots on the fallbacks', async () => {
  const { page, erreurs } = await m.navigateur.ouvrir({});
  await attendre(page, () => document.querySelector('#form-auth') !== null);
  assert.equal(await page.evaluate(() => Pont.estNatif()), false);
  assert.deepEqual(propres(erreurs), []);
});

test('without the views\' modules the shell still boots, navigates and shows a plain notice', async () => {
  const { page, erreurs } = await ouvrir();
  await deverrouiller(page, { factices: false });
  const notice = "Cette vue n'est pas disponible dans cette version.";
  assert.equal(await page.$eval('#contenu', (c) => [c.className, c.textContent].join('|')), `contenu contenu-coffre|${notice}`);
  assert.equal(await page.$$eval('#lateral [data-filtre]', (b) => b.length), 0);
  assert.deepEqual(await page.$$eval('#lateral .lat-section', (s) => s.map((x) => x.textContent)), ['Dossiers', 'Outils']);
  for (const vue of ['securite', 'partages', 'generateur', 'compte', 'reglages']) {
    await page.click(`#lateral [data-vue="${vue}"]`);
    assert.deepEqual(await page.$eval('#contenu', (c) => [c.className, c.textContent]), ['contenu', notice], vue);
    assert.deepEqual(await actifs(page), [vue]);
  }
  await page.keyboard.press('Control+n');
  await page.keyboard.press('Control+e');
  assert.deepEqual(propres(erreurs), []);
});

test('the sidebar: identity, counters, folders, badges and active marks', async () => {
  const { page } = await ouvrir();
  await deverrouiller(page);
  await page.evaluate(() => {
    const x = (id, champs) => VaultModel.normalize({ id, type: 'login', name: id, created: 1, updated: 1, ...champs });
    Etat.entrees = [
      x('a', { fields: { password: 'password' } }),
      x('b', { fields: { password: 'Zq8#vL2!pR7@wK4$' }, favourite: true }),
      x('c', { fields: { password: 'Zq8#vL2!pR7@wK4$' } }),
      x('d', { fields: { password: 'password' }, favourite: true, trashed: true }),
      VaultModel.normalize({ id: 'e', type: 'secureNote', name: 'e', favourite: true, fields: { body: 'x' } }),
    ];
    Etat.parametres = { categories: [{ id: 'perso', name: 'Perso <1>', parentId: null }, { id: 'sous', name: 'Sous', parentId: 'perso' },
      { id: 7, name: 'Sept' }] };
    App.rafraichirBarreLaterale();
  });
  const r = await page.$eval('#lateral', (l) => ({
    avatar: l.querySelector('.lat-avatar').textContent,
    nom: l.querySelector('.lat-nom').textContent,
    sections: [...l.querySelectorAll('.lat-section')].map((s) => s.textContent),
    filtres: [...l.querySelectorAll('[data-filtre]')].map((b) => [b.dataset.filtre, b.textContent]),
    dossiers: [...l.querySelectorAll('[data-dossier]')].map((b) => [b.dataset.dossier, b.textContent]),
    outils: [...l.querySelectorAll('[data-vue]')].map((b) => [b.dataset.vue, b.textContent, b.querySelector('.lat-compte-badge')?.className ?? null]),
  }));
  assert.deepEqual([r.avatar, r.nom], ['A', 'alice']);
  assert.deepEqual(r.sections, ['Coffre', 'Dossiers', 'Outils']);
  assert.deepEqual(r.filtres, [['tous', 'Tous les éléments4'], ['favoris', 'Favoris2'], ['recents', 'Récents4'],
    ['faibles', 'À renforcer3'], ['corbeille', 'Corbeille1']]);
  assert.deepEqual(r.dossiers, [['perso', 'Perso <1>'], ['7', 'Sept']]);
  assert.deepEqual(r.outils, [['securite', 'Centre de sécurité3', 'lat-compte-badge alerte'], ['partages', 'Partagé', null],
    ['generateur', 'Générateur', null], ['compte', 'Compte', null], ['reglages', 'Paramètres', null]]);
  assert.deepEqual(await actifs(page), ['tous']);

  await page.click('#lateral [data-dossier="7"]');
  assert.deepEqual(await page.evaluate(() => [Etat.vue, Etat.dossier, Etat.filtre]), ['coffre', 7, 'tous']);
  assert.deepEqual(await actifs(page), ['7']);
  await page.click('#lateral [data-filtre="corbeille"] .lat-compte-badge');
  assert.deepEqual(await page.evaluate(() => [Etat.vue, Etat.dossier, Etat.filtre]), ['coffre', null, 'corbeille']);
  assert.deepEqual(await actifs(page), ['corbeille']);
  await page.evaluate(() => { Etat.vue = 'inconnue'; App.rafraichirVue(); });
  assert.deepEqual(await actifs(page), []);
  assert.equal(await page.$eval('#contenu', (c) => c.className), 'contenu contenu-coffre');

  // No folders: no "Dossiers" title. The view's own redraw keeps the sidebar, counters follow.
  await page.evaluate(() => {
    Etat.parametres = { categories: [] };
    Etat.vue = 'coffre';
    App.rafraichirBarreLaterale();
    Etat.entrees = Etat.entrees.slice(0, 1);
    App.rafraichirVue();
  });
  assert.deepEqual(await page.$$eval('#lateral .lat-section', (s) => s.map((x) => x.textContent)), ['Coffre', 'Outils']);
  assert.equal(await page.$eval('#lateral [data-filtre="tous"] .lat-compte-badge', (b) => b.textContent), '1');
  assert.equal(await page.$eval('#lateral [data-vue="securite"] .lat-compte-badge', (b) => b.textContent), '3');
});

test('the sidebar\'s lock button locks; a background load redraws the sidebar, not the view', async () => {
  // On the paused clock: the security alert, due 1,500 ms after the unlock, cannot come between.
  const { page } = await ouvrir({ horloge: DEBUT });
  await page.evaluate(() => {
    let terminer;
    globalThis.__charge = new Promise((r) => { terminer = r; });
    globalThis.__terminer = terminer;
  });
  await page.evaluate(vuesFactices);
  await page.evaluate(() => {
    globalThis.Partages.charger = () => globalThis.__charge;
    globalThis.Partages.nonLus = () => 2;
  });
  await deverrouiller(page, { factices: false });
  await page.focus('#recherche');
  await page.evaluate(() => { globalThis.__ancien = document.getElementById('lateral'); });
  const rendus = async () => (await vues(page)).filter(([q]) => q === 'rendre').length;
  const avant = await rendus();
  await page.evaluate(() => { globalThis.__terminer(); return globalThis.__charge; });
  await attendre(page, () => document.querySelector('#lateral [data-vue="partages"] .lat-compte-badge') !== null);
  assert.equal(await page.$eval('#lateral [data-vue="partages"] .lat-compte-badge', (b) => [b.className, b.textContent].join('|')),
    'lat-compte-badge accent|2');
  // A new sidebar, with the search box still the one the user is in.
  assert.equal(await page.evaluate(() => globalThis.__ancien.isConnected), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'recherche');
  assert.equal(await rendus(), avant, 'the view is not redrawn');
  await page.click('#btn-verrouiller');
  assert.equal(await page.evaluate(() => Etat.verrouille), true);
  // A load that ends after the lock finds no sidebar and does nothing.
  await page.evaluate(() => App.rafraichirBarreLaterale());
  assert.equal(await page.$('#lateral'), null);
});

test('search: the text at once, the vault view 120 ms after the last keystroke', async () => {
  const { page } = await ouvrir({ horloge: DEBUT });
  await deverrouiller(page);
  await page.click('#lateral [data-vue="reglages"]');
  await page.focus('#recherche');
  await page.keyboard.type('ban');
  assert.deepEqual(await page.evaluate(() => [Etat.recherche, Etat.vue]), ['ban', 'reglages']);
  await page.clock.runFor(100);
  await page.keyboard.type('q');
  await page.clock.runFor(110);
  assert.equal(await page.evaluate(() => Etat.vue), 'reglages');
  const rendus = (await vues(page)).filter(([q]) => q === 'rendre').length;
  await page.clock.runFor(15);
  assert.deepEqual(await page.evaluate(() => [Etat.recherche, Etat.vue]), ['banq', 'coffre']);
  assert.deepEqual((await vues(page)).filter(([q]) => q === 'rendre').slice(rendus), [['rendre', 'coffre']]);

  // A search still pending when Escape clears it, or when the vault locks, leaves the view be.
  for (const [touche, verrouille] of [['Escape', false], ['Control+l', true]]) {
    await page.click('#lateral [data-vue="reglages"]');
    await page.focus('#recherche');
    await page.keyboard.type('x');
    await page.keyboard.press(touche);
    await page.clock.runFor(200);
    assert.deepEqual(await page.evaluate(() => [Etat.vue, Etat.recherche, Etat.verrouille]), ['reglages', '', verrouille], touche);
  }
});

test('the keyboard table', async () => {
  // On the paused clock: the security alert, due 1,500 ms after the unlock, cannot come between.
  const { page } = await ouvrir({ horloge: DEBUT });
  // Signed out, only Escape acts.
  const touche = (cle, o = {}) => page.evaluate(([k, opts]) => {
    const cible = opts.dans ? document.querySelector(opts.dans) : document.body;
    const ev = new KeyboardEvent('keydown', { key: k, ctrlKey: !!opts.ctrl, metaKey: !!opts.meta, shiftKey: !!opts.shift, bubbles: true, cancelable: true });
    cible.dispatchEvent(ev);
    return ev.defaultPrevented;
  }, [cle, o]);
  assert.equal(await touche('g', { ctrl: true }), false);
  assert.equal(await page.evaluate(() => Etat.vue), 'coffre');

  await deverrouiller(page);
  const ids = await page.evaluate(() => Etat.entrees.map((x) => x.id));
  const cas = [
    // [key, options, prevented, what follows]
    ['g', { ctrl: true, shift: true }, true, () => [Etat.vue]],
    [',', { meta: true }, true, () => [Etat.vue]],
    ['n', { ctrl: true }, true, () => globalThis.__vues.filter(([q]) => q === 'editer')],
    ['e', { ctrl: true }, false, () => globalThis.__vues.filter(([q]) => q === 'editer')],
    ['k', { ctrl: true, dans: '#recherche' }, true, () => [document.activeElement.id]],
    ['/', { dans: '#recherche' }, false, () => [document.activeElement.id]],
  ];
  const resultats = [];
  for (const [cle, o, , suite] of cas) {
    resultats.push([await touche(cle, o), await page.evaluate(suite)]);
  }
  assert.deepEqual(resultats, [
    [true, ['generateur']],
    [true, ['reglages']],
    [true, [['editer', null]]],
    [false, [['editer', null]]],
    [true, ['recherche']],
    [false, ['recherche']],
  ]);
  await page.evaluate((id) => { Etat.selection = id; document.activeElement.blur(); }, ids[1]);
  assert.equal(await touche('E', { ctrl: true, shift: true }), true);
  assert.deepEqual((await vues(page)).filter(([q]) => q === 'editer').at(-1), ['editer', ids[1]]);
  await page.evaluate(() => { Etat.selection = 'disparue'; });
  assert.equal(await touche('e', { ctrl: true }), false);
  assert.equal(await touche('/'), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'recherche');

  // Escape: the dialog first, the search text next, whatever the view.
  // Set as the box's debounced handler would, without leaving its timer running.
  await page.evaluate(() => {
    Etat.recherche = 'banque';
    document.getElementById('recherche').value = 'banque';
    Etat.vue = 'generateur';
    App.rafraichirVue();
    UI.dialogue({ titre: 'T' });
  });
  await touche('Escape');
  assert.deepEqual(await page.evaluate(() => [UI.dialogueOuvert(), Etat.recherche]), [false, 'banque']);
  const rendus = (await vues(page)).length;
  await page.evaluate(() => UI.menu(5, 5, [{ libelle: 'x' }]));
  await touche('Escape');
  assert.deepEqual(await page.evaluate(() => [document.querySelectorAll('.menu-ctx').length, Etat.recherche,
    document.getElementById('recherche').value]), [0, '', '']);
  assert.deepEqual((await vues(page)).slice(rendus, rendus + 1), [['rendre', 'generateur']]);

  assert.equal(await touche('l', { ctrl: true }), true);
  assert.equal(await page.evaluate(() => Etat.verrouille), true);
});

test('the title bar: minimise, maximise, and close that locks first only when asked to', async () => {
  const { page } = await ouvrir();
  await deverrouiller(page);
  await page.click('#bt-reduire');
  await page.click('#bt-agrandir');
  await page.evaluate(() => { Etat.reglages.verrouillerAuMasquage = false; });
  await page.click('#bt-fermer');
  await attendre(page, () => globalThis.__pontFactice.journal.some(([, n]) => n === 'fenetre_masquer'));
  assert.equal(await page.evaluate(() => Etat.verrouille), false);
  await page.evaluate(() => {
    Etat.reglages.verrouillerAuMasquage = true;
    const invoquer = globalThis.__TAVISEN__.core.invoke;
    // Whether the vault was already locked when the page asked the host to hide.
    globalThis.__TAVISEN__.core.invoke = (nom, a) => {
      if (nom === 'fenetre_masquer') globalThis.__verrouilleAuMasquage = Etat.verrouille;
      return invoquer(nom, a);
    };
  });
  await page.click('#bt-fermer');
  await attendre(page, () => globalThis.__pontFactice.journal.filter(([, n]) => n === 'fenetre_masquer').length === 2);
  const fenetre = (await journal(page)).filter(([q, n]) => q === 'invoke' && n.startsWith('fenetre_')).map(([, n]) => n);
  assert.deepEqual(fenetre, ['fenetre_afficher', 'fenetre_reduire', 'fenetre_agrandir', 'fenetre_masquer', 'fenetre_masquer']);
  assert.deepEqual(await page.evaluate(() => [Etat.verrouille, globalThis.__verrouilleAuMasquage]), [true, true]);
});

test('host events: the generator only while unlocked; the lock without showing the window', async () => {
  const { page } = await ouvrir();
  await page.evaluate(vuesFactices);
  await evenement(page, 'tavisen://generateur');
  await evenement(page, 'tavisen://verrouiller');
  assert.deepEqual(await page.evaluate(() => [Etat.vue, document.querySelector('#form-auth') !== null]), ['coffre', true]);
  await deverrouiller(page, { factices: false });
  await evenement(page, 'tavisen://generateur');
  assert.deepEqual(await page.evaluate(() => [Etat.vue, document.querySelector('#contenu').textContent]), ['generateur', 'generateur']);
  const affichages = (await journal(page)).filter(([, n]) => n === 'fenetre_afficher').length;
  await evenement(page, 'tavisen://verrouiller');
  assert.equal(await page.evaluate(() => Etat.verrouille), true);
  assert.equal((await journal(page)).filter(([, n]) => n === 'fenetre_afficher').length, affichages);
  await page.evaluate(() => Auth.verrouiller());
  assert.equal(await texteErreur(page), null);
  // The global shortcut registered at boot asks the host to show the window, locked or not.
  await page.evaluate(() => globalThis.__pontFactice.presser('CommandOrControl+Shift+L'));
  await attendre(page, (n) => globalThis.__pontFactice.journal.filter(([, x]) => x === 'fenetre_afficher').length === n + 1, affichages);
});

test('timers: the security alert 1500 ms after the display, one wake-up synchronisation per 15 s', async () => {
  const { page } = await ouvrir({ horloge: DEBUT });
  await deverrouiller(page);
  const alertes = async () => (await vues(page)).filter(([q]) => q === 'alerte').length;
  await page.clock.runFor(1400);
  assert.equal(await alertes(), 0);
  await page.clock.runFor(100);
  assert.equal(await alertes(), 1);

  await page.evaluate(() => {
    globalThis.__reveils = 0;
    const reprendre = Sync.reprendre;
    Sync.reprendre = () => { globalThis.__reveils += 1; return reprendre(); };
  });
  const reveil = () => page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await reveil();
  await page.clock.runFor(14000);
  await reveil();
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  assert.equal(await page.evaluate(() => globalThis.__reveils), 1);
  await page.clock.runFor(1000);
  await reveil();
  assert.equal(await page.evaluate(() => globalThis.__reveils), 2);

  // Locked before the delay ran out: no alert for a vault that is gone.
  await page.evaluate(() => Auth.verrouiller());
  await deverrouiller(page, { factices: false });
  await page.evaluate(() => Auth.verrouiller());
  await page.clock.runFor(2000);
  assert.equal(await alertes(), 1);
  // Locked, a wake-up synchronises nothing.
  await page.clock.runFor(15000);
  await reveil();
  assert.equal(await page.evaluate(() => globalThis.__reveils), 2);
  assert.deepEqual(Object.keys(await fichiers(page)).sort(), ['coffre.bin', 'session.bin']);
});

test('the network events set the state and the indicator; a change of system theme reapplies the theme', async () => {
  const { page } = await ouvrir();
  await deverrouiller(page);
  await page.evaluate(() => {
    globalThis.__appels = [];
    for (const [module, nom] of [[Sync, 'reprendre'], [UI, 'appliquerTheme']]) {
      const avant = module[nom];
      module[nom] = (...a) => { globalThis.__appels.push(nom); return avant(...a); };
    }
  });
  await page.evaluate(() => window.dispatchEvent(new Event('offline')));
  assert.deepEqual(await page.evaluate(() => [Etat.enLigne, Etat.synchronisation, document.getElementById('bt-etat').textContent]),
    [false, 'horsligne', 'Hors ligne — modifications conservées']);
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  assert.equal(await page.evaluate(() => Etat.enLigne), true);
  await page.emulateMedia({ colorScheme: 'dark' });
  await attendre(page, () => globalThis.__appels.includes('appliquerTheme'));
  assert.deepEqual(await page.evaluate(() => globalThis.__appels), ['reprendre', 'appliquerTheme']);
});
