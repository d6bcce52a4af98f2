'use strict';
// Sign-in against the test server, in Chromium under the host's policy: online, second factor,
// forced change, offline unlock, lock and sign-out, and what each leaves in memory and on disk.
const test = require('node:test');
const assert = require('node:assert/strict');
const { semerCompte } = require('../serveur/comptes.js');
const {
  monter, fichiers, journal, evenement, attendre, jusqua, demarre, couper, connecter, pose, texteErreur, suivreToasts,
  toastsVus,
} = require('./auth-outils.js');

let m;
test.before(async () => {
  m = await monter();
  await semerCompte(m.serveur, 'alice', 'cheval correct', { demonstration: true });
  await semerCompte(m.serveur, 'bruno', 'b-secret', { demonstration: true, codeMfa: '123456' });
  await semerCompte(m.serveur, 'carole', 'c-secret', { demonstration: true, mustReset: true });
  // An account with nothing in it: its cache holds no envelope that could prove a password.
  await semerCompte(m.serveur, 'denis', 'd-secret');
});
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

// Chromium reports every refused or cut request on the console; those are the tests' own doing.
const propres = (erreurs) => erreurs.filter((t) => !/^Failed to load resource/.test(t));

async function ouvrir(o = {}) {
  const r = await m.ouvrir(o);
  await demarre(r.page);
  return r;
}

const etat = (page) => page.evaluate(() => ({
  session: Etat.session === null ? null : { username: Etat.session.username, token: typeof Etat.session.token },
  verrouille: Etat.verrouille,
  mfa: Etat.mfaEnAttente,
  entrees: Etat.entrees.length,
  journal: Etat.journal.length,
  parametres: Etat.parametres,
  enLigne: Etat.enLigne,
}));
const focus = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const requetes = (action) => m.serveur.requetes(action);

async function deverrouille(page, identifiant, motDePasse) {
  await connecter(page, identifiant, motDePasse);
  await page.waitForSelector('#lateral');
}

test('a wrong password, a refusal and empty fields keep the login screen and send what they should', async () => {
  const { page, erreurs } = await ouvrir();
  assert.equal(await focus(page), 'auth-identifiant');
  const avant = requetes('login').length;
  await page.fill('#auth-identifiant', '   ');
  await page.fill('#auth-motdepasse', 'x');
  await page.evaluate(() => document.getElementById('form-auth').requestSubmit());
  await page.fill('#auth-identifiant', 'alice');
  await page.fill('#auth-motdepasse', '');
  await page.evaluate(() => document.getElementById('form-auth').requestSubmit());
  assert.equal(requetes('login').length, avant, 'nothing is sent without both fields');

  await connecter(page, '  alice  ', 'mauvais ');
  await pose(page);
  assert.equal(await texteErreur(page), 'Identifiant ou mot de passe incorrect.');
  assert.equal(requetes('login').at(-1).corps.username, 'alice');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('auth-identifiant').value,
    document.getElementById('auth-motdepasse').value]), ['alice', '']);
  assert.equal(await focus(page), 'auth-motdepasse');

  m.serveur.forcer('login', { statut: 403, corps: { error: 'Compte <b>suspendu</b> & bloqué' }, fois: 1 });
  await connecter(page, 'alice', 'cheval correct');
  await pose(page);
  assert.equal(await texteErreur(page), 'Compte <b>suspendu</b> & bloqué');
  assert.equal(await page.$$eval('.auth-erreur b', (b) => b.length), 0);
  m.serveur.forcer('login', { statut: 403, texte: 'pas du JSON', fois: 1 });
  await connecter(page, 'alice', 'cheval correct');
  await pose(page);
  assert.equal(await texteErreur(page), 'Erreur serveur (403)');
  m.serveur.forcer('login', { statut: 500, corps: {}, fois: 1 });
  await connecter(page, 'alice', 'cheval correct');
  await pose(page);
  assert.equal(await texteErreur(page), 'Erreur serveur (500)');
  assert.equal((await etat(page)).session, null);
  assert.deepEqual(propres(erreurs), []);
});

test('the show button switches the field and keeps the focus in it; the submit is busy while it runs', async () => {
  const { page } = await ouvrir();
  await page.fill('#auth-motdepasse', 'abc');
  await page.click('#auth-oeil');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('auth-motdepasse').type,
    document.activeElement.id, document.getElementById('auth-oeil').getAttribute('aria-label')]), ['text', 'auth-motdepasse', 'Afficher']);
  await page.click('#auth-oeil');
  assert.equal(await page.$eval('#auth-motdepasse', (c) => c.type), 'password');

  const avant = requetes('login').length;
  const retenue = m.serveur.retenir('login');
  await connecter(page, 'alice', 'cheval correct');
  await retenue.arrivee;
  assert.deepEqual(await page.$eval('#auth-valider', (b) => [b.disabled, b.textContent]), [true, 'Déverrouillage…']);
  // A second press while busy sends nothing more, even with the password typed again: no second
  // login call in the page (it would be made at the press itself), one request at the server.
  await page.evaluate(() => {
    globalThis.__connexions = 0;
    const connexion = Api.connexion;
    Api.connexion = (...a) => { globalThis.__connexions += 1; return connexion(...a); };
  });
  await page.fill('#auth-motdepasse', 'cheval correct');
  await page.keyboard.press('Enter');
  await page.$eval('#auth-valider', (b) => b.click());
  assert.equal(await page.evaluate(() => globalThis.__connexions), 0);
  retenue.relacher();
  await page.waitForSelector('#lateral');
  assert.equal(requetes('login').length - avant, 1);
});

test('an online unlock opens the vault, writes the session file, registers the device once and notifies', async () => {
  const { page, erreurs } = await ouvrir();
  const avant = requetes('device_register').length;
  await deverrouille(page, ' alice ', 'cheval correct');
  const e = await etat(page);
  assert.deepEqual(e.session, { username: 'alice', token: 'string' });
  assert.equal(e.verrouille, false);
  assert.equal(e.entrees, 5);
  await attendre(page, () => globalThis.__pontFactice.journal.some(([q]) => q === 'notification'));
  const j = await journal(page);
  assert.deepEqual(j.filter(([q]) => q === 'notification'), [['notification', 'Tavisen', 'Coffre déverrouillé pour alice.']]);
  const session = JSON.parse((await fichiers(page))['session.bin']);
  assert.deepEqual(Object.keys(session).sort(), ['email', 'le', 'salt', 'token', 'userId', 'username']);
  assert.equal(session.username, 'alice');
  await jusqua(() => requetes('device_register').length > avant);
  const enregistrements = requetes('device_register').slice(avant);
  assert.equal(enregistrements.length, 1);
  assert.deepEqual(enregistrements[0].corps, { client_id: 'bureau-windows', name: 'Client Windows', browser: 'Tavisen Desktop', os: 'Windows 11' });
  // Neither the password nor the key is anywhere on disk.
  const disque = JSON.stringify(await fichiers(page));
  assert.ok(!disque.includes('cheval correct'));
  assert.ok(!disque.includes('Banque en ligne'));
  assert.deepEqual(propres(erreurs), []);
});

test('the opening waits for the session file but not for the device registration', async () => {
  const { page } = await ouvrir();
  await page.evaluate(() => {
    const invoquer = globalThis.__TAVISEN__.core.invoke;
    globalThis.__ecriture = new Promise((r) => { globalThis.__ecrire = r; });
    globalThis.__TAVISEN__.core.invoke = async (nom, a) => {
      if (nom === 'local_ecrire' && a.nom === 'session.bin') {
        globalThis.__ecritureEnCours = true;
        await globalThis.__ecriture;
      }
      return invoquer(nom, a);
    };
  });
  const enregistrement = m.serveur.retenir('device_register');
  await connecter(page, 'alice', 'cheval correct');
  await attendre(page, () => globalThis.__ecritureEnCours === true);
  assert.deepEqual(await page.evaluate(() => [Etat.verrouille, document.getElementById('lateral')]), [true, null]);
  await page.evaluate(() => globalThis.__ecrire());
  await enregistrement.arrivee;
  // The registration is still held by the server while the vault is already shown.
  await page.waitForSelector('#lateral');
  assert.equal(await page.evaluate(() => Etat.verrouille), false);
  enregistrement.relacher();
});

test('without the connexions category there is no notice, and a failed registration changes nothing', async () => {
  const reglages = JSON.stringify({ notifications: { connexions: false } });
  const { page } = await ouvrir({ argument: { fichiers: { 'reglages.bin': reglages } } });
  m.serveur.forcer('device_register', { statut: 500, corps: { error: 'panne' }, fois: 1 });
  await deverrouille(page, 'alice', 'cheval correct');
  assert.equal((await etat(page)).verrouille, false);
  assert.deepEqual((await journal(page)).filter(([q]) => q === 'notification'), []);
});

test('the second factor: six digits only, a wrong code stays, "Retour" forgets the password', async () => {
  const { page, erreurs } = await ouvrir();
  await connecter(page, 'bruno', 'b-secret');
  await page.waitForSelector('#form-mfa');
  assert.deepEqual((await etat(page)).mfa, { identifiant: 'bruno', motDePasse: 'b-secret' });
  assert.equal(await focus(page), 'mfa-code');
  assert.equal(await page.$eval('#mfa-code', (c) => c.maxLength), 6);
  const avant = requetes('login').length;
  for (const code of ['12345', '12a456', '12 345']) {
    await page.fill('#mfa-code', code);
    await page.click('#mfa-valider');
    assert.equal(await texteErreur(page), 'Le code comporte 6 chiffres.', code);
  }
  assert.equal(requetes('login').length, avant);

  await page.fill('#mfa-code', '654321');
  await page.click('#mfa-valider');
  await pose(page);
  assert.equal(await texteErreur(page), 'Code incorrect.');
  assert.equal(await focus(page), 'mfa-code');
  assert.equal(await page.$eval('#mfa-code', (c) => c.value), '');

  m.serveur.forcer('login', { statut: 200, corps: { success: true, mfa_required: true }, fois: 1 });
  await page.fill('#mfa-code', '111111');
  await page.click('#mfa-valider');
  await pose(page);
  assert.equal(await texteErreur(page), 'Code de vérification requis.');
  await couper(page, 'login');
  await page.fill('#mfa-code', '111111');
  await page.click('#mfa-valider');
  await pose(page);
  assert.equal(await texteErreur(page), 'Serveur injoignable.');

  await page.click('#mfa-retour');
  assert.equal((await etat(page)).mfa, null);
  assert.equal(await page.$eval('#auth-identifiant', (c) => c.value), '');

  await connecter(page, 'bruno', 'b-secret');
  await page.waitForSelector('#form-mfa');
  await page.fill('#mfa-code', '123456');
  await page.click('#mfa-valider');
  await page.waitForSelector('#lateral');
  const e = await etat(page);
  assert.equal(e.mfa, null);
  assert.equal(e.session.username, 'bruno');
  assert.equal(requetes('login').at(-1).corps.totp, '123456');
  assert.deepEqual(propres(erreurs), []);
});

test('the pending password goes with the host\'s lock event and after the inactivity delay', async () => {
  const { page } = await ouvrir({ horloge: Date.parse('2026-03-02T09:00:00Z') });
  await connecter(page, 'bruno', 'b-secret');
  await page.waitForSelector('#form-mfa');
  await evenement(page, 'tavisen://verrouiller');
  assert.equal((await etat(page)).mfa, null);
  assert.ok(await page.$('#form-auth'));

  // The host's lock arrives while the code is being checked: the answer opens nothing.
  await connecter(page, 'bruno', 'b-secret');
  await page.waitForSelector('#form-mfa');
  const retenue = m.serveur.retenir('login');
  await page.evaluate(() => {
    const connexion = Api.connexion;
    Api.connexion = async (...a) => {
      try { return await connexion(...a); } finally { globalThis.__repondu = true; }
    };
  });
  await page.fill('#mfa-code', '123456');
  await page.click('#mfa-valider');
  await retenue.arrivee;
  await evenement(page, 'tavisen://verrouiller');
  retenue.relacher();
  await attendre(page, () => globalThis.__repondu === true);
  assert.equal(m.serveur.requetes('login').at(-1).statut, 200);
  assert.deepEqual(await etat(page).then((e) => [e.session, e.mfa]), [null, null]);
  assert.equal(await page.$('#lateral'), null);

  await connecter(page, 'bruno', 'b-secret');
  await page.waitForSelector('#form-mfa');
  await page.clock.runFor(4 * 60000);
  await page.mouse.move(10, 200);
  await page.clock.runFor(4 * 60000);
  assert.notEqual((await etat(page)).mfa, null, 'activity on the code screen re-arms the delay');
  await page.clock.runFor(60000 + 100);
  assert.equal((await etat(page)).mfa, null);
  assert.equal(await texteErreur(page), "Coffre verrouillé après une période d'inactivité.");
});

test('a forced password change refuses the unlock, writes no session file and keeps nothing decrypted', async () => {
  const { page } = await ouvrir();
  await connecter(page, 'carole', 'c-secret');
  await pose(page);
  assert.equal(await texteErreur(page),
    'Un changement de mot de passe vous est imposé. Effectuez-le depuis le portail web, puis revenez.');
  const e = await etat(page);
  assert.deepEqual([e.session, e.verrouille, e.entrees, e.journal, e.parametres], [null, true, 0, 0, null]);
  assert.equal((await fichiers(page))['session.bin'], undefined);
  assert.equal(await page.$eval('#auth-identifiant', (c) => c.value), 'carole');
});

test('a load refused at opening abandons the unlock with its text', async () => {
  const { page } = await ouvrir();
  m.serveur.forcer('load_vault', { statut: 401, corps: { error: 'Jeton invalide' }, fois: 1 });
  await connecter(page, 'alice', 'cheval correct');
  await pose(page);
  assert.equal(await texteErreur(page), 'Identifiant ou mot de passe incorrect.');
  // The login answered but the load did not, and there is no cache yet.
  await couper(page, 'load_vault');
  await connecter(page, 'alice', 'cheval correct');
  await pose(page);
  assert.equal(await texteErreur(page), 'Aucune donnée hors ligne pour ce compte.');
  assert.equal((await etat(page)).session, null);
  assert.equal((await fichiers(page))['session.bin'], undefined);
});

test('offline unlock: the right password opens the cache, a wrong one or another user does not', async () => {
  const debut = Date.parse('2026-03-02T09:00:00Z');
  const { page, erreurs } = await ouvrir({ horloge: debut });
  const avant = requetes('device_register').length;
  await deverrouille(page, 'alice', 'cheval correct');
  // The device registers in the background: counted once it has, not at the lock.
  await jusqua(() => requetes('device_register').length > avant);
  await page.evaluate(() => Auth.verrouiller());
  const apresLock = requetes('device_register').length;

  const horsLigne = async (identifiant, motDePasse) => {
    await couper(page, 'login');
    await couper(page, 'load_vault');
    await connecter(page, identifiant, motDePasse);
    await pose(page);
  };
  // A login that is answered, even with an error, never goes to the cache: had it gone, the
  // reachable server's load would have shown the offline failure instead.
  for (const [statut, texte] of [[500, 'Erreur serveur (500)'], [401, 'Identifiant ou mot de passe incorrect.']]) {
    m.serveur.forcer('login', { statut, corps: {}, fois: 1 });
    await connecter(page, 'alice', 'cheval correct');
    await pose(page);
    assert.equal(await texteErreur(page), texte, String(statut));
    assert.equal((await etat(page)).session, null);
  }
  for (const identifiant of ['bruno', 'Alice']) {
    await couper(page, 'login');
    await connecter(page, identifiant, 'cheval correct');
    await pose(page);
    assert.equal(await texteErreur(page), 'Serveur injoignable et aucune donnée hors ligne pour ce compte.', identifiant);
  }
  await horsLigne('alice', 'cheval incorrect');
  assert.equal(await texteErreur(page), 'Mot de passe incorrect, ou aucune donnée hors ligne exploitable.');
  let e = await etat(page);
  assert.deepEqual([e.session, e.entrees, e.journal, e.parametres], [null, 0, 0, null]);

  // The server is back between the failed login and the load: that load proves nothing.
  await couper(page, 'login');
  await connecter(page, 'alice', 'cheval correct');
  await pose(page);
  assert.equal(await texteErreur(page), 'Mot de passe incorrect, ou aucune donnée hors ligne exploitable.');
  assert.equal((await etat(page)).session, null);

  const avantFichiers = (await fichiers(page))['session.bin'];
  await suivreToasts(page);
  await horsLigne('alice', 'cheval correct');
  await page.waitForSelector('#lateral');
  e = await etat(page);
  assert.deepEqual([e.session.username, e.verrouille, e.entrees, e.enLigne], ['alice', false, 5, false]);
  assert.equal(await page.$eval('#bt-etat', (b) => b.textContent), 'Hors ligne — modifications conservées');
  assert.deepEqual((await toastsVus(page, 'info')).at(-1), 'Mode hors ligne — données du 02 mars 2026');
  // No session file written, no device registered, no notice.
  assert.equal((await fichiers(page))['session.bin'], avantFichiers);
  assert.equal(requetes('device_register').length, apresLock);
  assert.equal((await journal(page)).filter(([q]) => q === 'notification').length, 1);
  assert.deepEqual(propres(erreurs), []);
});

test('offline unlock needs an envelope the key opens: none in the cache, or none but items', async () => {
  const echec = 'Mot de passe incorrect, ou aucune donnée hors ligne exploitable.';
  const cas = [
    // [account, its password, cache without its settings envelope, password typed, unlocks]
    ['denis', 'd-secret', false, 'd-secret', false],
    ['denis', 'd-secret', false, 'autre', false],
    // Without the settings envelope only the items can tell a wrong password.
    ['alice', 'cheval correct', true, 'cheval incorrect', false],
    ['alice', 'cheval correct', true, 'cheval correct', true],
  ];
  for (const [compte, secret, sansParametres, motDePasse, ouvre] of cas) {
    const { page } = await ouvrir();
    await deverrouille(page, compte, secret);
    await page.evaluate(() => Auth.verrouiller());
    if (sansParametres) {
      await page.evaluate(() => {
        const f = globalThis.__pontFactice.fichiers;
        f['coffre.bin'] = JSON.stringify({ ...JSON.parse(f['coffre.bin']), parametres: null });
      });
    }
    await couper(page, 'login');
    await couper(page, 'load_vault');
    await connecter(page, compte, motDePasse);
    await pose(page);
    const e = await etat(page);
    assert.deepEqual([e.verrouille, await texteErreur(page)], ouvre ? [false, null] : [true, echec], `${compte} ${motDePasse}`);
    if (!ouvre) assert.deepEqual([e.session, e.entrees], [null, 0]);
  }
});

test('lock drops the session, closes the dialog and menus, resets the views in order, keeps the view', async () => {
  const { page } = await ouvrir();
  await deverrouille(page, 'alice', 'cheval correct');
  await page.evaluate(() => {
    globalThis.__remises = [];
    for (const nom of ['Securite', 'Compte', 'Partages']) {
      globalThis[nom] = { reinitialiser: () => globalThis.__remises.push(nom) };
    }
    // The look-up's index, built over the open vault's list.
    globalThis.__liste = Etat.entrees;
    globalThis.__id = Etat.entrees[0].id;
    entreeParId(globalThis.__id);
    Etat.vue = 'generateur';
    Etat.selection = Etat.entrees[0].id;
    Etat.recherche = 'banque';
    UI.dialogue({ titre: 'Modifier', corps: '<input>' });
    UI.menu(10, 10, [{ libelle: 'Copier' }]);
    Auth.verrouiller('Session expirée. Reconnectez-vous.');
    Auth.verrouiller('second');
  });
  const r = await page.evaluate(() => ({
    remises: globalThis.__remises,
    dialogue: document.getElementById('racine-modales').innerHTML,
    menus: document.querySelectorAll('.menu-ctx').length,
    etat: [Etat.session, Etat.verrouille, Etat.entrees.length, Etat.journal.length, Etat.parametres, Etat.selection, Etat.recherche, Etat.vue],
    identifiant: document.getElementById('auth-identifiant').value,
    indicateur: document.getElementById('bt-etat').textContent,
    classe: document.getElementById('racine').className,
  }));
  assert.deepEqual(r.remises, ['Partages', 'Compte', 'Securite']);
  // The index no longer holds the old items: given the old list back, emptied behind its back,
  // the look-up rebuilds rather than answer from what it kept.
  assert.equal(await page.evaluate(() => {
    globalThis.__liste.length = 0;
    Etat.entrees = globalThis.__liste;
    const trouvee = entreeParId(globalThis.__id);
    Etat.entrees = [];
    return trouvee === undefined;
  }), true);
  assert.deepEqual([r.dialogue, r.menus], ['', 0]);
  assert.deepEqual(r.etat, [null, true, 0, 0, null, null, '', 'generateur']);
  assert.equal(await texteErreur(page), 'Session expirée. Reconnectez-vous.', 'a second lock changes nothing');
  assert.deepEqual([r.identifiant, r.indicateur, r.classe], ['', '', 'racine']);
  // The sealed files stay for the next unlock.
  assert.deepEqual(Object.keys(await fichiers(page)).sort(), ['coffre.bin', 'session.bin']);
});

test('sign-out wipes the local files and says so; a failed wipe is reported, not hidden', async () => {
  const { page } = await ouvrir();
  await deverrouille(page, 'alice', 'cheval correct');
  await suivreToasts(page);
  await page.evaluate(() => Auth.deconnecter());
  assert.deepEqual(await fichiers(page), {});
  assert.equal(await page.$eval('#auth-identifiant', (c) => c.value), 'alice');
  assert.equal(await texteErreur(page), null);
  assert.deepEqual((await toastsVus(page, 'succes')).at(-1), 'Déconnecté — données locales effacées');

  await deverrouille(page, 'alice', 'cheval correct');
  await page.evaluate(() => { globalThis.__pontFactice.etat.echecs.local_tout_effacer = 'suppression impossible : Permission denied (os error 13)'; });
  const efface = await page.evaluate(() => Auth.deconnecter());
  assert.equal(efface, false);
  assert.equal((await etat(page)).session, null);
  const attendu = "Déconnecté, mais les données locales n'ont pas pu être effacées de cet appareil.";
  assert.equal(await texteErreur(page), attendu);
  assert.deepEqual((await toastsVus(page, 'erreur')).at(-1), attendu);
  assert.ok((await fichiers(page))['session.bin'], 'the file the host could not delete is still there');
});

test('a restart after a sign-out shows an empty identifier; after a lock, the remembered one', async () => {
  const session = JSON.stringify({ userId: 1, username: 'alice', email: 'a@x', salt: 's', token: 't', le: 1 });
  let { page } = await ouvrir({ argument: { fichiers: { 'session.bin': session } } });
  assert.equal(await page.$eval('#auth-identifiant', (c) => c.value), 'alice');
  assert.equal(await focus(page), 'auth-motdepasse');
  ({ page } = await ouvrir());
  assert.equal(await page.$eval('#auth-identifiant', (c) => c.value), '');
});

test('inactivity locks after the delay without activity; zero arms neither a timer nor listeners', async () => {
  const { page } = await ouvrir({ horloge: Date.parse('2026-03-02T09:00:00Z') });
  await deverrouille(page, 'alice', 'cheval correct');
  await page.clock.runFor(4 * 60000);
  await page.keyboard.press('Shift');
  await page.clock.runFor(4 * 60000);
  assert.equal((await etat(page)).verrouille, false);
  await page.clock.runFor(60000 + 100);
  assert.equal((await etat(page)).verrouille, true);
  assert.equal(await texteErreur(page), "Coffre verrouillé après une période d'inactivité.");

  await page.evaluate(() => { Etat.reglages.verrouillageMinutes = 0; });
  await deverrouille(page, 'alice', 'cheval correct');
  await page.clock.runFor(300 * 60000);
  assert.equal((await etat(page)).verrouille, false);
  // Set back by the settings view: the watch re-arms at once.
  await page.evaluate(() => { Etat.reglages.verrouillageMinutes = 1; Auth.demarrerSurveillanceInactivite(); });
  await page.clock.runFor(60000 + 100);
  assert.equal((await etat(page)).verrouille, true);
});

test('a lock during the opening ends it: nothing is unlocked, written or shown when the load returns', async () => {
  const { page } = await ouvrir();
  const retenue = m.serveur.retenir('load_vault');
  await page.evaluate(() => {
    const charger = Sync.charger;
    Sync.charger = async () => {
      try { return await charger(); } finally { globalThis.__charge = true; }
    };
  });
  await connecter(page, 'alice', 'cheval correct');
  await retenue.arrivee;
  assert.equal((await etat(page)).session.username, 'alice');
  await evenement(page, 'tavisen://verrouiller');
  retenue.relacher();
  await attendre(page, () => globalThis.__charge === true);
  const e = await etat(page);
  assert.deepEqual([e.session, e.verrouille, e.entrees, e.parametres], [null, true, 0, null]);
  assert.equal(await page.$('#lateral'), null);
  assert.equal((await fichiers(page))['session.bin'], undefined);
  assert.ok(await page.$('#form-auth'));
});
