'use strict';
// The devices view in Chromium, through the real sign-in against the test server: this
// client's rows marked, odd and hostile device records, revoking (this device included), a
// failed load, and the list forgotten at lock and never written to disk.
const test = require('node:test');
const assert = require('node:assert/strict');
const { monter, toast, propres, confirmation } = require('./coffre-outils.js');
const { fichiers, attendre, connecter, couper } = require('./auth-outils.js');

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

// Devices the account holds besides the one this client registers at unlock.
const AUTRES = [
  { id: 101, clientId: 'bureau-windows', name: 'PC du salon', browser: 'WebView2', os: 'Windows 11', lastSeen: '2026-01-05T14:07:00Z', status: 'active' },
  { id: 102, clientId: 'extension-7f3', name: 'Client Windows', browser: 'Firefox', os: '', lastSeen: '2026-02-10T08:00:00Z', status: 'active' },
  { id: 103, clientId: 'web', name: '', browser: '', os: '', lastSeen: null, status: 'active' },
  { id: '104', clientId: 'web', name: '<img src=x onerror="alert(1)">', browser: '<b>Chrome</b>', os: 'Linux & co', status: 'revoked' },
  { id: { x: 1 }, clientId: ['bureau-windows'], name: { texte: 'objet' }, browser: 42, os: true, lastSeen: 'pas une date', status: 7 },
];

async function ouvrirCompte(autres = AUTRES) {
  const compte = await m.compte([]);
  const r = await m.ouvrirCoffre(compte);
  // Added once this client has registered itself, then loaded afresh by the view.
  const serveurCompte = m.serveur.compte(compte.username);
  const deadline = Date.now() + 15000;
  while (serveurCompte.appareils.length === 0 && Date.now() < deadline) await new Promise((f) => setTimeout(f, 20));
  serveurCompte.appareils.push(...autres.map((a) => ({ ...a })));
  await r.page.evaluate(() => Compte.reinitialiser());
  await r.page.click('[data-vue="compte"]');
  await r.page.waitForFunction(() => !document.querySelector('#contenu').textContent.includes('Chargement…'));
  return { ...r, compte, serveurCompte };
}

const rangees = (page) => page.$$eval('#contenu .pg-ligne', (l) => l.map((r) => ({
  nom: r.querySelector('.pg-texte > :first-child').textContent,
  ici: r.querySelector('.ici') !== null,
  details: r.querySelector('.pg-texte > small').textContent,
  fin: r.querySelector('.marque') ? r.querySelector('.marque').textContent
    : r.querySelector('[data-revoquer-appareil]') ? `revoquer:${r.querySelector('[data-revoquer-appareil]').dataset.revoquerAppareil}` : '',
})));
const titre = (page) => page.$eval('#contenu .carte-titre', (h) => h.textContent);
const corpsCarte = (page) => page.$$eval('#contenu .carte > p.note-discrete', (l) => l.map((p) => p.textContent));

async function revoquer(page, id) {
  await page.click(`[data-revoquer-appareil="${id}"]`);
  await page.waitForSelector('#dlg-oui');
  await page.click('#dlg-oui');
}

test('the rows: this client marked by id and by name, odd members, markup shown as text', async () => {
  const { page, erreurs, serveurCompte } = await ouvrirCompte();
  const ici = serveurCompte.appareils[0];
  // Members of the list that are not records at all are no devices.
  m.serveur.forcer('my_devices', { corps: { success: true, devices: ['pas un appareil', null, ...serveurCompte.appareils, 7] }, fois: 1 });
  await page.evaluate(() => { Compte.reinitialiser(); App.rafraichirVue(); });
  await page.waitForFunction(() => document.querySelectorAll('#contenu .pg-ligne').length > 0);
  const vus = await rangees(page);
  assert.deepEqual(vus, [
    { nom: 'Client Windows cet appareil', ici: true, details: `Tavisen Desktop · Windows 11 · vu le ${await page.evaluate((t) => UI.dateCourte(t), ici.lastSeen)}`, fin: `revoquer:${ici.id}` },
    { nom: 'PC du salon cet appareil', ici: true, details: 'WebView2 · Windows 11 · vu le 05 janv. 2026', fin: 'revoquer:101' },
    { nom: 'Client Windows cet appareil', ici: true, details: 'Firefox · vu le 10 févr. 2026', fin: 'revoquer:102' },
    { nom: 'Appareil', ici: false, details: '—', fin: 'revoquer:103' },
    { nom: '<img src=x onerror="alert(1)">', ici: false, details: '<b>Chrome</b> · Linux & co', fin: 'révoqué' },
    // Nothing readable in it, and an id that cannot be sent back: shown, not revocable.
    { nom: 'Appareil', ici: false, details: '42 · vu le —', fin: '' },
  ]);
  // Revoked devices count.
  assert.equal(await titre(page), 'Appareils 6');
  assert.equal(await page.$eval('#contenu .carte-titre b', (b) => b.textContent), '6');
  assert.equal(await page.$$eval('#contenu img, #contenu .pg-texte b:not(.ici)', (l) => l.length), 0);
  assert.deepEqual(await corpsCarte(page),
    ['Révoquer un appareil le déconnecte ; il devra à nouveau déverrouiller le coffre avec le mot de passe maître.']);
  assert.deepEqual(propres(erreurs), []);
});

test('revoking another device: confirmed, sent as a number, the list loaded again', async () => {
  const { page, serveurCompte } = await ouvrirCompte();
  await page.click('[data-revoquer-appareil="103"]');
  const dialogue = await confirmation(page);
  assert.deepEqual(dialogue, {
    titre: 'Révoquer cet appareil',
    texte: 'Il sera déconnecté et devra à nouveau déverrouiller le coffre.',
    oui: ['Révoquer', 'btn btn-danger'],
  });
  await page.click('#dlg-non');
  assert.equal(m.serveur.requetes('device_action').length, 0);

  const chargements = m.serveur.requetes('my_devices').length;
  await revoquer(page, 103);
  await toast(page, 'Appareil révoqué');
  assert.deepEqual(m.serveur.requetes('device_action').at(-1).corps, { id: 103, action: 'revoke' });
  assert.equal(m.serveur.requetes('my_devices').length, chargements + 1);
  assert.equal((await rangees(page))[3].fin, 'révoqué');
  assert.equal(serveurCompte.appareils.find((a) => a && a.id === 103).status, 'revoked');
  assert.equal(await page.evaluate(() => Etat.verrouille), false);
});

test('a refused revoke says so and changes nothing', async () => {
  const { page } = await ouvrirCompte();
  const avant = await rangees(page);
  const chargements = m.serveur.requetes('my_devices').length;
  m.serveur.forcer('device_action', { statut: 500, corps: { error: 'Erreur interne' }, fois: 1 });
  await revoquer(page, 101);
  await toast(page, 'Révocation impossible');
  assert.deepEqual(await rangees(page), avant);
  assert.equal(m.serveur.requetes('my_devices').length, chargements);
  assert.equal(await page.evaluate(() => Etat.verrouille), false);
});

test('revoking this very device: its token stops working and the next request locks', async () => {
  const { page, serveurCompte } = await ouvrirCompte([]);
  const ici = serveurCompte.appareils[0];
  await revoquer(page, ici.id);
  await page.waitForSelector('#form-auth');
  assert.equal(await page.$eval('.auth-erreur', (x) => x.textContent), 'Session expirée. Reconnectez-vous.');
  assert.equal(await page.evaluate(() => Etat.session), null);
  assert.equal(ici.status, 'revoked');
});

test('a failed load is shown as a failure, never as an empty list, and the next drawing tries again', async () => {
  const { page } = await ouvrirCompte([]);
  const echecs = [
    // Refused in the page: the browser retries a GET whose connection the server drops.
    ['injoignable', () => couper(page, 'my_devices')],
    ['refusée', () => m.serveur.forcer('my_devices', { statut: 500, corps: { error: 'Erreur interne' }, fois: 1 })],
    ['malformée', () => m.serveur.forcer('my_devices', { statut: 200, corps: { success: true, devices: 'aucun' }, fois: 1 })],
  ];
  for (const [nom, provoquer] of echecs) {
    await provoquer();
    await page.evaluate(() => { Compte.reinitialiser(); App.rafraichirVue(); });
    await page.waitForFunction(() => document.querySelector('#contenu').textContent.includes('Liste des appareils indisponible.'));
    assert.equal(await titre(page), 'Appareils', nom);
    assert.equal((await corpsCarte(page))[0], 'Liste des appareils indisponible.', nom);
    // The next drawing loads again.
    await page.click('[data-vue="compte"]');
    await page.waitForSelector('#contenu .pg-ligne');
    assert.equal(await titre(page), 'Appareils 1', nom);
  }

  m.serveur.forcer('my_devices', { statut: 200, corps: { success: true, devices: [] }, fois: 1 });
  await page.evaluate(() => { Compte.reinitialiser(); App.rafraichirVue(); });
  await page.waitForFunction(() => document.querySelector('#contenu').textContent.includes('Aucun appareil enregistré.'));
  assert.equal(await titre(page), 'Appareils');
});

test('the list is forgotten at lock, loaded again after the unlock, and never written to disk', async () => {
  const { page, compte } = await ouvrirCompte();
  for (const texte of Object.values(await fichiers(page))) {
    for (const trace of ['PC du salon', 'extension-7f3', 'WebView2']) assert.ok(!texte.includes(trace), trace);
  }
  // A load still running at the lock must not bring its list back afterwards.
  const retenue = m.serveur.retenir('my_devices');
  await page.evaluate(() => {
    const demander = Api.mesAppareils;
    Api.mesAppareils = () => {
      const reponse = demander();
      // Settled one turn after the answer, once the view's own continuation has run.
      globalThis.__chargementFini = reponse.catch(() => {}).then(() => new Promise((f) => setTimeout(f, 0)));
      return reponse;
    };
    Compte.reinitialiser();
    App.rafraichirVue();
  });
  await retenue.arrivee;
  await page.evaluate(() => Auth.verrouiller());
  retenue.relacher();
  await page.evaluate(() => globalThis.__chargementFini);
  assert.ok(!(await page.evaluate(() => Compte.rendre())).includes('PC du salon'));
  const chargements = m.serveur.requetes('my_devices').length;
  await connecter(page, compte.username, compte.motDePasse);
  await page.waitForSelector('#lateral');
  // The shell's load after the unlock: the view, still current, shows what it brings.
  await attendre(page, () => document.querySelectorAll('#contenu .pg-ligne').length === 6);
  assert.equal(m.serveur.requetes('my_devices').length, chargements + 1);
});
