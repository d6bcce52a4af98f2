'use strict';
// What the vault view's tests share: an account seeded on the test server with the items a test
// needs, signed in through the real sign-in screen, and small readers of the view.
//
//   const m = await monter();
//   const compte = await m.compte(entrees, { parametres, motDePasse })  → { username, cles, … }
//   const { page, erreurs } = await m.ouvrirCoffre(compte, { hauteur, argument })
//                                 once the account's key pair is settled, unless cles: false
//   await lignes(page)            names of the rows shown, in order
//   await etatCoffre(page)        { rangees, plus, titre, compteur, selection }
//   await listeFaite(page)        once every row of the list's window is made
//   item(champs)                  an item with a fresh id and times (created/updated = t)
//   await confirmation(page)      { titre, texte, oui } of the open confirmation
//   await toast(page, texte)      once the page has shown that toast: the texts of all it showed
//   toastsMontres(page), oublierToasts(page)   those texts; forgets them

const { monter: monterAuth, connecter } = require('./auth-outils.js');
const { scriptsDuDocument } = require('./harnais.js');
const { semerCompte, contenuServeur, nouvelId } = require('../serveur/comptes.js');

let numero = 0;
let horloge = Date.now() - 1000000;

function item(champs = {}) {
  horloge += 1000;
  const t = champs.created || horloge;
  return { id: nouvelId(t), type: 'login', name: '', fields: {}, tags: [], notes: '', favourite: false, created: t, updated: t, ...champs };
}

async function monter() {
  // Every script of the document, the views included.
  const m = await monterAuth({ scripts: scriptsDuDocument() });
  async function compte(entrees, options = {}) {
    numero += 1;
    const username = `coffre${numero}`;
    const motDePasse = options.motDePasse || `mdp-${numero}`;
    const seme = await semerCompte(m.serveur, username, motDePasse, {
      entrees,
      parametres: options.parametres !== undefined ? options.parametres : { categories: [] },
    });
    return { username, motDePasse, ...seme, serveur: () => contenuServeur(m.serveur, username, seme) };
  }
  async function ouvrirCoffre(c, o = {}) {
    const r = await m.ouvrir(o);
    await r.page.waitForSelector('#auth-identifiant');
    await connecter(r.page, c.username, c.motDePasse);
    await r.page.waitForSelector('#lateral');
    await r.page.waitForSelector('.volet-liste');
    // A new account's key pair is made after the unlock, and its push reads the server's
    // vault back: over before the test goes on, so that no one-time knob it sets goes to that.
    if (o.cles !== false) await r.page.evaluate(() => (typeof Partages === 'undefined' ? null : Partages.assurerCles().catch(() => {})));
    return r;
  }
  return { ...m, compte, ouvrirCoffre };
}

const lignes = (page) => page.$$eval('#liste .entree .entree-nom', (l) => l.map((n) => n.textContent));

const etatCoffre = (page) => page.evaluate(() => {
  const plus = document.getElementById('liste-plus');
  const titre = document.querySelector('.liste-titre > span:first-child');
  const compteur = document.querySelector('.compteur');
  return {
    rangees: document.querySelectorAll('#liste .entree').length,
    plus: plus ? plus.textContent : null,
    titre: titre ? titre.textContent : null,
    compteur: compteur ? Number(compteur.textContent) : null,
    selection: Etat.selection,
  };
});

// Waits until the page has shown this toast once more than the earlier calls for the same text
// have waited for, and returns the texts of every toast it has shown (since it opened, or since
// oublierToasts), gone or not: a toast lives 2.8 s of the real clock, which a busy machine can
// see run out before the test looks.
async function toast(page, texte) {
  const textes = await page.waitForFunction((t) => {
    const attendus = globalThis.__toastsAttendus || (globalThis.__toastsAttendus = new Map());
    const l = globalThis.__pontFactice.toasts.map(([, x]) => x);
    if (l.filter((x) => x === t).length <= (attendus.get(t) || 0)) return false;
    attendus.set(t, (attendus.get(t) || 0) + 1);
    return l;
  }, texte);
  return textes.jsonValue();
}
const toastsMontres = (page) => page.evaluate(() => globalThis.__pontFactice.toasts.map(([, x]) => x));
const oublierToasts = (page) => page.evaluate(() => {
  globalThis.__pontFactice.toasts.length = 0;
  globalThis.__toastsAttendus = new Map();
});

// Waits until the list holds every row of its window, or its empty state: a keystroke makes
// the rows past those that fill the pane a task later.
const listeFaite = (page) => page.waitForFunction(() => !!document.querySelector('.liste-vide')
  || document.querySelectorAll('#liste .entree').length === Math.min(Etat.fenetre, Number(document.querySelector('.compteur').textContent)));

// Every save is one synchronisation task; this waits until the queue has run dry.
const calme = (page) => page.evaluate(() => Sync.synchroniser({ silencieux: true }).catch(() => {}));

const propres = (erreurs) => erreurs.filter((t) => !/^Failed to load resource/.test(t));

// The open confirmation: its title, its message and its confirming button.
const confirmation = (page) => page.evaluate(() => ({
  titre: document.querySelector('.dlg-tete h2').textContent,
  texte: document.querySelector('.dlg-corps').textContent,
  oui: [document.getElementById('dlg-oui').textContent, document.getElementById('dlg-oui').className],
}));

module.exports = { monter, item, lignes, etatCoffre, listeFaite, toast, toastsMontres, oublierToasts, calme, propres, connecter, confirmation };
