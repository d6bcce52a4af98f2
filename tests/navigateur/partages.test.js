'use strict';
// The sharing view in Chromium against the test server, through the real sign-in, with a peer
// client written apart (node:crypto) on the other end: the key pair's life (first unlock,
// a stored record that no longer opens, a push that fails, settings that cannot be read,
// concurrent callers), sending, receiving, importing, deleting and revoking, hostile shares,
// an offline unlock and a lock during a load.
const test = require('node:test');
const assert = require('node:assert/strict');
const { monter, item, toast, calme, propres } = require('./coffre-outils.js');
const { attendre, jusqua, couper, fichiers } = require('./auth-outils.js');
const { semerCompte } = require('../serveur/comptes.js');
const { PairPartage, sceller, nouvellesCles, ouvrirCles, desceller, cleMaitre } = require('../serveur/pair-partage.js');
const nodeCrypto = require('node:crypto');

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

let numero = 0;
// A peer account signed in with its own client; keys made and published unless told.
async function pair(options = {}) {
  numero += 1;
  const username = options.username || `pair${numero}`;
  await semerCompte(m.serveur, username, 'mdp-pair', { parametres: { categories: [] } });
  const p = await new PairPartage(m.serveur.adresse).connecter(username, 'mdp-pair');
  if (options.cles !== false) await p.creerCles();
  return p;
}

const actions = () => m.serveur.journal.filter((x) => x.action).map((x) => x.action);
const depuis = (n) => actions().slice(n);
const settingsDe = async (c) => c.dechiffrer(m.serveur.compte(c.username).parametres);
const publiee = (c) => m.serveur.compte(c.username).clePublique;

async function ouvrirVue(page) {
  await page.click('#lateral [data-vue="partages"]');
  await charge(page);
}
// An account signed in here with its key published, and a peer beside it.
async function deux(entrees = [item({ name: 'A' })], options = {}) {
  const c = await m.compte(entrees, options);
  const autre = await pair();
  const { page, erreurs } = await m.ouvrirCoffre(c);
  await publieApres(0, c);
  return { c, autre, page, erreurs };
}
// The view once its received list is decrypted (or known to be empty).
const charge = (page) => attendre(page, () => document.querySelector('.page-tete h1')
  && !document.querySelector('#contenu').textContent.includes('Déchiffrement…'));
const recus = (page) => page.$$eval('#contenu .carte:nth-of-type(2) .pg-ligne', (l) => l.map((x) => ({
  nouveau: x.classList.contains('nouveau'),
  titre: x.querySelector('.pg-texte span').textContent,
  sous: x.querySelector('.pg-texte small').textContent,
  boutons: [...x.querySelectorAll('button')].map((b) => b.getAttribute('aria-label') || b.textContent),
  danger: !!x.querySelector('.pg-glyphe.danger'),
})));
const envoyesVue = (page) => page.$$eval('#contenu .carte:nth-of-type(3) .pg-ligne .pg-texte', (l) => l.map((x) => x.textContent));
const resultat = (page) => page.$eval('#pg-resultat', (z) => ({ texte: z.textContent, classe: z.firstElementChild ? z.firstElementChild.className : '' }));
// Sends, and answers the send's outcome line: the redraw after a success clears it, so it is
// taken as it is written, from the page's own record of the result zone.
async function envoyer(page, nom, destinataire) {
  await page.evaluate(() => {
    globalThis.__issue = null;
    document.getElementById('pg-resultat').innerHTML = '';
    const zone = () => document.querySelector('#pg-resultat .pg-msg.erreur, #pg-resultat .pg-msg.succes');
    const observateur = new MutationObserver(() => {
      const x = zone();
      if (!x) return;
      globalThis.__issue = { texte: x.parentNode.textContent, classe: x.className };
      observateur.disconnect();
    });
    observateur.observe(document.getElementById('contenu'), { subtree: true, childList: true });
  });
  await page.selectOption('#pg-entree', { label: nom });
  await page.fill('#pg-destinataire', destinataire);
  await page.click('#pg-envoyer');
  await attendre(page, () => globalThis.__issue);
  return page.evaluate(() => globalThis.__issue);
}
async function deverrouiller(page, c) {
  await page.waitForSelector('#auth-identifiant');
  await page.fill('#auth-identifiant', c.username);
  await page.fill('#auth-motdepasse', c.motDePasse);
  await page.click('#auth-valider');
  await page.waitForSelector('#lateral');
}
const verrouiller = (page) => page.evaluate(() => Auth.verrouiller());
// The background load of the unlock has published the account's key.
const publieApres = (n, c) => jusqua(() => depuis(n).includes('set_public_key') && publiee(c));

test('first online unlock without keys: one pair, settings pushed with the folders, then the key published', async () => {
  const dossiers = [{ id: 'f1', name: 'Perso', parentId: null }];
  const c = await m.compte([item({ name: 'A' })], { parametres: { categories: dossiers, theme: 'web' } });
  const avant = actions().length;
  // The background load's own key work only: a further call of the test's would publish again.
  const { page, erreurs } = await m.ouvrirCoffre(c, { cles: false });
  await publieApres(avant, c);
  const suite = depuis(avant).filter((a) => ['sync_settings', 'set_public_key'].includes(a));
  assert.deepEqual(suite, ['sync_settings', 'set_public_key'], 'the settings reach the server before the key is published');
  const reglages = await settingsDe(c);
  assert.deepEqual(reglages.categories, dossiers);
  assert.equal(reglages.theme, 'web', 'members of other clients are kept');
  assert.deepEqual(Object.keys(reglages.keys), ['publicJwk', 'wrappedPrivate', 'algo']);
  assert.equal(reglages.keys.algo, 'RSA-OAEP-2048');
  assert.deepEqual(publiee(c), { publicJwk: reglages.keys.publicJwk, algo: 'RSA-OAEP-2048' });
  // The stored record opens with the account's master key alone, outside the page.
  const maitre = cleMaitre(c.motDePasse, c.salt);
  assert.ok(ouvrirCles(reglages.keys, maitre));

  // The next unlock opens the same pair: nothing pushed, the same key published again.
  await verrouiller(page);
  const n = actions().length;
  await deverrouiller(page, c);
  await jusqua(() => depuis(n).includes('set_public_key'));
  assert.ok(!depuis(n).includes('sync_settings'));
  assert.deepEqual((await settingsDe(c)).keys, reglages.keys);
  assert.deepEqual(m.serveur.requetes('set_public_key').at(-1).corps.public_jwk, reglages.keys.publicJwk);
  assert.deepEqual(propres(erreurs), []);
});

test('one pair per unlock while the load, the view and a send ask at once', async () => {
  const destinataire = await pair();
  const c = await m.compte([item({ name: 'A' })]);
  const retenue = m.serveur.retenir('sync_settings');
  const { page, erreurs } = await m.ouvrirCoffre(c, { cles: false });
  await retenue.arrivee;
  await page.click('#lateral [data-vue="partages"]');
  await page.fill('#pg-destinataire', destinataire.username);
  await page.click('#pg-envoyer');
  await page.evaluate(() => Partages.charger());
  retenue.relacher();
  await toast(page, 'Partage envoyé');
  await calme(page);
  const jeton = await page.evaluate(() => Etat.session.token);
  const deLaPage = (action) => m.serveur.requetes(action).filter((r) => r.jeton === jeton);
  assert.equal(deLaPage('sync_settings').length, 1);
  const cles = new Set(deLaPage('set_public_key').map((r) => JSON.stringify(r.corps.public_jwk)));
  assert.equal(cles.size, 1);
  assert.deepEqual(JSON.parse([...cles][0]), (await settingsDe(c)).keys.publicJwk);
  // The share went to the peer and opens there: the payload is exactly five members.
  const [recu] = await destinataire.recus();
  assert.deepEqual(recu.objet, { type: 'login', name: 'A', fields: {}, notes: '', tags: [] });
  assert.deepEqual(propres(erreurs), []);
});

test('a stored record that no longer opens is replaced; shares for it show unreadable, delete only', async () => {
  const ancien = nouvellesCles(nodeCrypto.randomBytes(32));
  const c = await m.compte([], { parametres: { categories: [], keys: ancien.record } });
  const expediteur = await pair();
  // Sealed for the old public key, which the server still lists.
  const env = sceller({ type: 'login', name: 'Perdu' }, ancien.record.publicJwk);
  await expediteur.appeler('share_create', { to_username: c.username, ciphertext: env.ciphertext, wrapped_key: env.wrappedKey });
  const avant = actions().length;
  // The background load's own key work only: a further call of the test's would publish again.
  const { page, erreurs } = await m.ouvrirCoffre(c, { cles: false });
  await publieApres(avant, c);
  const neuves = (await settingsDe(c)).keys;
  assert.notDeepEqual(neuves.publicJwk, ancien.record.publicJwk);
  assert.deepEqual(publiee(c).publicJwk, neuves.publicJwk);
  await ouvrirVue(page);
  assert.deepEqual(await recus(page), [{
    nouveau: false, titre: 'Partage illisible', danger: true, boutons: ['Supprimer'],
    sous: `de @${expediteur.username} · chiffré pour une clé que vous ne possédez plus`,
  }]);
  assert.equal(await page.$eval('#lateral [data-vue="partages"] .lat-compte-badge', (b) => b.textContent), '1');
  assert.deepEqual(propres(erreurs), []);
});

test("a record written by another client opens here: no new pair, its shares read", async () => {
  const autre = await pair({ cles: false });
  const cles = await autre.creerCles();
  const envoyeur = await pair();
  await envoyeur.envoyer(autre.username, { type: 'wifi', name: 'Maison', fields: { ssid: 'M', password: 'p' } });
  const avant = actions().length;
  const compte = { username: autre.username, motDePasse: 'mdp-pair' };
  const { page, erreurs } = await m.ouvrir();
  await deverrouiller(page, compte);
  await ouvrirVue(page);
  assert.ok(!depuis(avant).includes('sync_settings'));
  assert.deepEqual(m.serveur.requetes('set_public_key').at(-1).corps.public_jwk, cles.record.publicJwk);
  const [ligne] = await recus(page);
  assert.equal(ligne.titre, 'Maison');
  assert.match(ligne.sous, new RegExp(`^Wi-Fi · de @${envoyeur.username} · `));
  assert.deepEqual(propres(erreurs), []);
});

test('a failed push holds the key back; the record stays sealed and goes out at the next load', async () => {
  const c = await m.compte([item({ name: 'A' })], { parametres: { categories: [{ id: 'f', name: 'F' }] } });
  m.serveur.forcer('sync_settings', { statut: 500, corps: { error: 'Panne' }, fois: 1 });
  const avant = actions().length;
  const { page, erreurs } = await m.ouvrirCoffre(c);
  await jusqua(() => depuis(avant).includes('sync_settings'));
  await ouvrirVue(page);
  assert.equal(publiee(c), null, 'never published while the server lacks the record');
  const pousse = desceller(cleMaitre(c.motDePasse, c.salt), m.serveur.requetes('sync_settings').at(-1).corps.encrypted_settings);
  assert.ok(!(await settingsDe(c)).keys);
  // The cache holds the record apart, under the master key.
  const cache = JSON.parse((await fichiers(page))['coffre.bin']);
  assert.deepEqual(desceller(cleMaitre(c.motDePasse, c.salt), cache.clesEnAttente).cles, pousse.keys);

  // A lock, then an unlock: the same pair comes back from the cache, is pushed, then published.
  await verrouiller(page);
  const n = actions().length;
  await deverrouiller(page, c);
  await publieApres(n, c);
  assert.deepEqual((await settingsDe(c)).keys, pousse.keys);
  assert.deepEqual((await settingsDe(c)).categories, [{ id: 'f', name: 'F' }]);
  assert.deepEqual(publiee(c).publicJwk, pousse.keys.publicJwk);
  await calme(page);
  assert.equal(JSON.parse((await fichiers(page))['coffre.bin']).clesEnAttente, undefined);
  assert.deepEqual(propres(erreurs), []);
});

test('settings that could not be read: no pair made, shares unreadable for now, sending refused', async () => {
  const c = await m.compte([item({ name: 'A' })], { parametres: { categories: [{ id: 'f', name: 'F' }] } });
  const expediteur = await pair();
  // The account had a key once; the share waits for it.
  m.serveur.compte(c.username).clePublique = { publicJwk: nouvellesCles(nodeCrypto.randomBytes(32)).record.publicJwk };
  await expediteur.envoyer(c.username, { type: 'login', name: 'X' });
  m.serveur.corrompre(c.username, 'parametres');
  const illisible = m.serveur.compte(c.username).parametres;
  const avant = actions().length;
  const { page, erreurs } = await m.ouvrirCoffre(c);
  await ouvrirVue(page);
  assert.deepEqual(await recus(page), [{
    nouveau: false, titre: "Partage illisible pour l'instant", danger: true, boutons: ['Supprimer'],
    sous: `de @${expediteur.username} · les paramètres du compte n'ont pas pu être lus`,
  }]);
  assert.deepEqual(await envoyer(page, 'A', expediteur.username), {
    texte: "Les paramètres de votre compte n'ont pas pu être lus : réessayez après la prochaine synchronisation.",
    classe: 'pg-msg erreur',
  });
  await calme(page);
  assert.deepEqual(depuis(avant).filter((a) => ['sync_settings', 'set_public_key', 'share_create'].includes(a)), []);
  assert.equal(m.serveur.compte(c.username).parametres, illisible);
  assert.equal(await page.evaluate(() => Etat.session.clePrivee), undefined);
  assert.deepEqual(propres(erreurs), []);
});

test('sending: the form checks, own name, other case, no public key, a server error, success', async () => {
  const destinataire = await pair();
  const sansCle = await pair({ cles: false });
  const c = await m.compte([
    item({ name: 'Site', fields: { username: 'u', password: 'p' }, notes: 'n', tags: ['t'], categoryId: 'f', favourite: true, color: 'red' }),
    item({ name: 'Jeté', trashed: true }),
    item({ name: 'Rangé', archived: true }),
    item({ type: 'secureNote', name: '' }),
  ]);
  const { page, erreurs } = await m.ouvrirCoffre(c);
  const adresses = [];
  page.on('request', (r) => adresses.push(r.url()));
  await ouvrirVue(page);
  assert.deepEqual(await page.$$eval('#pg-entree option', (l) => l.map((o) => o.textContent)), ['Site', 'Note sécurisée']);

  const cas = [
    ['', 'Choisissez un élément et un destinataire.'],
    [c.username, 'Vous ne pouvez pas vous partager un élément à vous-même.'],
    [c.username.toUpperCase(), "Ce destinataire n'a pas encore de clé publique : il doit se connecter au moins une fois."],
    [sansCle.username, "Ce destinataire n'a pas encore de clé publique : il doit se connecter au moins une fois."],
  ];
  for (const [qui, attendu] of cas) {
    await page.selectOption('#pg-entree', { label: 'Site' });
    await page.fill('#pg-destinataire', qui);
    await page.click('#pg-envoyer');
    await attendre(page, () => document.querySelector('#pg-resultat .pg-msg.erreur'));
    assert.deepEqual(await resultat(page), { texte: attendu, classe: 'pg-msg erreur' }, qui);
    assert.equal(await page.inputValue('#pg-destinataire'), qui, 'the recipient keeps its text');
    await page.$eval('#pg-resultat', (z) => { z.innerHTML = ''; });
  }
  const demandes = adresses.filter((a) => a.includes('action=get_public_key')).map((a) => new URL(a).searchParams.get('username'));
  assert.deepEqual(demandes, [c.username.toUpperCase(), sansCle.username], 'the same name in other case goes to the server');

  m.serveur.forcer('share_create', { statut: 500, corps: { error: 'Quota de partages atteint' }, fois: 1 });
  assert.deepEqual(await envoyer(page, 'Site', `  ${destinataire.username} `), { texte: 'Quota de partages atteint', classe: 'pg-msg erreur' });

  // The success line, the toast and the emptied input, while the outbox is reloaded; the
  // toasts that leave are recorded with whether they were still shown.
  await page.evaluate(() => {
    globalThis.__toastsPartis = [];
    new MutationObserver((changements) => {
      for (const c of changements) {
        for (const n of c.removedNodes) {
          if (n.classList && n.classList.contains('toast')) globalThis.__toastsPartis.push([n.textContent, n.classList.contains('visible')]);
        }
      }
    }).observe(document.body, { subtree: true, childList: true });
  });
  const rechargement = m.serveur.retenir('shares_outbox');
  assert.deepEqual(await envoyer(page, 'Site', `  ${destinataire.username} `),
    { texte: `Envoyé à @${destinataire.username}, chiffré de bout en bout.`, classe: 'pg-msg succes' });
  await rechargement.arrivee;
  await toast(page, 'Partage envoyé');
  assert.deepEqual(await resultat(page), { texte: `Envoyé à @${destinataire.username}, chiffré de bout en bout.`, classe: 'pg-msg succes' });
  assert.equal(await page.inputValue('#pg-destinataire'), '');
  // The redraw clears the result zone and leaves the toast to its own time.
  rechargement.relacher();
  await attendre(page, () => document.querySelectorAll('#contenu .carte').length === 3);
  assert.deepEqual(await resultat(page), { texte: '', classe: '' });
  assert.deepEqual(await page.evaluate(() => globalThis.__toastsPartis.filter(([, visible]) => visible)), []);
  const creation = m.serveur.requetes('share_create').at(-1).corps;
  assert.deepEqual(Object.keys(creation), ['to_username', 'ciphertext', 'wrapped_key']);
  assert.equal(creation.to_username, destinataire.username);
  assert.equal(creation.wrapped_key.length, 344);
  assert.deepEqual((await envoyesVue(page))[0].startsWith(`Partagé avec @${destinataire.username}`), true);
  assert.match((await envoyesVue(page))[0], / · non ouvert$/);
  assert.equal(await page.$eval('.carte:nth-of-type(3) .carte-titre', (t) => t.textContent), 'Envoyés 1');

  // The peer opens it: exactly the five members, no id, dates, folder or colour.
  const [recu] = await destinataire.recus();
  assert.deepEqual(recu.objet, { type: 'login', name: 'Site', fields: { username: 'u', password: 'p' }, notes: 'n', tags: ['t'] });
  assert.equal(recu.from, c.username);
  assert.deepEqual(propres(erreurs), []);
});

test('a vault with only trashed or archived items: "Coffre vide" and no send', async () => {
  const c = await m.compte([item({ name: 'Jeté', trashed: true }), item({ name: 'Rangé', archived: true })]);
  const { page } = await m.ouvrirCoffre(c);
  await ouvrirVue(page);
  assert.deepEqual(await page.$$eval('#pg-entree option', (l) => l.map((o) => [o.value, o.textContent])), [['', 'Coffre vide']]);
  assert.equal(await page.$eval('#pg-envoyer', (b) => b.disabled), true);
});

test('receiving and importing: the row, the badge, two imports give two items, the dot goes', async () => {
  // The page's key must be on the server before the peer can seal for it.
  const { c, autre: envoyeur, page, erreurs } = await deux([item({ name: 'Déjà là' })], { parametres: { categories: [{ id: 'f', name: 'F' }] } });
  await verrouiller(page);
  await envoyeur.envoyer(c.username, { type: 'secureNote', name: '', fields: { body: 'corps' }, notes: 'é', tags: ['x'] });
  await envoyeur.envoyer(c.username, { type: 'login', name: 'Banque', fields: { username: 'moi', password: 's3cr3t' } });
  await deverrouiller(page, c);
  await attendre(page, () => document.querySelector('#lateral [data-vue="partages"] .lat-compte-badge'));
  assert.equal(await page.$eval('#lateral [data-vue="partages"] .lat-compte-badge', (b) => b.textContent), '2');
  await ouvrirVue(page);
  const lignes = await recus(page);
  assert.deepEqual(lignes.map((l) => [l.nouveau, l.titre, l.boutons]), [
    [true, 'Note sécurisée', ['Importer', 'Supprimer']],
    [true, 'Banque', ['Importer', 'Supprimer']],
  ]);
  assert.match(lignes[0].sous, new RegExp(`^Note sécurisée · de @${envoyeur.username} · \\d{2} [a-zéû.]+ \\d{4}$`));
  assert.equal(await page.$eval('.carte:nth-of-type(2) .carte-titre', (t) => t.textContent), 'Reçus 2');

  for (let i = 0; i < 2; i += 1) {
    await page.click('#contenu .pg-ligne:nth-of-type(1) [data-importer]');
    await toast(page, 'Importé dans votre coffre');
    await attendre(page, (n) => Etat.entrees.length === n, 2 + i);
  }
  await calme(page);
  const importes = [...(await c.serveur()).values()].filter((x) => x.name === 'Note sécurisée');
  assert.equal(importes.length, 2);
  for (const x of importes) {
    assert.match(String(x.id), /^\d{13}[0-9a-z]{0,5}$/);
    assert.equal(x.favourite, false);
    assert.equal(x.categoryId, null);
    assert.deepEqual([x.type, x.fields, x.notes, x.tags, x.passwordHistory], ['secureNote', { body: 'corps' }, 'é', ['x'], []]);
    assert.equal(x.created, x.updated);
  }
  assert.notEqual(importes[0].id, importes[1].id);
  assert.ok(m.serveur.requetes('share_read').length >= 1);
  assert.equal(typeof m.serveur.requetes('share_read').at(-1).corps.id, 'string');
  assert.deepEqual((await recus(page)).map((l) => l.nouveau), [false, true]);
  // The badge is the sidebar's: it changes when the sidebar is built again.
  assert.equal(await page.$eval('#lateral [data-vue="partages"] .lat-compte-badge', (b) => b.textContent), '2');

  // A refused import leaves the vault as it was.
  m.serveur.forcer('load_vault', { statut: 401, corps: { error: 'Jeton expiré' }, fois: 1 });
  const avant = await page.evaluate(() => Etat.entrees.length);
  await page.click('#contenu .pg-ligne:nth-of-type(2) [data-importer]');
  await toast(page, 'Import impossible');
  assert.equal(await page.evaluate(() => Etat.entrees.length), avant);
  assert.equal(await page.evaluate(() => Etat.verrouille), false, 'no lock here');
  assert.deepEqual(propres(erreurs), []);
});

test('deleting and revoking: only once the server agrees; a refused token locks', async () => {
  const { c, autre, page, erreurs } = await deux();
  await autre.envoyer(c.username, { type: 'login', name: 'Un' });
  await autre.envoyer(c.username, { type: 'login', name: 'Deux' });
  await ouvrirVue(page);
  await envoyer(page, 'A', autre.username);
  await attendre(page, () => document.querySelectorAll('#contenu .carte').length === 3);
  await page.evaluate(() => Partages.charger());
  await attendre(page, () => document.querySelectorAll('#contenu .carte:nth-of-type(2) .pg-ligne').length === 2);

  for (const [statut, corps] of [[500, { error: 'Panne' }], [200, { success: false, error: 'Refusé' }]]) {
    m.serveur.forcer('share_delete', { statut, corps, fois: 1 });
    await page.click('#contenu .carte:nth-of-type(2) [data-supprimer]');
    await toast(page, 'Suppression impossible');
    assert.equal((await recus(page)).length, 2, String(statut));
  }
  assert.equal(m.serveur.requetes('share_delete').at(-1).corps.id, (await autre.appeler('shares_outbox')).shares[0].id);

  await page.click('#contenu .carte:nth-of-type(2) .pg-ligne:nth-of-type(1) [data-supprimer]');
  await toast(page, 'Partage supprimé');
  assert.deepEqual((await recus(page)).map((l) => l.titre), ['Deux']);
  assert.deepEqual((await autre.appeler('shares_outbox')).shares.map((s) => s.to), [c.username]);

  m.serveur.forcer('share_delete', { statut: 500, corps: { error: 'Panne' }, fois: 1 });
  await page.click('#contenu [data-revoquer]');
  await toast(page, 'Suppression impossible');
  assert.equal((await envoyesVue(page)).length, 1);
  await page.click('#contenu [data-revoquer]');
  await attendre(page, () => document.querySelectorAll('#contenu .carte').length === 2);
  assert.deepEqual((await autre.recus()).length, 0, 'revoked on the server');

  m.serveur.forcer('share_delete', { statut: 401, corps: { error: 'Jeton expiré' }, fois: 1 });
  await page.click('#contenu [data-supprimer]');
  await page.waitForSelector('#form-auth');
  assert.equal(await page.$eval('.auth-erreur', (x) => x.textContent), 'Session expirée. Reconnectez-vous.');
  assert.deepEqual(propres(erreurs), []);
});

test('share ids: whole numbers go as numbers, anything else as the text it came as', async () => {
  const { page, erreurs } = await deux([]);
  const liste = ['12', 'x-7', 3.5, '007'].map((id) => ({ id, from: 'z', at: 0, read: true, ciphertext: 'x', wrappedKey: 'y' }));
  m.serveur.forcer('shares_inbox', { statut: 200, corps: { shares: liste } });
  await page.evaluate(() => Partages.reinitialiser());
  await ouvrirVue(page);
  const ids = [];
  for (let i = 0; i < liste.length; i += 1) {
    m.serveur.forcer('share_delete', { statut: 200, corps: { success: true }, fois: 1 });
    await page.click('#contenu [data-supprimer]');
    await attendre(page, (n) => document.querySelectorAll('#contenu [data-supprimer]').length === n, liste.length - 1 - i);
    ids.push(m.serveur.requetes('share_delete').at(-1).corps.id);
  }
  m.serveur.forcer('shares_inbox', null);
  assert.deepEqual(ids, [12, 'x-7', '3.5', 7]);
  assert.deepEqual(propres(erreurs), []);
});

test('hostile shares: markup in every member and the sender name stays text; unusable payloads are unreadable', async () => {
  const { c, page, erreurs } = await deux([item({ name: 'A' })], { parametres: { categories: [{ id: 'f', name: 'F' }] } });
  const piege = (n) => `<img src=x onerror="window.__pirate=${n}">`;
  const de = `"><svg onload="window.__pirate=9">`;
  const jwk = publiee(c).publicJwk;
  const charge = {
    type: piege(1), name: piege(2), fields: { [piege(3)]: piege(4), password: piege(5), objet: { a: 1 }, liste: [1] },
    notes: piege(6), tags: [piege(7), 8, null], id: 'vol', categoryId: 'f', favourite: true, trashed: true, archived: true,
    passwordHistory: [{ password: 'vieux' }], color: 'red', created: 1,
  };
  // "__proto__" as a member of its own, as JSON text carries it.
  const texte = JSON.stringify(charge).replace('"fields":{', '"fields":{"__proto__":"x",');
  const partage = (id, env) => ({ id, from: de, at: '2026-01-05 14:07:00', read: false, ...env });
  m.serveur.forcer('shares_inbox', { statut: 200, corps: { shares: [
    partage(1, sceller(null, jwk, texte)),
    partage(2, sceller(null, jwk, '42')),
    partage(3, sceller(null, jwk, '[1,2]')),
    partage(4, sceller({ type: 'login', name: 'énorme', notes: 'x'.repeat(4 * 1024 * 1024) }, jwk)),
    { id: 5, from: { a: 1 }, at: { b: 2 }, read: 'non', ciphertext: 5, wrappedKey: [] },
    'pas un objet', null, { id: { x: 1 }, from: 'sans id' },
  ] } });
  await page.evaluate(() => Partages.reinitialiser());
  await ouvrirVue(page);
  m.serveur.forcer('shares_inbox', null);
  const lignes = await recus(page);
  const connexion = await page.evaluate(() => VaultModel.get('login').label);
  assert.deepEqual(lignes.map((l) => [l.titre, l.boutons, l.nouveau]), [
    [piege(2), ['Importer', 'Supprimer'], true],
    ...Array(4).fill(['Partage illisible', ['Supprimer'], false]),
  ]);
  assert.equal(lignes[0].sous, `${connexion} · de @${de} · 05 janv. 2026`);
  assert.equal(lignes[4].sous, 'de @ · chiffré pour une clé que vous ne possédez plus');
  assert.equal(await page.$('#lateral [data-vue="partages"] .lat-compte-badge'), null, 'the sidebar was built before this load');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#racine img, #racine [onload], #racine [onerror]').length), 0);

  await page.click('#contenu [data-importer]');
  await toast(page, 'Importé dans votre coffre');
  await calme(page);
  const [x] = [...(await c.serveur()).values()].filter((y) => y && y.name === piege(2));
  assert.notEqual(x.id, 'vol');
  assert.deepEqual([x.type, x.categoryId, x.favourite, x.trashed, x.archived, x.color, x.passwordHistory],
    [piege(1), null, false, false, false, null, []]);
  assert.deepEqual(Object.entries(x.fields), [['__proto__', 'x'], [piege(3), piege(4)], ['password', piege(5)]]);
  assert.deepEqual([x.notes, x.tags], [piege(6), [piege(7)]]);
  // And in the vault, as text.
  await page.click('#lateral [data-filtre="tous"]');
  await page.waitForSelector('#liste .entree');
  await page.evaluate((n) => [...document.querySelectorAll('#liste .entree')].find((r) => r.textContent.includes(n)).click(), piege(2));
  await attendre(page, (n) => document.querySelector('#volet-detail h2') && document.querySelector('#volet-detail h2').textContent === n, piege(2));
  assert.equal(await page.evaluate(() => document.querySelectorAll('#racine img, #racine [onload], #racine [onerror]').length), 0);
  assert.equal(await page.evaluate(() => window.__pirate), undefined);
  assert.deepEqual(propres(erreurs), []);
});

test('offline unlock: no key made, the view shows nothing received', async () => {
  const c = await m.compte([item({ name: 'A' })]);
  const { page, erreurs } = await m.ouvrir();
  // A first unlock whose share lists do not answer: it makes no pair either.
  await couper(page, 'shares_inbox');
  await deverrouiller(page, c);
  await page.click('#lateral [data-vue="partages"]');
  await charge(page);
  await verrouiller(page);
  await couper(page, 'login');
  await couper(page, 'load_vault');
  await couper(page, 'shares_inbox');
  await couper(page, 'shares_outbox');
  const avant = actions().length;
  await deverrouiller(page, c);
  assert.equal(await page.evaluate(() => Etat.enLigne), false);
  await page.click('#lateral [data-vue="partages"]');
  await charge(page);
  assert.equal(await page.$eval('#contenu .carte:nth-of-type(2) .note-discrete', (x) => x.textContent), 'Aucun élément partagé avec vous.');
  assert.equal(await page.evaluate(() => Etat.session.clePrivee), undefined);
  assert.ok(!depuis(avant).some((a) => a === 'sync_settings' || a === 'set_public_key'));
  assert.equal((await settingsDe(c)).keys, undefined);
  assert.deepEqual(propres(erreurs).filter((x) => !/ERR_CONNECTION_REFUSED|net::/.test(x)), []);
});

test('a lock during a load: its late answer changes nothing, the next unlock loads its own', async () => {
  const { c, autre: envoyeur, page, erreurs } = await deux();
  await envoyeur.envoyer(c.username, { type: 'login', name: 'Un' });
  await verrouiller(page);
  // Every answer of the inbox is counted once the page has it.
  await page.evaluate(() => {
    const f = Api.partagesRecus;
    globalThis.__recus = 0;
    Api.partagesRecus = () => f().finally(() => { globalThis.__recus += 1; });
  });
  const retenue = m.serveur.retenir('shares_inbox');
  await deverrouiller(page, c);
  await retenue.arrivee;
  await verrouiller(page);
  // The held load still runs when the next session starts: that one loads all the same.
  await deverrouiller(page, c);
  await page.click('#lateral [data-vue="partages"]');
  await charge(page);
  assert.deepEqual((await recus(page)).map((l) => l.titre), ['Un']);
  // The late answer would bring a second share.
  await envoyeur.envoyer(c.username, { type: 'login', name: 'Deux' });
  retenue.relacher();
  await attendre(page, () => globalThis.__recus === 2);
  assert.deepEqual((await recus(page)).map((l) => l.titre), ['Un']);
  assert.equal(await page.evaluate(() => Partages.nonLus()), 1);
  assert.deepEqual(propres(erreurs), []);
});

test('a load that ends while the send form is being filled keeps what was chosen and typed', async () => {
  const { c, autre, page, erreurs } = await deux([item({ name: 'A' }), item({ name: 'B' })]);
  await verrouiller(page);
  const retenue = m.serveur.retenir('shares_inbox');
  await deverrouiller(page, c);
  await retenue.arrivee;
  await page.click('#lateral [data-vue="partages"]');
  await page.selectOption('#pg-entree', { label: 'B' });
  await page.fill('#pg-destinataire', autre.username);
  retenue.relacher();
  await charge(page);
  assert.deepEqual(await page.evaluate(() => {
    const choix = document.getElementById('pg-entree');
    return [choix.options[choix.selectedIndex].textContent, document.getElementById('pg-destinataire').value,
      document.activeElement && document.activeElement.id];
  }), ['B', autre.username, 'pg-destinataire']);
  assert.match((await envoyer(page, "B", autre.username)).texte, new RegExp(`Envoyé à @${autre.username}`));
  assert.deepEqual(propres(erreurs), []);
});

test('the item sent is the one chosen: ids are compared as exact text', async () => {
  const { c, autre, page, erreurs } = await deux([item({ id: '5', name: 'Cinq' }), item({ id: ' 5', name: 'Espace cinq' })]);
  await ouvrirVue(page);
  assert.deepEqual(await page.$$eval('#pg-entree option', (l) => l.map((o) => [o.value, o.textContent])), [['5', 'Cinq'], [' 5', 'Espace cinq']]);
  assert.match((await envoyer(page, 'Espace cinq', autre.username)).texte, new RegExp(`^Envoyé à @${autre.username}`));
  const [recu] = await autre.recus();
  assert.equal(recu.objet.name, 'Espace cinq');
  assert.equal(recu.from, c.username);
  assert.deepEqual(propres(erreurs), []);
});

test('too large to share: refused before anything is asked; a received one says so', async () => {
  const enorme = 'x'.repeat(3300000);
  const { c, autre, page, erreurs } = await deux([item({ name: 'Petit' }), item({ type: 'secureNote', name: 'Énorme', notes: enorme })]);
  await ouvrirVue(page);
  const avant = actions().length;
  assert.deepEqual(await envoyer(page, 'Énorme', autre.username),
    { texte: 'Cet élément est trop volumineux pour être partagé.', classe: 'pg-msg erreur' });
  assert.equal(await page.inputValue('#pg-destinataire'), autre.username);
  assert.deepEqual(depuis(avant), []);

  // One as large sent to this account by another client: unreadable, and for that reason.
  await autre.envoyer(c.username, { type: 'secureNote', name: 'Énorme', fields: {}, notes: enorme, tags: [] });
  await autre.envoyer(c.username, { type: 'login', name: 'Ancien' }, '{pas du json');
  await page.evaluate(() => Partages.reinitialiser());
  await ouvrirVue(page);
  assert.deepEqual((await recus(page)).map((l) => [l.titre, l.sous, l.boutons]), [
    ['Partage illisible', `de @${autre.username} · trop volumineux pour être ouvert`, ['Supprimer']],
    ['Partage illisible', `de @${autre.username} · chiffré pour une clé que vous ne possédez plus`, ['Supprimer']],
  ]);
  assert.deepEqual(propres(erreurs), []);
});

test('a share the server no longer has leaves the list when it is deleted', async () => {
  const { c, autre, page, erreurs } = await deux();
  const id = await autre.envoyer(c.username, { type: 'login', name: 'Révoqué' });
  await autre.envoyer(c.username, { type: 'login', name: 'Gardé' });
  await page.evaluate(() => Partages.reinitialiser());
  await ouvrirVue(page);
  assert.deepEqual((await recus(page)).map((l) => l.titre), ['Révoqué', 'Gardé']);
  // The sender revokes it while the list still shows it.
  await autre.appeler('share_delete', { id });
  await page.click('#contenu .carte:nth-of-type(2) .pg-ligne:nth-of-type(1) [data-supprimer]');
  await toast(page, 'Partage supprimé');
  assert.deepEqual((await recus(page)).map((l) => l.titre), ['Gardé']);
  assert.equal(m.serveur.requetes('share_delete').at(-1).statut, 404);
  assert.deepEqual(propres(erreurs), []);
});
