'use strict';
// Synchronisation seen from the views, in Chromium through the real sign-in: what comes from
// another device shows at once, except under an open dialog, which it waits for; a change saved
// just before a lock survives it, and a sign-out leaves none of it behind.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Pair } = require('../serveur/pair.js');
const { monter, item, lignes, calme, connecter } = require('./coffre-outils.js');
const { fichiers, jusqua } = require('./auth-outils.js');

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

const choisir = (page, nom) => page.evaluate((n) => {
  const r = [...document.querySelectorAll('#liste .entree')].find((x) => x.querySelector('.entree-nom').textContent === n);
  r.click();
  return r.getAttribute('data-id');
}, nom);
const titre = (page) => page.$eval('#volet-detail h2', (h) => h.textContent);
const refuserPublications = () => m.serveur.forcer('sync_vault', { statut: 500, corps: { error: 'Erreur interne' } });

test('a rename on another device shows in the list and the pane, after any open dialog closes', async () => {
  const c = await m.compte([item({ name: 'Banque' }), item({ name: 'Mail' })]);
  const { page } = await m.ouvrirCoffre(c);
  const autre = await new Pair(m.serveur.adresse).connecter(c.username, c.motDePasse);
  const id = await choisir(page, 'Banque');
  autre.modifier(id, { name: 'Banque renommée' });
  await autre.synchroniser();
  await page.evaluate(() => Sync.reprendre());
  assert.deepEqual((await lignes(page)).sort(), ['Banque renommée', 'Mail']);
  assert.equal(await titre(page), 'Banque renommée');

  // The editor open on the other item: the list waits until it closes.
  await choisir(page, 'Mail');
  await page.click('#volet-detail [data-action="modifier"]');
  await page.fill('#ed-nom', 'Mail en cours');
  autre.modifier(id, { name: 'Banque encore' });
  await autre.synchroniser();
  await page.evaluate(() => Sync.reprendre());
  assert.equal(await page.evaluate(() => Etat.entrees.find((x) => x.name === 'Banque encore') !== undefined), true);
  assert.deepEqual((await lignes(page)).sort(), ['Banque renommée', 'Mail']);
  assert.equal(await page.inputValue('#ed-nom'), 'Mail en cours');
  await page.click('#ed-annuler');
  await page.waitForFunction(() => [...document.querySelectorAll('#liste .entree-nom')].some((n) => n.textContent === 'Banque encore'));
  assert.equal(await titre(page), 'Mail');
});

test('a change saved just before a lock is there at the next unlock and reaches the server; a sign-out wipes it', async () => {
  const c = await m.compte([item({ name: 'Un' })]);
  const { page } = await m.ouvrirCoffre(c);
  await choisir(page, 'Un');
  // The save and the lock in one go: the save's task finds the vault already locked.
  await page.evaluate(() => {
    document.querySelector('#volet-detail [data-action="favori"]').click();
    Auth.verrouiller();
  });
  await connecter(page, c.username, c.motDePasse);
  await page.waitForSelector('.volet-liste');
  assert.equal(await page.evaluate(() => Etat.entrees[0].favourite), true);
  await calme(page);
  assert.equal([...(await c.serveur()).values()][0].favourite, true);

  await choisir(page, 'Un');
  await page.evaluate(async () => {
    document.querySelector('#volet-detail [data-action="favori"]').click();
    await Auth.deconnecter();
  });
  // Whatever was on its way to the cache stayed behind the wipe.
  assert.deepEqual(Object.keys(await fichiers(page)), []);
});

test('a save whose load is slow is not shown up to date while the load is out', async () => {
  const c = await m.compte([item({ name: 'Un' })]);
  const { page } = await m.ouvrirCoffre(c);
  await calme(page);
  await page.waitForFunction(() => document.getElementById('bt-etat').textContent.startsWith('À jour · '));
  const chargement = m.serveur.retenir('load_vault');
  try {
    await choisir(page, 'Un');
    await page.click('#volet-detail [data-action="favori"]');
    await chargement.arrivee;
    assert.equal(await page.$eval('#bt-etat', (b) => b.textContent), 'Synchronisation…');
  } finally {
    chargement.relacher();
  }
  await page.waitForFunction(() => document.getElementById('bt-etat').textContent.startsWith('À jour · '));
  assert.equal([...(await c.serveur()).values()][0].favourite, true);
});

test('a change the server has not confirmed goes out at the unlock, is never shown up to date, and the sign-out warns of it', async () => {
  const c = await m.compte([item({ name: 'Un' })]);
  const { page } = await m.ouvrirCoffre(c);
  const indicateur = () => page.$eval('#bt-etat', (b) => b.textContent);
  const favoriServeur = async () => [...(await c.serveur()).values()][0].favourite;
  async function basculerFavori() {
    await choisir(page, 'Un');
    await page.click('#volet-detail [data-action="favori"]');
    await page.waitForFunction(() => document.getElementById('bt-etat').textContent === 'Hors ligne — modifications conservées');
  }

  refuserPublications();
  await basculerFavori();
  await page.evaluate(() => Auth.verrouiller());
  m.serveur.forcer('sync_vault', null);
  // The unlock's own load, then the synchronisation that the carried-over change starts.
  const chargements = [m.serveur.retenir('load_vault'), m.serveur.retenir('load_vault')];
  try {
    await connecter(page, c.username, c.motDePasse);
    await chargements[0].arrivee;
    chargements[0].relacher();
    await page.waitForSelector('.volet-liste');
    let parti = false;
    chargements[1].arrivee.then(() => { parti = true; });
    await jusqua(() => parti);
    assert.equal(await indicateur(), 'Synchronisation…');
  } finally {
    for (const r of chargements) r.relacher();
  }
  await page.waitForFunction(() => document.getElementById('bt-etat').textContent.startsWith('À jour · '));
  assert.equal(await favoriServeur(), true);

  // Refused by the server: the sign-out says what it would wipe, and "Annuler" keeps it all.
  refuserPublications();
  await basculerFavori();
  await page.click('[data-vue="reglages"]');
  await page.click('#rg-deconnecter');
  const avertissement = await page.evaluate(() => ({
    titre: document.querySelector('.dlg-tete h2').textContent,
    texte: document.querySelector('.dlg-corps').textContent,
    boutons: [...document.querySelectorAll('.dlg-pied button')].map((b) => [b.id, b.textContent, b.className]),
    focus: document.activeElement.id,
  }));
  assert.deepEqual(avertissement, {
    titre: 'Se déconnecter',
    texte: 'Des modifications faites sur ce poste n\'ont pas encore été confirmées par le serveur. '
      + 'Se déconnecter maintenant les effacera définitivement avec le coffre local.',
    boutons: [['dlg-non', 'Annuler', 'btn'], ['dlg-synchroniser', 'Synchroniser', 'btn btn-primaire'],
      ['dlg-oui', 'Déconnecter', 'btn btn-danger']],
    focus: 'dlg-non',
  });
  await page.click('#dlg-non');
  assert.deepEqual(await page.evaluate(() => [Etat.verrouille, Etat.entrees[0].favourite]), [false, false]);
  assert.ok('coffre.bin' in await fichiers(page));

  // Synchronised first, once the server takes it: then the usual confirmation.
  m.serveur.forcer('sync_vault', null);
  await page.click('#rg-deconnecter');
  await page.click('#dlg-synchroniser');
  await page.waitForFunction(() => document.querySelector('.dlg-corps')
    && document.querySelector('.dlg-corps').textContent.startsWith('Le coffre local et le jeton'));
  assert.equal(await favoriServeur(), false);
  await page.click('#dlg-non');

  // Signed out all the same: the wipe goes ahead.
  refuserPublications();
  await page.click('[data-filtre="tous"]');
  await basculerFavori();
  await page.click('[data-vue="reglages"]');
  await page.click('#rg-deconnecter');
  await page.click('#dlg-oui');
  await page.waitForSelector('#form-auth');
  await page.waitForFunction(() => !document.getElementById('lateral'));
  assert.deepEqual(Object.keys(await fichiers(page)), []);
  m.serveur.forcer('sync_vault', null);
});

// ——— Another account on this device, which keeps one cache ———

async function changerFavori(page, nom) {
  await choisir(page, nom);
  await page.click('#volet-detail [data-action="favori"]');
}
// Locked as the user does it, once nothing is under way any more: what the files hold then is
// what a sign-in finds.
async function verrouillerAuClavier(page) {
  await page.keyboard.press('Control+L');
  await page.waitForSelector('#form-auth');
  await page.evaluate(() => Sync.terminer());
}
const drapeau = async (page) => {
  const f = await fichiers(page);
  return 'coffre.bin' in f ? JSON.parse(f['coffre.bin']).nonConfirme : 'pas de cache';
};
// Signed in, or warned: whichever comes first.
const issueConnexion = (page) => page.waitForFunction(() => (UI.dialogueOuvert() ? 'avertissement' : null)
  || (document.getElementById('lateral') && Etat.session && !Etat.verrouille ? Etat.session.username : null))
  .then((r) => r.jsonValue());

test("another account's sign-in warns before it erases a change the server refused; cancelling keeps every file", async () => {
  const a = await m.compte([item({ name: 'Un' })]);
  const b = await m.compte([item({ name: 'Deux' })]);
  const { page } = await m.ouvrirCoffre(a);
  const favoriServeur = async () => [...(await a.serveur()).values()][0].favourite;
  const avertissement = () => page.evaluate(() => ({
    titre: document.querySelector('.dlg-tete h2').textContent,
    texte: document.querySelector('.dlg-corps').textContent,
    boutons: [...document.querySelectorAll('.dlg-pied button')].map((x) => [x.id, x.textContent, x.className]),
    focus: document.activeElement.id,
  }));
  const attendu = {
    titre: 'Changer de compte',
    texte: `Des modifications faites sur ce poste avec le compte « \u2068${a.username}\u2069 » n'ont pas encore été `
      + 'confirmées par le serveur. Se connecter avec un autre compte les effacera définitivement. '
      + "Pour les garder, annulez et déverrouillez d'abord ce compte.",
    boutons: [['dlg-non', 'Annuler', 'btn'], ['dlg-oui', 'Se connecter', 'btn btn-danger']],
    focus: 'dlg-non',
  };

  refuserPublications();
  await changerFavori(page, 'Un');
  await page.waitForFunction(() => document.getElementById('bt-etat').textContent === 'Hors ligne — modifications conservées');
  await verrouillerAuClavier(page);
  m.serveur.forcer('sync_vault', null);
  const avant = await fichiers(page);
  const connexions = m.serveur.requetes('login').length;

  await connecter(page, b.username, b.motDePasse);
  assert.equal(await issueConnexion(page), 'avertissement');
  assert.deepEqual(await avertissement(), attendu);
  // Enter, with the focus where the warning puts it, cancels.
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !UI.dialogueOuvert());
  await page.evaluate(() => Sync.terminer());
  assert.deepEqual(await fichiers(page), avant);
  assert.equal(m.serveur.requetes('login').length, connexions, 'nothing is sent before the choice');
  assert.deepEqual(await page.evaluate(() => [Etat.session, Etat.verrouille, document.getElementById('auth-valider').disabled,
    document.getElementById('auth-identifiant').value, document.activeElement.id]), [null, true, false, b.username, 'auth-identifiant']);

  // Kept: the account's next online sign-in sends it, with no warning of its own.
  await connecter(page, a.username, a.motDePasse);
  assert.equal(await issueConnexion(page), a.username);
  await page.waitForFunction(() => document.getElementById('bt-etat').textContent.startsWith('À jour · '));
  assert.equal(await favoriServeur(), true);

  // Going on signs in as the other account, over a change refused again.
  refuserPublications();
  await changerFavori(page, 'Un');
  await page.waitForFunction(() => document.getElementById('bt-etat').textContent === 'Hors ligne — modifications conservées');
  await verrouillerAuClavier(page);
  m.serveur.forcer('sync_vault', null);
  await connecter(page, b.username, b.motDePasse);
  assert.equal(await issueConnexion(page), 'avertissement');
  await page.click('#dlg-oui');
  await page.waitForFunction((n) => document.getElementById('lateral') && Etat.session && Etat.session.username === n, b.username);
  await page.waitForSelector('.volet-liste');
  assert.deepEqual(await lignes(page), ['Deux']);
  await page.evaluate(() => Sync.terminer());
  assert.equal(JSON.parse((await fichiers(page))['coffre.bin']).utilisateur, b.username);
  assert.equal(await favoriServeur(), true);
});

test('a sign-in that erases nothing the server lacks is not warned of', async () => {
  const cas = [
    // [case, refused, the account signing in, how the file is left, the flag it then holds]
    ['the same account, its change refused', true, 'a', null, true],
    ['another account, the change confirmed', false, 'b', null, false],
    ['another account, a cache of an older client', true, 'b', (r) => { delete r.nonConfirme; }, undefined],
  ];
  for (const [nom, refuse, qui, retoucher, flag] of cas) {
    const comptes = { a: await m.compte([item({ name: 'Un' })]), b: await m.compte([item({ name: 'Deux' })]) };
    const { page } = await m.ouvrirCoffre(comptes.a);
    if (refuse) refuserPublications();
    await changerFavori(page, 'Un');
    await calme(page);
    assert.equal(await page.evaluate(() => Sync.nonConfirme()), refuse, nom);
    await verrouillerAuClavier(page);
    m.serveur.forcer('sync_vault', null);
    if (retoucher) {
      const record = JSON.parse((await fichiers(page))['coffre.bin']);
      retoucher(record);
      await page.evaluate((t) => { globalThis.__pontFactice.fichiers['coffre.bin'] = t; }, JSON.stringify(record));
    }
    assert.equal(await drapeau(page), flag, nom);
    await connecter(page, comptes[qui].username, comptes[qui].motDePasse);
    assert.equal(await issueConnexion(page), comptes[qui].username, nom);
    await m.fermerPages();
  }
});
