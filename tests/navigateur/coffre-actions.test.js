'use strict';
// The detail pane and the entry actions in Chromium against the test server: what the pane
// shows and hides, reveal and copy, every action with what reaches the server, and the save's
// failure paths: a refused session, an unhandled failure beside a merge, offline, a lock or a
// new session while a save is in flight, ids stored as numbers and an item deleted elsewhere.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Pair } = require('../serveur/pair.js');
const { monter, item, lignes, etatCoffre, toast, toastsMontres, calme, propres, connecter } = require('./coffre-outils.js');

const JOUR = 86400000;
const FORT = 'T7#qLp!2vR9wXy4$Zk8m';
const MASQUE = '••••••••••••';
const ID = /^\d{13}[0-9a-z]{0,5}$/;

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

const choisir = (page, nom) => page.evaluate((n) => {
  const r = [...document.querySelectorAll('#liste .entree')].find((x) => x.querySelector('.entree-nom').textContent.endsWith(n));
  r.click();
  return r.getAttribute('data-id');
}, nom);
// What the actions copied: the clearing, 30 s after a copy, writes an empty text, which no copy does.
const copies = (page) => page.evaluate(() => globalThis.__pontFactice.journal.filter(([q, t]) => q === 'writeText' && t !== '').map(([, t]) => t));
const pane = (page) => page.evaluate(() => {
  const v = document.getElementById('volet-detail');
  return {
    titre: v.querySelector('h2') ? v.querySelector('h2').textContent : null,
    champs: [...v.querySelectorAll('.champ-detail')].map((c) => [c.querySelector('.cd-libelle').textContent,
      (c.querySelector('.cd-texte') || c.querySelector('.cd-notes')).textContent]),
    actions: [...v.querySelectorAll('.detail-actions button')].map((b) => b.textContent),
    force: v.querySelector('.bloc-force') ? [v.querySelector('.bf-tete strong').textContent, v.querySelector('.bf-barre > span').style.width] : null,
    note: v.querySelector('.detail-note') ? v.querySelector('.detail-note').textContent : null,
    meta: [...v.querySelectorAll('.detail-meta dt, .detail-meta dd')].map((x) => x.textContent),
    vide: v.querySelector('.detail-vide') ? v.querySelector('.detail-vide').textContent : null,
  };
});
const surServeur = async (c, nom) => [...(await c.serveur()).values()].filter((x) => x && x.name === nom);

test('the pane masks every secret kind, shows filled fields only, and reveals, copies and scores', async () => {
  const t = Date.now() - 3 * JOUR;
  const c = await m.compte([
    item({ name: 'Site', created: t, fields: { username: 'alice', password: 'abc', totp: 'JBSWY3DPEHPK3PXP', url: '', extra: 'caché' }, notes: 'ligne 1\nligne 2', categoryId: 'perso' }),
    item({ type: 'card', name: 'Carte', fields: { number: '4970 1012 3456 7890', cvv: '123', pin: '9876' } }),
    item({ type: 'sshKey', name: 'Vide', fields: {} }),
    item({ name: 'Solide', fields: { email: 'seul@exemple.test', password: FORT } }),
  ], { parametres: { categories: [{ id: 'perso', name: 'Perso <b>', parentId: null }] } });
  const { page, erreurs } = await m.ouvrirCoffre(c);
  assert.equal((await pane(page)).vide, "Sélectionnez un élément pour l'afficher");
  await choisir(page, 'Site');
  const site = await pane(page);
  assert.deepEqual(site.champs, [['Identifiant', 'alice'], ['Mot de passe', MASQUE], ['Clé 2FA (TOTP)', MASQUE], ['Notes', 'ligne 1\nligne 2']]);
  assert.deepEqual(site.actions, ['Modifier', 'Copier le mot de passe']);
  assert.deepEqual(site.force, ['Très faible', '12.5%']);
  assert.deepEqual(site.meta.slice(0, 2), ['Dossier', 'Perso <b>']);
  assert.equal(site.meta[2], 'Créé le');
  const html = await page.$eval('#volet-detail', (v) => v.innerHTML);
  assert.ok(!html.includes('abc') && !html.includes('JBSWY3DPEHPK3PXP'), 'a masked value is not in the page');

  // Reveal swaps the field, twice masks again; copy always takes the real value.
  const classes = () => page.$$eval('#volet-detail .cd-valeur.secret .cd-texte', (l) => l.map((x) => [x.textContent, [...x.classList].sort().join(' ')]));
  await page.click('[data-devoiler="totp"]');
  assert.deepEqual(await classes(), [[MASQUE, 'cd-texte masque mono'.split(' ').sort().join(' ')], ['JBSWY3DPEHPK3PXP', 'cd-texte mono selectionnable'.split(' ').sort().join(' ')]]);
  await page.click('[data-devoiler="totp"]');
  await page.click('[data-devoiler="password"]');
  assert.deepEqual(await classes(), [['abc', 'cd-texte mono selectionnable'.split(' ').sort().join(' ')], [MASQUE, 'cd-texte masque mono'.split(' ').sort().join(' ')]]);
  await page.click('[data-copier="totp"]');
  await page.click('[data-action="copier-mdp"]');
  assert.deepEqual(await copies(page), ['JBSWY3DPEHPK3PXP', 'abc']);
  await choisir(page, 'Carte');
  await choisir(page, 'Site');
  assert.deepEqual((await classes()).map(([texte]) => texte), [MASQUE, MASQUE], 'coming back shows it masked');
  // Many selections later, one click still copies once.
  await page.click('[data-copier="username"]');
  assert.deepEqual((await copies(page)).slice(2), ['alice']);
  assert.equal(await page.$eval('#volet-detail', (v) => v.getAttribute('data-cable')), '1');

  const carte = (await choisir(page, 'Carte'), await pane(page));
  assert.deepEqual(carte.champs, [['Numéro de carte', '4970 1012 3456 7890'], ['CVV', MASQUE], ['Code PIN', MASQUE]]);
  assert.equal(carte.force, null);
  assert.deepEqual(carte.actions, ['Modifier']);
  assert.deepEqual(carte.meta.slice(0, 2), ['Dossier', 'Aucun']);
  const vide = (await choisir(page, 'Vide'), await pane(page));
  assert.equal(vide.note, 'Cet élément ne contient aucun champ renseigné.');
  assert.equal(vide.force, null);
  const solide = (await choisir(page, 'Solide'), await pane(page));
  assert.deepEqual(solide.force, ['Très fort', '100%']);

  // "Copier l'identifiant" falls back to the e-mail, and does nothing without either.
  await page.click('#volet-detail [data-action="menu"]');
  await page.click('.menu-ctx .menu-item:has-text("Copier l\'identifiant")');
  await choisir(page, 'Carte');
  await page.click('#volet-detail [data-action="menu"]');
  await page.click('.menu-ctx .menu-item:has-text("Copier l\'identifiant")');
  await page.click('#volet-detail [data-action="menu"]');
  await page.click('.menu-ctx .menu-item:has-text("Copier le mot de passe")');
  assert.deepEqual((await copies(page)).slice(3), ['seul@exemple.test']);
  assert.deepEqual(propres(erreurs), []);
});

test('favourite, trash, restore, delete and duplicate: shown at once, saved, each with its toast', async () => {
  const t = Date.now() - 5 * JOUR;
  const c = await m.compte([
    item({ name: 'Ancien', created: t, fields: { username: 'u', password: 'p1' }, passwordHistory: [{ password: 'p0', date: t }], color: 'red', tags: ['x'] }),
    item({ name: 'Récent', created: t + JOUR, fields: { username: 'v' } }),
  ]);
  const { page, erreurs } = await m.ouvrirCoffre(c);
  assert.deepEqual(await lignes(page), ['Récent', 'Ancien']);
  const id = await choisir(page, 'Ancien');

  await page.click('#volet-detail [data-action="favori"]');
  assert.deepEqual(await lignes(page), ['Ancien', 'Récent'].map((n, i) => (i === 0 ? n : n)), 'the toggled item is the newest now');
  assert.equal(await page.$eval('#volet-detail [data-action="favori"]', (b) => b.title), 'Retirer des favoris');
  await calme(page);
  assert.equal((await surServeur(c, 'Ancien'))[0].favourite, true);
  assert.deepEqual(await toastsMontres(page), [], 'no toast for a favourite');

  await page.click('#volet-detail [data-action="menu"]');
  await page.click('.menu-ctx .menu-item:has-text("Mettre à la corbeille")');
  assert.equal((await pane(page)).vide, "Sélectionnez un élément pour l'afficher");
  assert.deepEqual(await lignes(page), ['Récent']);
  await toast(page, 'Placé dans la corbeille');
  const jete = (await surServeur(c, 'Ancien'))[0];
  assert.equal(jete.trashed, true);
  assert.equal(typeof jete.trashedAt, 'number');

  await page.click('[data-filtre="corbeille"]');
  await page.click('#liste .entree', { button: 'right' });
  assert.deepEqual(await page.$$eval('.menu-ctx .menu-item', (l) => l.map((b) => [b.textContent, b.classList.contains('danger')])),
    [['Restaurer', false], ['Supprimer définitivement', true]]);
  await page.click('.menu-ctx .menu-item:has-text("Restaurer")');
  await toast(page, 'Restauré');
  assert.equal((await pane(page)).titre, 'Ancien', 'a restored item stays in the pane');
  assert.equal((await etatCoffre(page)).rangees, 0);
  assert.equal((await surServeur(c, 'Ancien'))[0].trashed, false);

  await page.click('[data-filtre="tous"]');
  await choisir(page, 'Ancien');
  await page.click('#volet-detail [data-action="menu"]');
  await page.click('.menu-ctx .menu-item:has-text("Dupliquer")');
  await toast(page, 'Élément dupliqué');
  const copie = await page.evaluate(() => entreeParId(Etat.selection));
  assert.equal(copie.name, 'Ancien (copie)');
  assert.match(copie.id, ID);
  assert.notEqual(copie.id, id);
  assert.equal(copie.created, copie.updated);
  assert.ok(copie.id.startsWith(String(copie.created)));
  assert.deepEqual([copie.favourite, copie.passwordHistory, copie.color, copie.tags, copie.fields], [false, [], 'red', ['x'], { username: 'u', password: 'p1' }]);
  assert.equal((await pane(page)).titre, 'Ancien (copie)');
  assert.equal((await surServeur(c, 'Ancien (copie)')).length, 1);

  // Delete for good: cancelled, nothing; confirmed, gone here and on the server.
  await page.click('#liste .entree:has-text("Ancien (copie)")', { button: 'right' });
  await page.click('.menu-ctx .menu-item:has-text("Mettre à la corbeille")');
  await toast(page, 'Placé dans la corbeille');
  await page.click('[data-filtre="corbeille"]');
  const supprimer = async () => {
    await page.click('#liste .entree', { button: 'right' });
    await page.click('.menu-ctx .menu-item:has-text("Supprimer définitivement")');
    return page.$eval('.dialogue', (d) => [d.querySelector('h2').textContent, d.querySelector('.dlg-texte').textContent,
      d.querySelector('#dlg-oui').textContent, d.querySelector('#dlg-oui').className]);
  };
  assert.deepEqual(await supprimer(), ['Supprimer définitivement', '« \u2068Ancien (copie)\u2069 » sera supprimé sans possibilité de récupération.', 'Supprimer', 'btn btn-danger']);
  await page.click('#dlg-non');
  assert.equal((await lignes(page)).length, 1);
  await supprimer();
  await page.click('#dlg-oui');
  await toast(page, 'Supprimé définitivement');
  assert.equal((await pane(page)).vide, "Sélectionnez un élément pour l'afficher");
  assert.equal((await surServeur(c, 'Ancien (copie)')).length, 0);
  assert.equal(await page.evaluate(() => Etat.entrees.length), 2);
  assert.deepEqual(propres(erreurs), []);
});

test('a refused session puts the list back, then locks with its reason', async () => {
  const c = await m.compte([item({ name: 'Un', fields: { password: 'x' } })]);
  const { page } = await m.ouvrirCoffre(c);
  await choisir(page, 'Un');
  m.serveur.forcer('load_vault', { statut: 401, corps: { error: 'jeton expiré' }, fois: 1 });
  await page.click('#volet-detail [data-action="favori"]');
  await page.waitForSelector('#form-auth');
  assert.equal(await page.$eval('.auth-erreur', (x) => x.textContent), 'Session expirée. Reconnectez-vous.');
  assert.deepEqual(await page.evaluate(() => [Etat.entrees.length, Etat.session, Etat.selection]), [0, null, null]);
  assert.notEqual((await surServeur(c, 'Un'))[0].favourite, true);
});

test('an unhandled failure undoes only its own change and keeps what a merge brought meanwhile', async () => {
  const t = Date.now() - 5 * JOUR;
  const c = await m.compte([item({ name: 'A', created: t }), item({ name: 'B', created: t + 1 }), item({ name: 'C', created: t + 2 })]);
  const { page } = await m.ouvrirCoffre(c);
  await page.evaluate(() => {
    globalThis.__enregistrer = Sync.enregistrer;
    globalThis.__reponses = [];
    Sync.enregistrer = () => new Promise((resoudre, rejeter) => { globalThis.__reponses.push({ resoudre, rejeter }); });
  });
  await choisir(page, 'A');
  await page.click('#volet-detail [data-action="favori"]');
  await choisir(page, 'C');
  await page.click('#volet-detail [data-action="menu"]');
  await page.click('.menu-ctx .menu-item:has-text("Mettre à la corbeille")');
  const resultat = await page.evaluate(async () => {
    // As a synchronisation would: an item merged in, another changed elsewhere.
    const b = Etat.entrees.find((x) => x.name === 'B');
    Etat.entrees = [...Etat.entrees.map((x) => (x === b ? { ...b, name: 'B2', updated: Date.now() } : x)),
      VaultModel.normalize({ id: 'venu-d-ailleurs', type: 'login', name: 'D' })];
    globalThis.__reponses[0].rejeter(new Error('panne'));
    await new Promise((r) => setTimeout(r, 0));
    const apresPremier = Etat.entrees.map((x) => [x.name, x.favourite, x.trashed]);
    globalThis.__reponses[1].rejeter(new Error('panne'));
    await new Promise((r) => setTimeout(r, 0));
    Sync.enregistrer = globalThis.__enregistrer;
    return { apresPremier, fin: Etat.entrees.map((x) => [x.name, x.favourite, x.trashed]) };
  });
  assert.deepEqual(resultat.apresPremier, [['A', false, false], ['B2', false, false], ['C', false, true], ['D', false, false]]);
  assert.deepEqual(resultat.fin, [['A', false, false], ['B2', false, false], ['C', false, false], ['D', false, false]]);
  const textes = await toast(page, 'Enregistrement impossible');
  assert.equal(textes.filter((x) => x === 'Enregistrement impossible').length, 2);
  assert.deepEqual((await lignes(page)).sort(), ['A', 'B2', 'C', 'D']);
});

test('a save that settles after a lock or under another session touches nothing', async () => {
  const c = await m.compte([item({ name: 'Un', fields: { password: 'x' } })]);
  const { page } = await m.ouvrirCoffre(c);
  // Through the real engine: the load is held, the vault locks, then the server answers.
  const retenue = m.serveur.retenir('load_vault');
  await choisir(page, 'Un');
  await page.click('#volet-detail [data-action="menu"]');
  await page.click('.menu-ctx .menu-item:has-text("Mettre à la corbeille")');
  await retenue.arrivee;
  await page.evaluate(() => Auth.verrouiller());
  retenue.relacher();
  await calme(page);
  assert.equal(await page.evaluate(() => Etat.entrees.length), 0);
  assert.deepEqual(await toastsMontres(page), []);

  // Failures and successes that come back after a lock, or once another session is open.
  await page.evaluate(() => {
    globalThis.__reponses = [];
    Sync.enregistrer = () => new Promise((resoudre, rejeter) => { globalThis.__reponses.push({ resoudre, rejeter }); });
  });
  // Whatever the lock carried over, the item is in one of the two lists.
  const ouvrirUn = async () => {
    await connecter(page, c.username, c.motDePasse);
    await page.waitForSelector('#lateral');
    await page.evaluate(() => { Etat.filtre = Etat.entrees[0].trashed ? 'corbeille' : 'tous'; App.rafraichirVue(); });
    await choisir(page, 'Un');
  };
  await ouvrirUn();
  await page.click('#volet-detail [data-action="favori"]');
  await page.click('#volet-detail [data-action="menu"]');
  await page.click('.menu-ctx .menu-item >> nth=0');
  await page.evaluate(() => Auth.verrouiller());
  await page.evaluate(async () => {
    globalThis.__reponses[0].rejeter(Object.assign(new Error('x'), { status: 401 }));
    globalThis.__reponses[1].resoudre({});
    await new Promise((r) => setTimeout(r, 0));
  });
  assert.deepEqual(await page.evaluate(() => [Etat.entrees.length,
    document.querySelector('.auth-erreur') ? document.querySelector('.auth-erreur').textContent : null]), [0, null]);
  assert.deepEqual(await toastsMontres(page), []);
  await ouvrirUn();
  await page.click('#volet-detail [data-action="favori"]');
  // Locked and opened again: the answer belongs to a session that is gone.
  await page.evaluate(() => Auth.verrouiller());
  await connecter(page, c.username, c.motDePasse);
  await page.waitForSelector('#lateral');
  const avant = await page.evaluate(() => Etat.entrees.map((x) => x.name));
  await page.evaluate(async () => {
    globalThis.__reponses[2].rejeter(new Error('panne'));
    await new Promise((r) => setTimeout(r, 0));
  });
  assert.deepEqual(await page.evaluate(() => Etat.entrees.map((x) => x.name)), avant);
  assert.ok(!(await toastsMontres(page)).includes('Enregistrement impossible'));
});

test('offline, a change stays shown and stored with its toast, and the next synchronisation publishes it', async () => {
  const c = await m.compte([item({ name: 'Hors', fields: { password: 'x' } })]);
  const { page } = await m.ouvrirCoffre(c);
  await choisir(page, 'Hors');
  // A refusal of the load counts as offline, like a server out of reach.
  m.serveur.forcer('load_vault', { statut: 503, texte: 'indisponible', fois: 1 });
  await page.click('#volet-detail [data-action="menu"]');
  await page.click('.menu-ctx .menu-item:has-text("Mettre à la corbeille")');
  await toast(page, 'Placé dans la corbeille');
  assert.deepEqual(await page.evaluate(() => [Etat.synchronisation, Etat.entrees[0].trashed]), ['horsligne', true]);
  assert.notEqual((await surServeur(c, 'Hors'))[0].trashed, true);
  await page.evaluate(() => Sync.synchroniser());
  assert.equal((await surServeur(c, 'Hors'))[0].trashed, true);
});

test('ids stored as numbers are selected, shown, edited, toggled and duplicated like any other', async () => {
  const t = Date.now() - JOUR;
  const c = await m.compte([
    item({ id: 1700000000000, name: 'Numérique', created: t, fields: { username: 'n', password: 'pw' } }),
    item({ id: '1700000000000x', name: 'Texte', created: t - 1 }),
  ]);
  const { page } = await m.ouvrirCoffre(c);
  await choisir(page, 'Numérique');
  assert.equal(await page.evaluate(() => Etat.selection), 1700000000000);
  assert.equal((await pane(page)).titre, 'Numérique');
  assert.deepEqual(await page.$$eval('#liste .entree.active', (l) => l.map((r) => r.getAttribute('data-id'))), ['1700000000000']);
  await page.click('#volet-detail [data-action="favori"]');
  await calme(page);
  const serveur = await c.serveur();
  assert.equal(serveur.get('1700000000000').favourite, true);
  assert.equal(serveur.get('1700000000000').id, 1700000000000);

  await page.keyboard.press('Control+e');
  await page.waitForSelector('#form-entree');
  await page.fill('#ed-nom', 'Renommé');
  await page.click('#ed-ok');
  await toast(page, 'Élément mis à jour');
  const apres = await c.serveur();
  assert.equal(apres.size, 2);
  assert.deepEqual([apres.get('1700000000000').name, apres.get('1700000000000').id], ['Renommé', 1700000000000]);
  assert.equal(apres.get('1700000000000x').name, 'Texte');
  await page.click('#volet-detail [data-action="menu"]');
  await page.click('.menu-ctx .menu-item:has-text("Dupliquer")');
  await toast(page, 'Élément dupliqué');
  assert.deepEqual(await page.evaluate(() => Etat.entrees.map((x) => x.name).sort()), ['Renommé', 'Renommé (copie)', 'Texte']);
});

test('an edit of an item another device deleted meanwhile comes back instead of vanishing', async () => {
  const c = await m.compte([item({ name: 'Fragile', fields: { username: 'f', password: 'pw' } }), item({ name: 'Autre' })]);
  const { page } = await m.ouvrirCoffre(c);
  const pair = await new Pair(m.serveur.adresse).connecter(c.username, c.motDePasse);
  const id = await choisir(page, 'Fragile');
  pair.supprimer(id);
  await pair.synchroniser();

  await page.click('#volet-detail [data-action="modifier"]');
  await page.fill('#ed-nom', 'Fragile modifié');
  await page.click('#ed-ok');
  await toast(page, 'Élément mis à jour');
  await calme(page);
  const serveur = [...(await c.serveur()).values()];
  assert.deepEqual(serveur.map((x) => x.name).sort(), ['Autre', 'Fragile modifié']);
  const repris = serveur.find((x) => x.name === 'Fragile modifié');
  assert.notEqual(String(repris.id), id);
  assert.match(repris.id, ID);
  assert.deepEqual(repris.fields, { username: 'f', password: 'pw' });
  assert.equal(await page.evaluate(() => Etat.selection), repris.id);
  assert.equal((await pane(page)).titre, 'Fragile modifié');

  // Merged away while the dialog was open: the save keeps it too.
  await page.click('#volet-detail [data-action="modifier"]');
  await page.fill('#ed-nom', 'Encore');
  await page.evaluate(() => { Etat.entrees = Etat.entrees.filter((x) => x.name !== 'Fragile modifié'); });
  await page.click('#ed-ok');
  await toast(page, 'Élément mis à jour');
  await calme(page);
  assert.deepEqual([...(await c.serveur()).values()].map((x) => x.name).sort(), ['Autre', 'Encore']);
  assert.equal((await pane(page)).titre, 'Encore');
});
