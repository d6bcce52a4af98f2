'use strict';
// What the sign-in and shell tests share: the whole page served against a test server, and a
// fake bridge whose sealed files are kept (in the page) and whose host events can be fired.
//
//   const m = await monter({ scripts });       test server + page server + Chromium; the views'
//                                              scripts are served empty unless `scripts` says
//                                              otherwise
//   const { page, erreurs } = await m.ouvrir({ argument, horloge })
//   fichiers(page)                             { nom: contenu } of the fake sealed files
//   evenement(page, 'tavisen://verrouiller')   fires a host event as the tray menu does
//   connecter(page, identifiant, motDePasse)   fills the login form and submits it
//   couper(page, action, fois)                 that action's next requests get no answer
//   attendre(page, condition)                  polls a condition in the page from Node
//   suivreToasts(page), toastsVus(page, ton)   the toasts shown from then on, as they appear
//                                              (globalThis.__pontFactice.toasts: all of them)
//   await m.fermerPages()                      after each test: its pages' timers end with it
//   await m.fermer()

const { demarrer, pontFactice, scriptsDuDocument } = require('./harnais.js');
const { demarrer: demarrerServeur } = require('../serveur/serveur.js');

// The usual fake bridge, with sealed files that persist in the page.
const PONT = `(argument) => {
  const pont = (${pontFactice})(argument);
  const fichiers = { ...(argument.fichiers || {}) };
  globalThis.__pontFactice.fichiers = fichiers;
  // Every toast the page shows, as [classes, text], kept from the first: a toast lives 2.8 s of
  // the page's clock, which a busy machine can see run out before the test looks. The box is
  // in the document before any script runs; followed from the moment the parser makes it.
  const toasts = [];
  globalThis.__pontFactice.toasts = toasts;
  const noter = (changes) => {
    for (const c of changes) for (const n of c.addedNodes) if (n.nodeType === 1) toasts.push([n.className, n.textContent]);
  };
  const guet = new MutationObserver(() => {
    const racine = document.getElementById('racine-toasts');
    if (!racine) return;
    guet.disconnect();
    new MutationObserver(noter).observe(racine, { childList: true });
  });
  guet.observe(document, { childList: true, subtree: true });
  const invoquer = pont.core.invoke;
  pont.core.invoke = async (nom, args) => {
    // What the window shows at the moment the page asks for it to appear.
    if (nom === 'fenetre_afficher') globalThis.__pontFactice.montre = document.getElementById('racine').innerHTML;
    const reponse = await invoquer(nom, args);
    if (nom === 'local_lire') return Object.prototype.hasOwnProperty.call(fichiers, args.nom) ? fichiers[args.nom] : null;
    if (nom === 'local_ecrire') { fichiers[args.nom] = args.contenu; return null; }
    if (nom === 'local_supprimer') { delete fichiers[args.nom]; return null; }
    if (nom === 'local_tout_effacer') { for (const n of Object.keys(fichiers)) delete fichiers[n]; return null; }
    return reponse;
  };
  return pont;
}`;

// The document's scripts but the views': the shell must stand without them, and the tests of
// sign-in do not depend on how far the views have come.
const VUES = ['js/coffre.js', 'js/securite.js', 'js/partages.js', 'js/generateur.js', 'js/compte.js', 'js/reglages.js'];
const SANS_VUES = scriptsDuDocument().filter((s) => !VUES.includes(s));

async function monter(options = {}) {
  const serveur = await demarrerServeur({ port: 0 });
  // The test server stands for the range service too.
  const navigateur = await demarrer({ serveur: serveur.adresse, fuites: serveur.adresse, scripts: SANS_VUES, ...options });
  return {
    serveur,
    navigateur,
    ouvrir: (o = {}) => navigateur.ouvrir({ pont: PONT, ...o }),
    fermerPages: () => navigateur.fermerPages(),
    async fermer() {
      await navigateur.fermer();
      await serveur.arreter();
    },
  };
}

const fichiers = (page) => page.evaluate(() => ({ ...globalThis.__pontFactice.fichiers }));
const journal = (page) => page.evaluate(() => globalThis.__pontFactice.journal);

async function evenement(page, nom) {
  await page.evaluate((n) => globalThis.__pontFactice.emettre(n), nom);
}

// Every toast the page shows from the call on, as [classes, text], kept as it appears: a toast
// lives 2.8 s of the real clock, which a busy machine can see run out before the test looks.
// toastsVus(page, ton) answers the texts of those of that tone, or of all.
const suivreToasts = (page) => page.evaluate(() => {
  globalThis.__toastsVus = [];
  new MutationObserver((changes) => {
    for (const c of changes) for (const n of c.addedNodes) globalThis.__toastsVus.push([n.className, n.textContent]);
  }).observe(document.getElementById('racine-toasts'), { childList: true });
});
const toastsVus = (page, ton) => page.evaluate((t) => globalThis.__toastsVus
  .filter(([classes]) => !t || classes.split(' ').includes(`toast-${t}`)).map(([, texte]) => texte), ton);

// Polled from here rather than in the page, whose timers may be under the controlled clock.
async function attendre(page, condition, argument) {
  const limite = Date.now() + 15000;
  for (;;) {
    const valeur = await page.evaluate(condition, argument);
    if (valeur) return valeur;
    if (Date.now() > limite) throw new Error(`délai dépassé : ${condition}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// The same, for a condition on this side (the test server's record).
async function jusqua(condition) {
  const limite = Date.now() + 15000;
  while (!(await condition())) {
    if (Date.now() > limite) throw new Error(`délai dépassé : ${condition}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// The boot is over once the window has been asked to show.
async function demarre(page) {
  await attendre(page, () => globalThis.__pontFactice.journal.some(([q, nom]) => q === 'invoke' && nom === 'fenetre_afficher'));
}

// The next `fois` requests of that action get no answer at all, as with a server out of reach.
async function couper(page, action, fois = 1) {
  await page.route((url) => url.pathname.endsWith('/api.php') && url.searchParams.get('action') === action,
    (route) => route.abort('connectionrefused'), { times: fois });
}

async function connecter(page, identifiant, motDePasse) {
  await page.fill('#auth-identifiant', identifiant);
  await page.fill('#auth-motdepasse', motDePasse);
  await page.click('#auth-valider');
}

// Waits until the page is neither busy nor between screens: a sign-in screen that is not busy,
// or the application.
async function pose(page) {
  await attendre(page, () => {
    const occupe = document.querySelector('#auth-valider:disabled, #mfa-valider:disabled');
    return !occupe && (document.querySelector('#form-auth, #form-mfa') || document.querySelector('#lateral'));
  });
}

const texteErreur = (page) => page.evaluate(() => {
  const bloc = document.querySelector('.auth-erreur');
  return bloc ? bloc.textContent : null;
});

module.exports = {
  SANS_VUES, PONT, monter, fichiers, journal, evenement, attendre, jusqua, demarre, couper, connecter, pose, texteErreur,
  suivreToasts, toastsVus,
};
