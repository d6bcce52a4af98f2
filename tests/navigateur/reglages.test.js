'use strict';
// The settings view in Chromium, through the real sign-in against the test server: every
// change applied and sealed at once (read back from the bridge's files), start with Windows
// through the host, the synchronisation status, lock and sign-out, and the update check.
const test = require('node:test');
const assert = require('node:assert/strict');
const { monter, item, toast, toastsMontres, oublierToasts, propres, confirmation } = require('./coffre-outils.js');
const { fichiers, journal, evenement, attendre, connecter, suivreToasts, toastsVus } = require('./auth-outils.js');

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

const VERSION = '1.0.0';
// 10:00 in Paris, the browsers' time zone.
const DEBUT = Date.parse('2026-03-02T09:00:00Z');

async function ouvrirReglages(o = {}) {
  const compte = await m.compte([item({ type: 'login', name: 'Messagerie', fields: { password: 'x' } })]);
  const argument = { ...(o.argument || {}), reponses: { version_application: VERSION, ...((o.argument || {}).reponses) } };
  const r = await m.ouvrirCoffre(compte, { ...o, argument });
  await r.page.click('[data-vue="reglages"]');
  await r.page.waitForSelector('#rg-maj');
  return { ...r, compte };
}

const scelle = async (page) => {
  const texte = (await fichiers(page))['reglages.bin'];
  return texte === undefined ? undefined : JSON.parse(texte);
};

// Waits until what is sealed satisfies the condition (run here, on the parsed record).
async function scelleQuand(page, condition) {
  const limite = Date.now() + 15000;
  for (;;) {
    const r = await scelle(page);
    if (r !== undefined && condition(r)) return r;
    if (Date.now() > limite) throw new Error(`délai dépassé : ${condition} (scellé : ${JSON.stringify(r)})`);
    await new Promise((f) => setTimeout(f, 20));
  }
}

// Counts the vault loads of this page's session: the file's other pages synchronise on clocks
// of their own.
async function chargementsDe(page) {
  const jeton = await page.evaluate(() => Etat.session.token);
  return () => m.serveur.requetes('load_vault').filter((r) => r.jeton === jeton).length;
}

const basculer = (page, chemin) => page.click(`input[data-bascule="${chemin}"] + .bascule-piste`);
const coche = (page, chemin) => page.$eval(`input[data-bascule="${chemin}"]`, (c) => c.checked);
const choisir = (page, cle, valeur) => page.selectOption(`select[data-choix="${cle}"]`, String(valeur));
const texteDe = (page, selecteur) => page.$eval(selecteur, (x) => x.textContent);

test('the view shows the settings in force, every value escaped, a stored value no option offers kept', async () => {
  const reglages = { verrouillageMinutes: 240, effacerPressePapiersSecondes: 60, raccourciGlobal: 'CommandOrControl+<b>K</b>' };
  const { page, erreurs, compte } = await ouvrirReglages({
    argument: { fichiers: { 'reglages.bin': JSON.stringify(reglages) }, reponses: { version_application: '2.0<img src=x>' } },
  });
  const vue = await page.evaluate(() => ({
    titres: [...document.querySelectorAll('.carte-titre')].map((h) => h.textContent),
    choix: Object.fromEntries([...document.querySelectorAll('select[data-choix]')].map((s) => [s.dataset.choix, s.value])),
    choisies: [...document.querySelectorAll('select[data-choix="verrouillageMinutes"] option')].filter((o) => o.defaultSelected).length,
    bascules: Object.fromEntries([...document.querySelectorAll('input[data-bascule]')].map((c) => [c.dataset.bascule, c.checked])),
    raccourci: document.querySelector('kbd.raccourci').textContent,
    balises: document.querySelectorAll('#contenu b, #contenu img').length,
    lignes: [...document.querySelectorAll('.ligne-reglage')].map((l) => l.querySelector('.lr-texte').textContent),
  }));
  assert.deepEqual(vue.titres, ['Apparence', 'Sécurité', 'Synchronisation', 'Notifications Windows', 'Intégration Windows',
    'Compte', 'À propos']);
  // 240 minutes is within bounds but offered by no option: the first one shows, unselected.
  assert.deepEqual(vue.choix, { theme: 'auto', verrouillageMinutes: '0', effacerPressePapiersSecondes: '60', syncMinutes: '5' });
  assert.equal(vue.choisies, 0);
  assert.deepEqual(vue.bascules, { verrouillerAuMasquage: true, 'notifications.securite': true, 'notifications.connexions': true,
    'notifications.synchronisation': false, demarrageAuto: false });
  assert.equal(vue.raccourci, 'Ctrl+<b>K</b>');
  assert.equal(vue.balises, 0);
  assert.ok(vue.lignes.includes(`Connecté${compte.username}`), vue.lignes.join(' | '));
  assert.ok(vue.lignes.includes(`Tavisen pour WindowsVersion 2.0<img src=x> · serveur ${m.serveur.adresse}`), vue.lignes.join(' | '));

  // Changing something else seals the whole record with the odd value untouched.
  await basculer(page, 'notifications.synchronisation');
  await scelleQuand(page, (r) => r.notifications.synchronisation === true);
  assert.equal((await scelle(page)).verrouillageMinutes, 240);
  assert.equal(await page.evaluate(() => Etat.reglages.verrouillageMinutes), 240);
  assert.deepEqual(propres(erreurs), []);
});

test('with the default shortcut the key label reads Ctrl+Shift+L; nobody signed in shows no name', async () => {
  const { page } = await ouvrirReglages();
  assert.equal(await texteDe(page, 'kbd.raccourci'), 'Ctrl+Shift+L');
  const nom = await page.evaluate(() => {
    const session = Etat.session;
    Etat.session = null;
    const html = Reglages.rendre();
    Etat.session = session;
    const gabarit = document.createElement('div');
    gabarit.innerHTML = html;
    return [...gabarit.querySelectorAll('.ligne-reglage')].find((l) => l.textContent.startsWith('Connecté')).querySelector('small').textContent;
  });
  assert.equal(nom, '—');
});

test('every choice is sealed at once, as a number where it reads as one, and acts without a restart', async () => {
  const { page } = await ouvrirReglages({ horloge: DEBUT });
  const chargements = await chargementsDe(page);

  await choisir(page, 'theme', 'sombre');
  await scelleQuand(page, (r) => r.theme === 'sombre');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'sombre');

  await choisir(page, 'effacerPressePapiersSecondes', 10);
  await scelleQuand(page, (r) => r.effacerPressePapiersSecondes === 10);

  // "Jamais": six minutes without activity no longer lock (the default was five).
  await choisir(page, 'verrouillageMinutes', 0);
  await scelleQuand(page, (r) => r.verrouillageMinutes === 0);
  await page.clock.runFor(6 * 60000);
  assert.equal(await page.evaluate(() => Etat.verrouille), false);

  // The periodic synchronisation starts again on the new period: nothing at the old one.
  await choisir(page, 'syncMinutes', 15);
  await scelleQuand(page, (r) => r.syncMinutes === 15);
  const avant = chargements();
  await page.clock.runFor(15 * 60000 - 1000);
  assert.equal(chargements(), avant);
  await page.clock.runFor(2000);
  await attendre(page, () => Etat.synchronisation === 'inactive' && !document.querySelector('.bt-etat.encours'));
  assert.equal(chargements(), avant + 1);

  await choisir(page, 'verrouillageMinutes', 1);
  await scelleQuand(page, (r) => r.verrouillageMinutes === 1);
  await page.clock.runFor(61000);
  await page.waitForSelector('#form-auth');
  assert.match(await texteDe(page, '.auth-erreur'), /inactivité/);
  // Numbers stay numbers in the file, and the other members are all there.
  const r = await scelle(page);
  assert.deepEqual([typeof r.syncMinutes, typeof r.effacerPressePapiersSecondes, r.theme], ['number', 'number', 'sombre']);
  assert.deepEqual(Object.keys(r), Object.keys(await page.evaluate(() => REGLAGES_DEFAUT)));
});

test('every toggle is sealed at once; start with Windows asks the host; folding away locks when on', async () => {
  const { page } = await ouvrirReglages();
  const cas = [
    ['notifications.securite', (r) => r.notifications.securite === false],
    ['notifications.connexions', (r) => r.notifications.connexions === false],
    ['notifications.synchronisation', (r) => r.notifications.synchronisation === true],
    ['demarrageAuto', (r) => r.demarrageAuto === true],
    ['verrouillerAuMasquage', (r) => r.verrouillerAuMasquage === false],
  ];
  for (const [chemin, condition] of cas) {
    await basculer(page, chemin);
    await scelleQuand(page, condition);
  }
  const demandes = (await journal(page)).filter(([q, n]) => q === 'invoke' && n === 'demarrage_auto_definir').map(([, , a]) => a);
  assert.deepEqual(demandes, [{ actif: true }]);
  assert.equal(await coche(page, 'demarrageAuto'), true);
  assert.deepEqual(await page.evaluate(() => Etat.reglages.notifications),
    { synchronisation: true, securite: false, connexions: false });

  // The host hid the window on its own (close request, tray icon): off, the vault stays open.
  await evenement(page, 'tavisen://fenetre-masquee');
  assert.equal(await page.evaluate(() => Etat.verrouille), false);
  await basculer(page, 'verrouillerAuMasquage');
  await scelleQuand(page, (r) => r.verrouillerAuMasquage === true);
  await evenement(page, 'tavisen://fenetre-masquee');
  await page.waitForSelector('#form-auth');
  assert.equal(await page.evaluate(() => Etat.session), null);
});

test('start with Windows refused by the host: the switch goes back with its toast, on every attempt', async () => {
  const { page } = await ouvrirReglages({ argument: { echecs: { demarrage_auto_definir: "entrée de démarrage introuvable" } } });
  await suivreToasts(page);
  const refus = (n) => page.waitForFunction((k) => globalThis.__toastsVus
    .filter(([c, t]) => c.includes('toast-erreur') && t === 'Modification du démarrage automatique impossible').length === k, n);
  for (let essai = 1; essai <= 2; essai += 1) {
    await basculer(page, 'demarrageAuto');
    await refus(essai);
    assert.equal(await coche(page, 'demarrageAuto'), false);
    assert.equal(await page.evaluate(() => Etat.reglages.demarrageAuto), false);
  }
  // Sealed after each revert, with the previous value.
  await scelleQuand(page, (r) => r.demarrageAuto === false);
  assert.equal((await journal(page)).filter(([, n]) => n === 'demarrage_auto_definir').length, 2);

  // Switching it off when the entry has gone (removed outside the program) fails the same way.
  await page.evaluate(() => { delete globalThis.__pontFactice.etat.echecs.demarrage_auto_definir; });
  await basculer(page, 'demarrageAuto');
  await scelleQuand(page, (r) => r.demarrageAuto === true);
  await page.evaluate(() => { globalThis.__pontFactice.etat.echecs.demarrage_auto_definir = 'introuvable'; });
  await basculer(page, 'demarrageAuto');
  await refus(3);
  assert.equal(await coche(page, 'demarrageAuto'), true);
  await scelleQuand(page, (r) => r.demarrageAuto === true);
});

test('a seal that fails says so: the change stays applied for this session', async () => {
  const { page } = await ouvrirReglages();
  await page.evaluate(() => { globalThis.__pontFactice.etat.echecs.local_ecrire = 'écriture impossible : disque plein (os error 28)'; });
  await suivreToasts(page);
  await choisir(page, 'theme', 'clair');
  await page.waitForFunction(() => globalThis.__toastsVus.length > 0);
  assert.deepEqual(await toastsVus(page, 'erreur'), ['Réglage non enregistré sur ce poste']);
  assert.deepEqual(await page.evaluate(() => [Etat.reglages.theme, document.documentElement.dataset.theme]), ['clair', 'clair']);
  assert.equal(await scelle(page), undefined);
});

test('quick changes are sealed one after the other: the last state wins whatever order the host ends in', async () => {
  const { page } = await ouvrirReglages();
  // Each write of the settings waits until the test lets it through; writing happens then.
  await page.evaluate(() => {
    const invoquer = globalThis.__TAVISEN__.core.invoke;
    globalThis.__retenues = [];
    globalThis.__TAVISEN__.core.invoke = (nom, a) => {
      if (nom !== 'local_ecrire' || a.nom !== 'reglages.bin') return invoquer(nom, a);
      return new Promise((fin, echec) => globalThis.__retenues.push(() => invoquer(nom, a).then(fin, echec)));
    };
  });
  await choisir(page, 'theme', 'sombre');
  await basculer(page, 'notifications.securite');
  await choisir(page, 'syncMinutes', 30);
  await basculer(page, 'verrouillerAuMasquage');
  let plusEnAttente = 0;
  // The newest waiting write is always let through first: writes sent side by side would leave
  // the oldest state in the file.
  for (let tour = 0; tour < 20; tour += 1) {
    const enAttente = await page.evaluate(() => globalThis.__retenues.length);
    plusEnAttente = Math.max(plusEnAttente, enAttente);
    if (enAttente === 0) {
      const r = await scelle(page);
      if (r && r.verrouillerAuMasquage === false) break;
      await new Promise((f) => setTimeout(f, 20));
      continue;
    }
    await page.evaluate(() => globalThis.__retenues.pop()());
  }
  assert.equal(plusEnAttente, 1);
  const r = await scelle(page);
  assert.deepEqual([r.theme, r.notifications.securite, r.syncMinutes, r.verrouillerAuMasquage], ['sombre', false, 30, false]);
});

test('the synchronisation status in its three states, refreshed by "Synchroniser"', async () => {
  const { page } = await ouvrirReglages({ horloge: DEBUT });
  const statut = () => texteDe(page, '#rg-etat-sync');
  const redessiner = (changer) => page.evaluate(`(${changer})(); App.rafraichirVue();`);
  assert.equal(await statut(), 'Dernière synchronisation à 10:00');
  await redessiner(() => { Etat.enLigne = false; });
  assert.equal(await statut(), 'Hors ligne — les modifications repartiront au retour du réseau');
  await redessiner(() => { Etat.enLigne = true; Etat.derniereSync = null; });
  assert.equal(await statut(), 'Pas encore synchronisé');

  const chargements = await chargementsDe(page);
  const avant = chargements();
  await page.clock.runFor(4 * 60000);
  await page.click('#rg-sync');
  await toast(page, 'Synchronisation…');
  await page.waitForFunction(() => document.getElementById('rg-etat-sync').textContent === 'Dernière synchronisation à 10:04');
  assert.ok(chargements() > avant);
  assert.equal(await page.$eval('#rg-sync', (b) => b.disabled), false);
});

test('lock and sign-out from the view', async () => {
  const { page, compte } = await ouvrirReglages();
  await page.click('#rg-verrouiller');
  await page.waitForSelector('#form-auth');
  assert.equal(await page.evaluate(() => Etat.session), null);
  assert.equal(await page.inputValue('#auth-identifiant'), '');

  await connecter(page, compte.username, compte.motDePasse);
  // The lock kept the view.
  await page.waitForSelector('#rg-deconnecter');
  await page.click('#rg-deconnecter');
  const dialogue = await confirmation(page);
  assert.deepEqual(dialogue, {
    titre: 'Se déconnecter',
    texte: 'Le coffre local et le jeton de ce poste seront effacés. Vos données restent sur le serveur.',
    oui: ['Déconnecter', 'btn btn-danger'],
  });
  await page.click('#dlg-non');
  assert.equal(await page.evaluate(() => Etat.verrouille), false);
  assert.ok(Object.keys(await fichiers(page)).length > 0);

  await page.click('#rg-deconnecter');
  await page.click('#dlg-oui');
  await toast(page, 'Déconnecté — données locales effacées');
  assert.deepEqual(await fichiers(page), {});
  assert.equal(await page.inputValue('#auth-identifiant'), compte.username);
});

// The update file is cacheable on the server: a check that read it from the cache would miss
// the second version.
test('the update check bypasses the cache: a version published since the last check is seen', async () => {
  const { page } = await ouvrirReglages();
  const lectures = () => m.serveur.journal.filter((x) => x.chemin === '/telechargements/windows/version.json').length;
  const avant = lectures();
  m.serveur.reglages.miseAJour = { version: VERSION, notes: '' };
  await page.click('#rg-maj');
  await toast(page, 'Tavisen est à jour');
  m.serveur.reglages.miseAJour = { version: '1.1.0', notes: '' };
  await page.click('#rg-maj');
  await page.waitForSelector('#maj-ouvrir');
  assert.equal(lectures(), avant + 2);
});

test('the update check: newer, equal, older and missing versions, and every failure', async () => {
  const { page } = await ouvrirReglages();
  const cas = [
    ['plus récente', { version: '1.1.0', notes: '' }, 'dialogue'],
    ['la même', { version: VERSION, notes: 'x' }, 'Tavisen est à jour'],
    ['plus ancienne', { version: '0.9.0' }, 'dialogue'],
    ['sans version', { notes: 'Rien' }, 'Tavisen est à jour'],
    ['version vide', { version: '' }, 'Tavisen est à jour'],
    ['404', null, 'Vérification impossible'],
    ['pas du JSON', '<html>maintenance</html>', 'Vérification impossible'],
    ['version illisible', { version: { majeure: 2 } }, 'Vérification impossible'],
  ];
  for (const [nom, fichier, attendu] of cas) {
    m.serveur.reglages.miseAJour = fichier;
    await oublierToasts(page);
    await page.click('#rg-maj');
    if (attendu === 'dialogue') {
      await page.waitForSelector('#maj-plus-tard');
      await page.click('#maj-plus-tard');
      assert.equal(await page.evaluate(() => UI.dialogueOuvert()), false, nom);
    } else {
      const toasts = await toast(page, attendu);
      assert.deepEqual(toasts, [attendu], nom);
      assert.equal(await page.evaluate(() => UI.dialogueOuvert()), false, nom);
    }
    await page.waitForFunction(() => !document.getElementById('rg-maj').disabled);
    assert.equal(await texteDe(page, '#rg-maj'), 'Rechercher une mise à jour', nom);
  }

  // No answer at all; the button says it is busy meanwhile.
  let lacher;
  const retenue = new Promise((f) => { lacher = f; });
  await page.route('**/telechargements/windows/version.json', async (route) => { await retenue; await route.abort('connectionrefused'); },
    { times: 1 });
  await page.click('#rg-maj');
  await page.waitForFunction(() => document.getElementById('rg-maj').disabled);
  assert.equal(await texteDe(page, '#rg-maj'), 'Vérification…');
  lacher();
  await toast(page, 'Vérification impossible');
  await page.waitForFunction(() => !document.getElementById('rg-maj').disabled);
  assert.equal(await texteDe(page, '#rg-maj'), 'Rechercher une mise à jour');
});

test('the update dialog: escaped version and notes, "Télécharger" opens only an https address', async () => {
  const { page } = await ouvrirReglages();
  const pageParDefaut = `${m.serveur.adresse}/telechargements/windows/`;
  const cas = [
    ['https://exemple.test/Tavisen-1.1.0.exe', 'https://exemple.test/Tavisen-1.1.0.exe'],
    [undefined, pageParDefaut],
    ['http://exemple.test/Tavisen.exe', pageParDefaut],
    ['javascript:alert(1)', pageParDefaut],
    ['file:///C:/Windows/System32/calc.exe', pageParDefaut],
    ['https:exemple.test/x', pageParDefaut],
    ['https://moi:secret@exemple.test/', pageParDefaut],
    [' https://exemple.test/', pageParDefaut],
    ['https://exemple.test/\nhttps://autre.test/', pageParDefaut],
    [['https://exemple.test/'], pageParDefaut],
    ['https://[::1]:8443/a@b?c', 'https://[::1]:8443/a@b?c'],
    // What the URL parser mends and the host's opener refuses.
    ['https://ok.test\\@evil.test/', pageParDefaut],
    ['https:///nohost', pageParDefaut],
    ['https://@ok.test/', pageParDefaut],
    ['https://exemple.test:0/', pageParDefaut],
    ['https://exemple.test:65536/', pageParDefaut],
    ['https://exémple.test/', pageParDefaut],
    ['https://exemple.test/é', pageParDefaut],
  ];
  for (const [url, ouverte] of cas) {
    m.serveur.reglages.miseAJour = { version: '1.1.0<script>x</script>', notes: 'Corrige <img src=x onerror="alert(1)"> & le reste', url };
    await page.evaluate(() => { globalThis.__pontFactice.journal.length = 0; });
    await page.click('#rg-maj');
    await page.waitForSelector('#maj-ouvrir');
    const dialogue = await page.evaluate(() => ({
      titre: document.querySelector('.dlg-tete h2').textContent,
      largeur: document.querySelector('.dialogue').style.maxWidth,
      paragraphes: [...document.querySelectorAll('.dlg-corps p.dlg-texte')].map((p) => p.textContent),
      gras: document.querySelector('.dlg-corps strong').textContent,
      balises: document.querySelectorAll('.dlg-corps img, .dlg-corps script').length,
      boutons: [...document.querySelectorAll('.dlg-pied button')].map((b) => [b.id, b.className, b.textContent]),
    }));
    assert.deepEqual(dialogue, {
      titre: 'Mise à jour disponible',
      largeur: '440px',
      paragraphes: [`La version 1.1.0<script>x</script> est disponible (vous utilisez la ${VERSION}).`,
        'Corrige <img src=x onerror="alert(1)"> & le reste'],
      gras: '1.1.0<script>x</script>',
      balises: 0,
      boutons: [['maj-plus-tard', 'btn', 'Plus tard'], ['maj-ouvrir', 'btn btn-primaire', 'Télécharger']],
    }, String(url));
    await page.click('#maj-ouvrir');
    await attendre(page, () => globalThis.__pontFactice.journal.some(([q]) => q === 'openUrl'));
    assert.equal(await page.evaluate(() => UI.dialogueOuvert()), false);
    assert.deepEqual((await journal(page)).filter(([q]) => q === 'openUrl'), [['openUrl', ouverte]], String(url));
  }
});

test('an opener that refuses the address says so', async () => {
  const { page } = await ouvrirReglages();
  m.serveur.reglages.miseAJour = { version: '1.1.0', url: 'https://exemple.test/' };
  await page.evaluate(() => { globalThis.__pontFactice.etat.echecOuverture = true; });
  await page.click('#rg-maj');
  await page.click('#maj-ouvrir');
  await page.waitForFunction(() => globalThis.__pontFactice.toasts
    .some(([c, x]) => c.split(' ').includes('toast-erreur') && x === 'Ouverture de la page de téléchargement impossible'));
});

// The answer, held by the test, arrives once the vault is locked, or locked and opened again.
// The page has dealt with it once a task has run after its body was read (or, for a failure,
// after its status came): what remains of the check runs in the microtasks before that task.
test('an update answer that arrives after a lock shows nothing', async () => {
  const { page, compte } = await ouvrirReglages();
  await page.evaluate(() => {
    const chercher = window.fetch;
    window.fetch = async (...args) => {
      const reponse = await chercher(...args);
      if (!String(args[0]).endsWith('/version.json')) return reponse;
      const fin = () => setTimeout(() => { globalThis.__majTraitee = true; }, 0);
      if (!reponse.ok) fin();
      const lire = reponse.text.bind(reponse);
      reponse.text = async () => { const texte = await lire(); fin(); return texte; };
      return reponse;
    };
  });
  const cas = [
    ['verrouillé', { version: '3.0.0' }, false],
    ['verrouillé, en échec', null, false],
    ['rouvert depuis', { version: '3.0.0' }, true],
  ];
  for (const [nom, fichier, rouvrir] of cas) {
    m.serveur.reglages.miseAJour = fichier;
    let lacher;
    const retenue = new Promise((f) => { lacher = f; });
    await page.route('**/telechargements/windows/version.json', async (route) => { await retenue; await route.continue(); }, { times: 1 });
    await page.evaluate(() => { globalThis.__majTraitee = false; });
    await oublierToasts(page);
    await page.click('#rg-maj');
    await page.waitForFunction(() => document.getElementById('rg-maj').disabled);
    await page.evaluate(() => Auth.verrouiller());
    await page.waitForSelector('#auth-motdepasse');
    if (rouvrir) {
      await connecter(page, compte.username, compte.motDePasse);
      await page.waitForSelector('#lateral');
      await oublierToasts(page);
    }
    lacher();
    await page.waitForFunction(() => globalThis.__majTraitee === true);
    assert.equal(await page.evaluate(() => UI.dialogueOuvert()), false, nom);
    assert.deepEqual(await toastsMontres(page), [], nom);
    if (!rouvrir) {
      await connecter(page, compte.username, compte.motDePasse);
      await page.waitForSelector('#lateral');
    }
    await page.click('[data-vue="reglages"]');
    await page.waitForSelector('#rg-maj');
  }
});

test('a dialog the check opens still opens after the user has left the view', async () => {
  const { page } = await ouvrirReglages();
  m.serveur.reglages.miseAJour = { version: '3.0.0' };
  let lacher;
  const retenue = new Promise((f) => { lacher = f; });
  await page.route('**/telechargements/windows/version.json', async (route) => { await retenue; await route.continue(); }, { times: 1 });
  await page.click('#rg-maj');
  await page.click('[data-vue="generateur"]');
  lacher();
  await page.waitForSelector('#maj-ouvrir');
  assert.equal(await page.evaluate(() => Etat.vue), 'generateur');
});

test('outside the client: start with Windows always goes back, "Télécharger" only closes the dialog', async () => {
  const compte = await m.compte([]);
  const { page } = await m.navigateur.ouvrir({});
  await page.waitForSelector('#auth-identifiant');
  await connecter(page, compte.username, compte.motDePasse);
  await page.waitForSelector('#lateral');
  await page.click('[data-vue="reglages"]');
  await suivreToasts(page);
  for (let essai = 1; essai <= 2; essai += 1) {
    await basculer(page, 'demarrageAuto');
    await page.waitForFunction((n) => globalThis.__toastsVus.filter(([c]) => c.includes('toast-erreur')).length === n, essai);
    assert.equal(await coche(page, 'demarrageAuto'), false);
  }
  m.serveur.reglages.miseAJour = { version: '9.9.9', url: 'https://exemple.test/' };
  await page.click('#rg-maj');
  await page.click('#maj-ouvrir');
  assert.equal(await page.evaluate(() => UI.dialogueOuvert()), false);
  assert.equal(await page.evaluate(() => Etat.reglages.demarrageAuto), false);
});
