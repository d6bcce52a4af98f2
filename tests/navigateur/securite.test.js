'use strict';
// The security centre in Chromium, signed in against the test server, which stands for the
// breached-password range service too: the audit of a vault planted with every kind of weakness,
// opening an item from a list, and the breach check with the service answering, failing for
// one prefix or for all, offline, and cut short by a lock. What left the machine is read from
// the test server's own record.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createHash } = require('node:crypto');
const { monter, item, toast, toastsMontres, connecter } = require('./coffre-outils.js');
const { attendre, evenement, PONT } = require('./auth-outils.js');
const { PLAGE } = require('../serveur/serveur.js');

const JOUR = 86400000;
const FORT = 'T7#qLp!2vR9wXy4$Zk8m';
const sha1 = (t) => createHash('sha1').update(t, 'utf8').digest('hex').toUpperCase();

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

const ouvrirSecurite = async (page) => {
  await page.click('#lateral [data-vue="securite"]');
  await page.waitForSelector('#page-securite');
};

// What the view shows, read from the document.
const vue = (page) => page.evaluate(() => {
  const texte = (el) => (el ? el.textContent : null);
  const carte = document.getElementById('sec-fuites').closest('section');
  return {
    score: texte(document.querySelector('.jauge-centre strong')),
    titre: texte(document.querySelector('.jauge-texte h2')),
    paragraphe: texte(document.querySelector('.jauge-texte p')),
    blocs: [...document.querySelectorAll('.bloc-audit')].map((b) => ({
      titre: texte(b.querySelector('.ba-tete strong')),
      texte: texte(b.querySelector('.ba-tete small')),
      resolu: b.classList.contains('resolu'),
      lignes: [...b.querySelectorAll('.ba-liste .ba-ligne')].map((l) => [texte(l.querySelector('.ba-nom')), l.getAttribute('data-ouvrir')]),
      reste: texte(b.querySelector('.ba-reste')),
    })),
    fuites: {
      pastille: carte.querySelector('.ba-pastille').className,
      texte: texte(carte.querySelector('.ba-tete small')),
      bouton: [texte(document.getElementById('sec-fuites')), document.getElementById('sec-fuites').disabled],
      lignes: [...carte.querySelectorAll('.ba-liste .ba-ligne')].map((l) => [texte(l.querySelector('.ba-nom')), texte(l.querySelector('.ba-sous'))]),
    },
    badge: texte(document.querySelector('#lateral [data-vue="securite"] .lat-compte-badge')),
  };
});

const notifications = (page) => page.evaluate(() => globalThis.__pontFactice.journal.filter(([q]) => q === 'notification').map(([, t, c]) => [t, c]));

test('the audit of a planted vault: counts, lists, the cut at 50 rows, the badge and the start-up alert', async () => {
  const maintenant = Date.now();
  const entrees = [
    item({ name: 'Faible', fields: { password: 'abc' } }),
    item({ name: 'Réutilisé A', fields: { password: 'Partage!Commun#2024xyz' } }),
    item({ name: 'Réutilisé B', fields: { username: 'bob', password: 'Partage!Commun#2024xyz' } }),
    item({ name: 'Ancien', fields: { password: FORT }, created: maintenant - 120 * JOUR, updated: maintenant - 120 * JOUR }),
    item({ type: 'secureNote', name: 'Note expirée', fields: { body: 'texte' }, expiresAt: maintenant - JOUR }),
    item({ name: 'Compromis', fields: { password: 'Soleil!Levant#2024Qz' } }),
    item({ name: 'Jeté', fields: { password: 'abc1' }, trashed: true }),
    item({ name: 'Jeté expiré', type: 'secureNote', fields: { body: 'x' }, expiresAt: maintenant - JOUR, trashed: true }),
    item({ name: '', fields: { password: 'xyz' } }),
  ];
  const c = await m.compte(entrees);
  const { page, erreurs } = await m.ouvrirCoffre(c);
  await ouvrirSecurite(page);
  const v = await vue(page);
  // 100 − 2 weak × 15 − 2 reused × 10 − 1 breached × 20 − 1 old × 3 − 1 expired × 4
  assert.deepEqual([v.score, v.titre], ['23', 'Action requise']);
  assert.equal(v.paragraphe, "Score calculé sur la robustesse, la réutilisation, les compromissions connues, l'ancienneté et les échéances de vos 7 éléments.");
  const id = (nom) => String(entrees.find((x) => x.name === nom).id);
  assert.deepEqual(v.blocs, [
    { titre: 'Mots de passe compromis1', texte: 'Présents dans la liste locale de mots de passe notoirement divulgués.', resolu: false, lignes: [['Compromis', id('Compromis')]], reste: null },
    { titre: 'Mots de passe faibles2', texte: 'Trop courts ou trop simples pour résister à une attaque.', resolu: false, lignes: [['Faible', id('Faible')], ['Sans nom', id('')]], reste: null },
    { titre: 'Mots de passe réutilisés1', texte: 'Un même mot de passe protège plusieurs comptes.', resolu: false, lignes: [['Réutilisé B', id('Réutilisé B')]], reste: null },
    { titre: 'Éléments expirés1', texte: 'Cartes, documents ou certificats dont la date est dépassée.', resolu: false, lignes: [['Note expirée', id('Note expirée')]], reste: null },
    { titre: 'Mots de passe anciens1', texte: 'Inchangés depuis plus de 90 jours.', resolu: false, lignes: [['Ancien', id('Ancien')]], reste: null },
  ]);
  assert.equal(v.badge, '3');
  assert.deepEqual(v.fuites, {
    pastille: 'ba-pastille',
    texte: 'Compare vos mots de passe aux bases de fuites publiques, sans jamais les transmettre.',
    bouton: ['Vérifier', false],
    lignes: [],
  });
  // Two weak and one breached: the alert the shell asks for after the unlock.
  await attendre(page, () => globalThis.__pontFactice.journal.some(([q, titre]) => q === 'notification' && titre === 'Tavisen — alerte de sécurité'));
  assert.deepEqual((await notifications(page)).filter(([titre]) => titre === 'Tavisen — alerte de sécurité'),
    [['Tavisen — alerte de sécurité', '3 éléments de votre coffre demandent votre attention.']]);

  // Lists start hidden; the toggle shows one and turns its chevron, and every render starts over.
  const liste = () => page.evaluate(() => [document.getElementById('ba-faibles').hidden, document.querySelector('[data-plier="faibles"]').className]);
  assert.deepEqual(await liste(), [true, 'btn-icone']);
  await page.click('[data-plier="faibles"]');
  assert.deepEqual(await liste(), [false, 'btn-icone ouvert']);
  assert.equal(await page.isVisible('#ba-faibles [data-ouvrir]'), true);
  await page.click('[data-plier="faibles"]');
  assert.deepEqual(await liste(), [true, 'btn-icone']);
  await page.click('[data-plier="faibles"]');
  await page.evaluate(() => App.rafraichirVue());
  assert.deepEqual(await liste(), [true, 'btn-icone']);

  // Opening an item while the search box holds a text: the whole vault, the item selected.
  await page.fill('#recherche', 'zzz');
  await page.waitForSelector('.volet-liste');
  await ouvrirSecurite(page);
  assert.equal(await page.inputValue('#recherche'), 'zzz');
  await page.click('[data-plier="reutilises"]');
  await page.click('#ba-reutilises [data-ouvrir]');
  await page.waitForSelector('.volet-liste');
  const ouvert = await page.evaluate(() => ({
    etat: [Etat.vue, Etat.filtre, Etat.dossier, Etat.recherche, Etat.selection],
    boite: document.getElementById('recherche').value,
    rangees: document.querySelectorAll('#liste .entree').length,
    active: document.querySelector('#liste .entree.active').getAttribute('data-id'),
    detail: document.querySelector('#volet-detail h2').textContent,
  }));
  assert.deepEqual(ouvert, {
    etat: ['coffre', 'tous', null, '', entrees.find((x) => x.name === 'Réutilisé B').id],
    boite: '',
    rangees: 7,
    active: id('Réutilisé B'),
    detail: 'Réutilisé B',
  });
  assert.deepEqual(erreurs.filter((t) => !/^Failed to load resource/.test(t)), []);
});

test('a block of more than 50 items lists the first 50 and says how many more; an empty vault has nothing to report', async () => {
  const faibles = Array.from({ length: 52 }, (_, i) => item({ name: `Faible ${i}`, fields: { password: `ab${i}` } }));
  const c = await m.compte(faibles);
  const { page } = await m.ouvrirCoffre(c);
  await ouvrirSecurite(page);
  const bloc = (await vue(page)).blocs[1];
  assert.equal(bloc.titre, 'Mots de passe faibles52');
  assert.deepEqual(bloc.lignes.map(([nom]) => nom), faibles.slice(0, 50).map((x) => x.name));
  assert.equal(bloc.reste, 'et 2 autres…');
  assert.equal((await vue(page)).score, '0');
  assert.equal(await page.$$eval('.jauge circle', (l) => l.length), 1, 'only the background ring at 0');

  const vide = await m.compte([]);
  const r = await m.ouvrirCoffre(vide);
  await ouvrirSecurite(r.page);
  const v = await vue(r.page);
  assert.deepEqual([v.score, v.titre, v.badge], ['100', 'Bon niveau', null]);
  assert.ok(v.blocs.every((b) => b.resolu && b.texte === 'Rien à signaler.' && b.lignes.length === 0), JSON.stringify(v.blocs));
  assert.match(v.paragraphe, /de vos 0 éléments\.$/);
  await r.page.click('#sec-fuites');
  await toast(r.page, 'Aucun mot de passe à vérifier');
  assert.equal((await vue(r.page)).fuites.bouton[0], 'Vérifier');
});

// Every request the check made: a GET of /range/ and five hexadecimal digits, nothing else in
// its address, no body, and no longer piece of any digest anywhere in it.
function verifierEnvoi(requetes, motsDePasse) {
  const morceaux = [];
  for (const p of motsDePasse) {
    const h = sha1(p);
    for (let i = 0; i + 6 <= h.length; i += 1) morceaux.push(h.slice(i, i + 6), h.slice(i, i + 6).toLowerCase());
  }
  for (const r of requetes) {
    assert.equal(r.methode, 'GET');
    assert.match(r.chemin, /^\/range\/[0-9A-F]{5}$/);
    assert.equal(r.adresse, r.chemin, 'no query');
    assert.equal(r.brut, '', 'no body');
    const tout = `${r.adresse} ${JSON.stringify(r.entetes)}`;
    for (const x of morceaux) assert.ok(!tout.includes(x), `six characters of a digest left: ${x}`);
  }
}

// The start-up alert runs on the page's only timer of 1,500 ms, beside the breach check: held, it
// fires right after the check's notification has reached the bridge (`apres`), or at once
// (`avant`), so that the test sees both orders of the two notifications rather than the one the
// machine's speed gives.
const PONT_ALERTE = `(argument) => {
  const pont = (${PONT})(argument);
  const reel = window.setTimeout;
  let alerte = null;
  window.setTimeout = function (f, ms, ...r) {
    if (ms !== 1500) return reel.call(this, f, ms, ...r);
    if (argument.alerte === 'avant') return reel.call(this, f, 0);
    alerte = f;
    return 0;
  };
  const journal = globalThis.__pontFactice.journal;
  const pousser = journal.push.bind(journal);
  journal.push = (e) => {
    const n = pousser(e);
    if (alerte && e[0] === 'notification' && /fuites publiques/.test(e[2])) {
      const f = alerte;
      alerte = null;
      reel(f, 0);
    }
    return n;
  };
  return pont;
}`;

test('the breach check: one request per distinct password, one at a time, trash never sent', async () => {
  for (const alerte of ['apres', 'avant']) {
    const entrees = [
      item({ name: 'Messagerie', fields: { password: 'motdepasse' } }),
      item({ name: 'Forum', fields: { password: FORT } }),
      item({ name: 'Copie', fields: { password: 'motdepasse' } }),
      item({ name: '', fields: { password: 'password' } }),
      item({ name: 'Poubelle', fields: { password: 'Corbeille#Secrete!77' }, trashed: true }),
      item({ type: 'secureNote', name: 'Note', fields: { body: 'motdepasse' } }),
    ];
    const c = await m.compte(entrees);
    const { page } = await m.ouvrirCoffre(c, { pont: PONT_ALERTE, argument: { alerte } });
    await ouvrirSecurite(page);
    const debut = m.serveur.journal.length;
    const plagesAvant = m.serveur.plages().length;
    // The first answer waits: meanwhile the button says a check runs, and nothing else leaves.
    const retenue = m.serveur.retenir(PLAGE);
    await page.click('#sec-fuites');
    await retenue.arrivee;
    assert.deepEqual((await vue(page)).fuites.bouton, ['Vérification…', true]);
    await page.click('#lateral [data-vue="generateur"]');
    assert.equal(m.serveur.plages().length - plagesAvant, 1, 'the next request waits for the answer');
    await ouvrirSecurite(page);
    assert.deepEqual((await vue(page)).fuites.bouton, ['Vérification…', true], 'still disabled after a re-render');
    retenue.relacher();
    await toast(page, '2 mot(s) de passe compromis');
    const v = await vue(page);
    assert.deepEqual(v.fuites, {
      pastille: 'ba-pastille danger',
      texte: '2 mot(s) de passe apparaissent dans des fuites publiques.',
      bouton: ['Revérifier', false],
      lignes: [['Messagerie', 'vu 52 fois'], ['Copie', 'vu 52 fois'], ['', 'vu 9659365 fois']],
    });
    // Only the check's own notification counts here, whichever came first.
    await page.waitForFunction(() => globalThis.__pontFactice.journal
      .some(([q, , corps]) => q === 'notification' && /demandent votre attention/.test(corps)));
    const vues = await notifications(page);
    assert.deepEqual(vues.filter(([, corps]) => /fuites publiques/.test(corps)),
      [['Tavisen — alerte de sécurité', '2 de vos mots de passe apparaissent dans des fuites publiques.']], alerte);
    assert.deepEqual(vues.map(([, corps]) => /fuites publiques/.test(corps) ? 'fuites' : /attention/.test(corps) ? 'alerte' : 'autre')
      .filter((q) => q !== 'autre'), alerte === 'apres' ? ['fuites', 'alerte'] : ['alerte', 'fuites']);

    // The server's own API may still hear from the sign-in's background work; anything else is
    // the check's.
    const requetes = m.serveur.journal.slice(debut).filter((r) => r.chemin !== '/api.php');
    assert.deepEqual(requetes.map((r) => r.chemin), ['motdepasse', FORT, 'password'].map((p) => `/range/${sha1(p).slice(0, 5)}`));
    verifierEnvoi(requetes, ['motdepasse', FORT, 'password', 'Corbeille#Secrete!77']);

    // An item of the list opens in the vault, as from an audit block.
    await page.click('section:has(#sec-fuites) .ba-liste .ba-ligne:nth-child(2)');
    await page.waitForSelector('.volet-liste');
    assert.equal(await page.evaluate(() => Etat.selection), entrees[2].id);
  }
});

test('a failed request is never shown as clean; a check that reaches nothing keeps the earlier results', async () => {
  const entrees = [
    item({ name: 'Messagerie', fields: { password: 'motdepasse' } }),
    item({ name: 'Forum', fields: { password: FORT } }),
    item({ name: 'Blog', fields: { password: 'Zq8!mW2#rT5&yU1pLk9e' } }),
  ];
  const c = await m.compte(entrees);
  const { page } = await m.ouvrirCoffre(c);
  await ouvrirSecurite(page);
  // Nothing reached and no results yet: still nothing known.
  m.serveur.reglages.plagesEnEchec = true;
  await page.click('#sec-fuites');
  await toast(page, 'Service de vérification injoignable');
  assert.deepEqual((await vue(page)).fuites, {
    pastille: 'ba-pastille',
    texte: 'Compare vos mots de passe aux bases de fuites publiques, sans jamais les transmettre.',
    bouton: ['Vérifier', false],
    lignes: [],
  });

  // One prefix fails beside a found password: the count of the found, and of the unchecked.
  m.serveur.reglages.plagesEnEchec = new Set([sha1(FORT).slice(0, 5)]);
  await page.click('#sec-fuites');
  await toast(page, '1 mot(s) de passe compromis');
  const trouve = (await vue(page)).fuites;
  assert.deepEqual(trouve, {
    pastille: 'ba-pastille danger',
    texte: "1 mot(s) de passe apparaissent dans des fuites publiques. 1 mot(s) de passe n'ont pas pu être vérifiés.",
    bouton: ['Revérifier', false],
    lignes: [['Messagerie', 'vu 52 fois']],
  });

  // Every request fails now: the results above stay as they were.
  m.serveur.reglages.plagesEnEchec = true;
  const avant = m.serveur.plages().length;
  await page.click('#sec-fuites');
  await attendre(page, () => !document.getElementById('sec-fuites').disabled);
  await toast(page, 'Service de vérification injoignable');
  assert.equal(m.serveur.plages().length - avant, 3, 'every password was tried');
  assert.deepEqual((await vue(page)).fuites, trouve);

  // No password found, one not checked: neither the success pill nor a word of success.
  await page.evaluate(() => {
    Etat.entrees = Etat.entrees.filter((x) => x.name !== 'Messagerie');
    App.rafraichirVue();
  });
  m.serveur.reglages.plagesEnEchec = new Set([sha1(FORT).slice(0, 5)]);
  await page.click('#sec-fuites');
  await toast(page, "1 mot(s) de passe n'ont pas pu être vérifiés.");
  assert.deepEqual((await vue(page)).fuites, {
    pastille: 'ba-pastille',
    texte: "1 mot(s) de passe n'ont pas pu être vérifiés.",
    bouton: ['Revérifier', false],
    lignes: [],
  });
  assert.ok(!(await toastsMontres(page)).includes('Aucun mot de passe compromis'));

  // Every one checked and none found: only now the success pill.
  m.serveur.reglages.plagesEnEchec = null;
  await page.click('#sec-fuites');
  await toast(page, 'Aucun mot de passe compromis');
  assert.deepEqual((await vue(page)).fuites, {
    pastille: 'ba-pastille succes',
    texte: "Aucun de vos mots de passe n'apparaît dans les fuites connues.",
    bouton: ['Revérifier', false],
    lignes: [],
  });
});

test('offline, nothing leaves; a lock during a check drops it and its results', async () => {
  const entrees = [
    item({ name: 'Messagerie', fields: { password: 'motdepasse' } }),
    item({ name: 'Forum', fields: { password: FORT } }),
    item({ name: 'Blog', fields: { password: 'password' } }),
  ];
  const c = await m.compte(entrees);
  const { page, erreurs } = await m.ouvrirCoffre(c);
  await ouvrirSecurite(page);
  const avant = m.serveur.plages().length;
  await page.context().setOffline(true);
  await attendre(page, () => Etat.enLigne === false);
  await page.click('#sec-fuites');
  await toast(page, 'Vérification impossible hors ligne');
  assert.equal(m.serveur.plages().length, avant);
  assert.equal((await vue(page)).fuites.bouton[0], 'Vérifier');
  await page.context().setOffline(false);
  await attendre(page, () => Etat.enLigne === true);

  // A first check completes, so that the lock has results to drop.
  await page.click('#sec-fuites');
  await toast(page, '2 mot(s) de passe compromis');
  const alertes = async () => (await notifications(page)).filter(([, corps]) => /fuites publiques/.test(corps)).length;
  assert.equal(await alertes(), 1);

  // Counts the answers the page gets, so that the test knows when the stale check has had its,
  // and keeps every message shown from here on.
  await page.evaluate(() => {
    const montrer = UI.message;
    globalThis.__messages = [];
    UI.message = (texte, ton) => {
      globalThis.__messages.push(texte);
      return montrer(texte, ton);
    };
    const reel = Api.motDePasseCompromis;
    globalThis.__reponses = 0;
    Api.motDePasseCompromis = async (p) => {
      try {
        return await reel(p);
      } finally {
        globalThis.__reponses += 1;
      }
    };
  });
  const retenue = m.serveur.retenir(PLAGE);
  await page.click('#sec-fuites');
  await retenue.arrivee;
  const pendant = m.serveur.plages().length;
  await evenement(page, 'tavisen://verrouiller');
  await page.waitForSelector('#form-auth');
  retenue.relacher();
  await connecter(page, c.username, c.motDePasse);
  // The lock keeps the view the user was on.
  await page.waitForSelector('#page-securite');
  assert.deepEqual((await vue(page)).fuites, {
    pastille: 'ba-pastille',
    texte: 'Compare vos mots de passe aux bases de fuites publiques, sans jamais les transmettre.',
    bouton: ['Vérifier', false],
    lignes: [],
  });
  // Past the held answer, the stale check neither asks more nor stores, redraws or reports.
  await attendre(page, () => globalThis.__reponses === 1);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.equal(m.serveur.plages().length, pendant, 'nothing more left after the lock');
  assert.deepEqual((await vue(page)).fuites.bouton, ['Vérifier', false]);
  assert.deepEqual((await page.evaluate(() => globalThis.__messages)).filter((t) => /compromis|injoignable|vérifi/.test(t)), []);
  assert.equal(await alertes(), 1);
  assert.deepEqual(erreurs.filter((t) => !/^Failed to load resource/.test(t)), []);
});
