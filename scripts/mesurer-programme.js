'use strict';
// Benchmark, not a test: the vault's page figures in the real program (the WebDriver test
// build, real clicks and keys, under the headless display that mesurer-programme.sh prepares)
// and in headless Chromium, in one run, side by side with their ratio. Both sign in to
// accounts of 10,000 items on one test server on loopback.
//
// Each figure is read in the page's own clock, from the click (a capture listener on the
// window) to the moment the user has what was asked for, layout included:
//   sign-in and unlock    click on "Déverrouiller" → the first rows drawn
//   opening an item       click on a row → the detail pane drawn
//   save                  click on "Enregistrer" → the `sync_vault` request leaves
//   search redraw         each keystroke's redraw, once the shell's 120 ms pause is over:
//                         from the view's render to the layout it forces; and to the last
//                         of the window's rows made, when they come in several tasks
// then a soak (keystrokes in the search box, then lock/unlock cycles) with the PSS of the web
// process after the first unlock, after the soak, after 30 s left alone and once locked (in
// the real program, also once the window is put away).
//
//   bash scripts/mesurer-programme.sh [éléments] [frappes d'endurance] [cycles]
// (defaults 10000, 500, 50; TAVISEN_MESURE_SEUL=programme or chromium measures only one side)

const fs = require('node:fs');
const { Pilote, PORT_TEST, attendre } = require('../tests/programme/outils.js');
const { demarrer: demarrerServeur } = require('../tests/serveur/serveur.js');
const { semerCompte } = require('../tests/serveur/comptes.js');
const { demarrer: demarrerNavigateur, scriptsDuDocument } = require('../tests/navigateur/harnais.js');
const { PONT } = require('../tests/navigateur/auth-outils.js');
const { elements, quantile } = require('./coffre-mesure.js');

const NOMBRE = Number(process.argv[2] || 10000);
const FRAPPES_ENDURANCE = Number(process.argv[3] || 500);
const CYCLES = Number(process.argv[4] || 50);
const FRAPPES_RECHERCHE = 60;
const REPOS_MS = 30000;
const OUVERTURES = 20;
const SAUVEGARDES = 10;
const SEUL = process.env.TAVISEN_MESURE_SEUL || '';
const MOT_DE_PASSE = 'cheval agrafe batterie';
const DELAI = 60000;

// Installed in the page once; it survives locks, which do not reload the document.
function instrumenter() {
  if (window.__mesure) return true;
  const m = { arme: null, debut: null, fin: null, rendus: [], completes: [], syncVault: 0 };
  window.__mesure = m;
  const maintenant = () => performance.now();
  const finir = () => {
    void document.body.offsetHeight;
    m.fin = maintenant();
    m.arme = null;
  };
  window.addEventListener('click', (e) => {
    if (m.arme && m.debut === null && e.target instanceof Element && e.target.closest(m.arme.cible)) m.debut = maintenant();
  }, true);
  // After every listener of the click: the detail pane is drawn by then.
  window.addEventListener('click', () => {
    if (m.arme && m.arme.genre === 'ouverture' && m.debut !== null) finir();
  });
  new MutationObserver(() => {
    if (m.arme && m.arme.genre === 'lignes' && m.debut !== null && document.querySelector('#liste .entree')) finir();
  }).observe(document.documentElement, { childList: true, subtree: true });
  const fetchReel = window.fetch;
  window.fetch = function fetchMesure(adresse, ...reste) {
    if (String(adresse).includes('action=sync_vault')) {
      m.syncVault += 1;
      if (m.arme && m.arme.genre === 'sauvegarde' && m.debut !== null) finir();
    }
    return fetchReel.call(this, adresse, ...reste);
  };
  // The view's render (or its list's update in place, for a keystroke) starts each redraw; the
  // microtask runs once the redraw's task is over.
  let debutRendu = null;
  for (const nom of ['rendre', 'actualiserListe']) {
    const reelle = Coffre[nom];
    if (typeof reelle !== 'function') continue;
    Coffre[nom] = function mesuree(...args) {
      if (debutRendu === null) {
        debutRendu = maintenant();
        queueMicrotask(() => {
          void document.body.offsetHeight;
          m.rendus.push(maintenant() - debutRendu);
          // Then, task after task, until the window's rows are all made.
          const debut = debutRendu;
          const complete = () => {
            const compteur = document.querySelector('.compteur');
            const voulues = compteur ? Math.min(Etat.fenetre, Number(compteur.textContent)) : 0;
            if (document.querySelectorAll('#liste .entree').length >= voulues) {
              void document.body.offsetHeight;
              m.completes.push(maintenant() - debut);
            } else setTimeout(complete, 0);
          };
          setTimeout(complete, 0);
          debutRendu = null;
        });
      }
      return reelle.apply(this, args);
    };
  }
  return true;
}

function armer(genre, cible) {
  Object.assign(window.__mesure, { arme: { genre, cible }, debut: null, fin: null });
  return true;
}

// The PSS in KiB of a process and of every process below it, split into web processes and
// the rest: WebKit's web process, Chromium's renderers.
function pssArbre(racine, estWeb) {
  const resultat = { web: 0, total: 0 };
  const file = [racine];
  while (file.length > 0) {
    const pid = file.shift();
    let pss = 0;
    try {
      pss = Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
    } catch { /* gone, or not ours to read */ }
    resultat.total += pss;
    if (estWeb(pid)) resultat.web += pss;
    try {
      for (const t of fs.readdirSync(`/proc/${pid}/task`)) {
        const enfants = fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').trim();
        if (enfants) file.push(...enfants.split(/\s+/).map(Number));
      }
    } catch { /* gone */ }
  }
  return resultat;
}
const lireProc = (pid, quoi) => { try { return fs.readFileSync(`/proc/${pid}/${quoi}`, 'utf8'); } catch { return ''; } };

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// The real program through WebKitWebDriver: clicks and keys synthesised by the driver.
class Programme {
  static async ouvrir() {
    const p = new Programme();
    p.pilote = await Pilote.ouvrir();
    return p;
  }

  nom() { return 'programme (WebKit)'; }

  async evaluer(f, ...args) {
    const r = await this.pilote.evaluer(f, ...args);
    if (!r || Object.prototype.hasOwnProperty.call(r, 'echec')) throw new Error(`page : ${JSON.stringify(r)}`);
    return r.ok;
  }

  async element(selecteur) {
    const r = await this.pilote.requete('POST', `/session/${this.pilote.session}/element`, { using: 'css selector', value: selecteur });
    if (!r || !r[ELEMENT]) throw new Error(`élément introuvable : ${selecteur} ${JSON.stringify(r)}`);
    return r[ELEMENT];
  }

  // The driver clicks only what it can see: the element is brought into view first. A redraw
  // between finding the element and clicking it (a synchronisation's) makes it stale: found again.
  async cliquer(selecteur) {
    for (let essai = 0; ; essai += 1) {
      await this.evaluer((s) => { document.querySelector(s).scrollIntoView({ block: 'nearest' }); return true; }, selecteur);
      const id = await this.element(selecteur);
      const r = await this.pilote.requete('POST', `/session/${this.pilote.session}/element/${id}/click`, {});
      if (!r || !r.error) return;
      if (r.error !== 'stale element reference' || essai >= 5) throw new Error(`clic refusé sur ${selecteur} : ${r.error} ${r.message}`);
    }
  }

  async taper(selecteur, texte) {
    for (let essai = 0; ; essai += 1) {
      const id = await this.element(selecteur);
      const r = await this.pilote.requete('POST', `/session/${this.pilote.session}/element/${id}/value`, { text: texte });
      if (!r || !r.error) return;
      if (r.error !== 'stale element reference' || essai >= 5) throw new Error(`frappe refusée sur ${selecteur} : ${r.error} ${r.message}`);
    }
  }

  effacement() { return '\uE003'; }

  masquer() { return this.evaluer(() => Pont.masquer().then(() => true)); }

  pss() { return pssArbre(this.pilote.pid(), (pid) => lireProc(pid, 'comm').startsWith('WebKitWebProces')); }

  fermer() { return this.pilote.fermer(); }
}

class Chromium {
  static async ouvrir(serveur) {
    const c = new Chromium();
    c.session = await demarrerNavigateur({ serveur: serveur.adresse, scripts: scriptsDuDocument() });
    const { page } = await c.session.ouvrir({ pont: PONT, largeur: 1200, hauteur: 760 });
    c.page = page;
    return c;
  }

  nom() { return 'Chromium'; }

  evaluer(f, ...args) { return this.page.evaluate(`(${f})(...${JSON.stringify(args)})`); }

  cliquer(selecteur) { return this.page.click(selecteur); }

  async taper(selecteur, texte) {
    if (texte === this.effacement()) await this.page.press(selecteur, 'Backspace');
    else await this.page.type(selecteur, texte);
  }

  effacement() { return '\b'; }

  // Chromium is a child of this process; its renderers lie below it.
  pss() {
    const somme = { web: 0, total: 0 };
    for (const t of fs.readdirSync(`/proc/${process.pid}/task`)) {
      for (const pid of lireProc(process.pid, `task/${t}/children`).trim().split(/\s+/).filter(Boolean)) {
        if (!lireProc(pid, 'cmdline').includes('chromium')) continue;
        const r = pssArbre(Number(pid), (p) => lireProc(p, 'cmdline').includes('--type=renderer'));
        somme.web += r.web;
        somme.total += r.total;
      }
    }
    return somme;
  }

  fermer() { return this.session.fermer(); }
}

const attendrePage = (nav, f, message, ...args) => attendre(() => nav.evaluer(f, ...args), message, DELAI);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

async function mesureArmee(nav, genre, cible, action) {
  await nav.evaluer(armer, genre, cible);
  await action();
  const m = await attendrePage(nav, () => (window.__mesure.fin !== null ? window.__mesure : null), `la fin de « ${genre} »`);
  return m.fin - m.debut;
}

async function seConnecter(nav, identifiant) {
  await attendrePage(nav, () => !!document.getElementById('auth-motdepasse') && !document.querySelector('#auth-valider:disabled'),
    "l'écran de connexion");
  const deja = await nav.evaluer(() => document.getElementById('auth-identifiant').value);
  if (deja !== identifiant) {
    await nav.evaluer(() => { document.getElementById('auth-identifiant').value = ''; return true; });
    await nav.taper('#auth-identifiant', identifiant);
  }
  await nav.taper('#auth-motdepasse', MOT_DE_PASSE);
  try {
    const duree = await mesureArmee(nav, 'lignes', '#auth-valider', () => nav.cliquer('#auth-valider'));
    await attendrePage(nav, () => !!document.querySelector('#lateral #btn-verrouiller'), 'le coffre ouvert');
    return duree;
  } catch (e) {
    // Said, not hidden: what the page shows when the unlock did not end in rows.
    const etat = await nav.evaluer(() => ({
      erreur: (document.querySelector('.auth-erreur') || {}).textContent || null,
      lateral: !!document.getElementById('lateral'),
      lignes: document.querySelectorAll('#liste .entree').length,
      mesure: { debut: window.__mesure.debut, fin: window.__mesure.fin },
      vue: Etat.vue,
    }));
    const sortie = nav.pilote ? `\n${nav.pilote.sortie().slice(-3000)}` : '';
    throw new Error(`${e.message} : ${JSON.stringify(etat)}${sortie}`);
  }
}

async function verrouiller(nav) {
  await nav.cliquer('#btn-verrouiller');
  await attendrePage(nav, () => !!document.getElementById('auth-motdepasse'), "l'écran de verrouillage");
}

// The queue of the synchronisation engine run dry, and the cache written.
const calme = (nav) => nav.evaluer(() => Sync.synchroniser({ silencieux: true }).then(() => true, () => true));

// One keystroke in the search box, then its redraw. The text grows to "compte 12" and shrinks
// back to "c", again and again: the box holds the first 1, 2, … 9, 8, … 2 characters of the
// sequence, so each step types one or erases one.
const SEQUENCE = 'compte 12';
const longueurVisee = (i) => {
  const cycle = i % (2 * SEQUENCE.length - 2);
  return cycle < SEQUENCE.length ? cycle + 1 : 2 * SEQUENCE.length - 1 - cycle;
};
async function frapper(nav, i) {
  const avant = await nav.evaluer(() => window.__mesure.rendus.length);
  const visee = longueurVisee(i);
  const touche = i === 0 || visee > longueurVisee(i - 1) ? SEQUENCE[visee - 1] : nav.effacement();
  await nav.taper('#recherche', touche);
  await attendrePage(nav, (n) => window.__mesure.rendus.length > n, 'le nouveau rendu de la recherche', avant);
  return nav.evaluer((n) => window.__mesure.rendus[n], avant);
}

async function viderRecherche(nav) {
  while ((await nav.evaluer(() => document.getElementById('recherche').value)) !== '') {
    await nav.taper('#recherche', nav.effacement());
  }
  await pause(300);
}

async function mesurer(nav, identifiant, journal) {
  const r = { premiere: [], ouverture: [], recherche: [], sauvegarde: [], deverrouillage: [], endurance: [] };
  await attendrePage(nav, () => typeof Coffre === 'object' && !!document.getElementById('auth-identifiant'), 'la page');
  await nav.evaluer(instrumenter);
  r.premiere.push(await seConnecter(nav, identifiant));
  journal(`première connexion ${r.premiere[0].toFixed(0)} ms`);
  await calme(nav);
  await pause(3000);
  r.pssApresDeverrouillage = nav.pss();

  for (let i = 0; i < OUVERTURES; i += 1) {
    r.ouverture.push(await mesureArmee(nav, 'ouverture', '#liste .entree',
      () => nav.cliquer(`#liste .entree:nth-child(${(i * 3) % 12 + 1})`)));
  }
  const completesAvant = await nav.evaluer(() => window.__mesure.completes.length);
  for (let i = 0; i < FRAPPES_RECHERCHE; i += 1) r.recherche.push(await frapper(nav, i));
  await pause(300);
  r.complete = (await nav.evaluer(() => window.__mesure.completes)).slice(completesAvant);
  await viderRecherche(nav);
  journal('ouvertures et recherche mesurées');

  for (let i = 0; i < SAUVEGARDES; i += 1) {
    await nav.cliquer(`#liste .entree:nth-child(${i + 1})`);
    await nav.cliquer('#volet-detail [data-action="modifier"]');
    await attendrePage(nav, () => !!document.getElementById('ed-ok'), "l'éditeur");
    await nav.taper('#ed-nom', ' m');
    r.sauvegarde.push(await mesureArmee(nav, 'sauvegarde', '#ed-ok', () => nav.cliquer('#ed-ok')));
    await calme(nav);
  }
  journal('sauvegardes mesurées');

  for (let i = 0; i < FRAPPES_ENDURANCE; i += 1) r.endurance.push(await frapper(nav, i));
  await viderRecherche(nav);
  journal(`${FRAPPES_ENDURANCE} frappes faites`);
  for (let i = 0; i < CYCLES; i += 1) {
    await verrouiller(nav);
    r.deverrouillage.push(await seConnecter(nav, identifiant));
    if ((i + 1) % 10 === 0) journal(`${i + 1} cycles, PSS web ${(nav.pss().web / 1024).toFixed(0)} Mio`);
  }
  await calme(nav);
  await pause(3000);
  r.pssApresEndurance = nav.pss();
  // Left alone, as a window open in a corner of the screen: the engine collects in its own time.
  await pause(REPOS_MS - 3000);
  r.pssRepos = nav.pss();
  await verrouiller(nav);
  await pause(5000);
  r.pssVerrouille = nav.pss();
  // Put away, as in the tray: the host has the page's heap collected then.
  if (nav.masquer) {
    await nav.masquer();
    await pause(5000);
    r.pssMasque = nav.pss();
  }
  return r;
}

const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(v < 100 ? 1 : 0)} ms` : '—');
const mio = (kib) => (kib ? `${(kib / 1024).toFixed(0)} Mio` : '—');

function imprimer(resultats) {
  const [a, b] = resultats;
  const colonnes = (nom, va, vb, rapport) => console.log(`${nom.padEnd(58)}${String(va).padStart(22)}${String(vb).padStart(16)}${String(rapport).padStart(9)}`);
  const rapport = (x, y) => (Number.isFinite(x) && Number.isFinite(y) && y > 0 ? (x / y).toFixed(2) : '—');
  colonnes('', a ? a.nom : '—', b ? b.nom : '—', 'rapport');
  const ligne = (nom, cle, q, but) => {
    const x = a ? quantile(a.r[cle], q) : NaN;
    const y = b ? quantile(b.r[cle], q) : NaN;
    colonnes(`${nom}${but ? ` (but ${but})` : ''}`, ms(x), ms(y), rapport(x, y));
  };
  ligne('première connexion : clic → lignes', 'premiere', 0.5, '≤ 1200 ms');
  ligne('déverrouillage après verrou : médiane', 'deverrouillage', 0.5, '≤ 1200 ms');
  ligne('déverrouillage après verrou : p95', 'deverrouillage', 0.95);
  ligne('enregistrement : clic → sync_vault, médiane', 'sauvegarde', 0.5, '≤ 500 ms');
  ligne('recherche : rendu d\'une frappe, médiane', 'recherche', 0.5);
  ligne('recherche : rendu d\'une frappe, p95', 'recherche', 0.95, '≤ 16 ms');
  ligne('recherche : toute la fenêtre faite, médiane', 'complete', 0.5);
  ligne('recherche : toute la fenêtre faite, p95', 'complete', 0.95);
  ligne('endurance : rendu d\'une frappe, médiane', 'endurance', 0.5);
  ligne('endurance : rendu d\'une frappe, p95', 'endurance', 0.95);
  ligne("ouverture d'un élément, médiane", 'ouverture', 0.5);
  ligne("ouverture d'un élément, p95", 'ouverture', 0.95);
  for (const [nom, cle] of [['PSS web après le premier déverrouillage', 'pssApresDeverrouillage'],
    ['PSS web après l\'endurance', 'pssApresEndurance'], ['PSS web après 30 s de repos', 'pssRepos'],
    ['PSS web verrouillé', 'pssVerrouille'],
    ['PSS web verrouillé, fenêtre masquée', 'pssMasque']]) {
    const x = a && a.r[cle] ? a.r[cle].web : 0;
    const y = b && b.r[cle] ? b.r[cle].web : 0;
    colonnes(nom, mio(x), mio(y), rapport(x, y));
  }
  for (const c of resultats.filter(Boolean)) {
    const p = c.r;
    const ecart = (x) => `${x.web >= p.pssApresDeverrouillage.web ? '+' : ''}${(100 * (x.web / p.pssApresDeverrouillage.web - 1)).toFixed(0)} %`;
    console.log(`${c.nom} : après l'endurance ${ecart(p.pssApresEndurance)}, au repos ${ecart(p.pssRepos)}, verrouillé ${ecart(p.pssVerrouille)} `
      + `(but : à 15 % près) ; tout le programme ${mio(p.pssApresDeverrouillage.total)} → ${mio(p.pssApresEndurance.total)} → ${mio(p.pssVerrouille.total)}`);
  }
}

(async () => {
  const serveur = await demarrerServeur({ port: PORT_TEST });
  const resultats = [null, null];
  try {
    const contenu = elements(NOMBRE);
    console.log(`Coffre de ${NOMBRE} éléments, ${FRAPPES_RECHERCHE} frappes de recherche, ${OUVERTURES} ouvertures, `
      + `${SAUVEGARDES} enregistrements ; endurance : ${FRAPPES_ENDURANCE} frappes, ${CYCLES} cycles verrou/déverrouillage`);
    const cotes = [['programme', Programme, 'mesure-programme'], ['chromium', Chromium, 'mesure-chromium']];
    for (const [rang, [cote, Classe, identifiant]] of cotes.entries()) {
      if (SEUL && SEUL !== cote) continue;
      await semerCompte(serveur, identifiant, MOT_DE_PASSE, { entrees: contenu, parametres: { categories: [] } });
      const nav = await Classe.ouvrir(serveur);
      try {
        const journal = (t) => console.error(`[${nav.nom()}] ${t}`);
        resultats[rang] = { nom: nav.nom(), r: await mesurer(nav, identifiant, journal) };
      } finally {
        await nav.fermer();
      }
    }
    imprimer(resultats);
  } finally {
    await serveur.arreter();
  }
})().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
