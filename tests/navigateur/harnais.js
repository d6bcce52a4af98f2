'use strict';
// Browser harness for the page: serves ui/ as the host does and drives headless Chromium.
//
//   politique({ hachages, serveur, fuites })  the Content-Security-Policy text the host sends:
//       five directives, one 'sha256-…' per script in script-src, connect-src naming the
//       command channel, the server origin and the range-service origin given.
//   demarrer({ scripts, serveur, fuites })     → session { origine, navigateur, ouvrir, fermer }
//       starts a static server of ui/ on 127.0.0.1 (free port), every answer carrying that
//       policy, and launches Chromium. `scripts` (paths relative to ui/, "js/ui.js"): serve only
//       these of index.html's scripts and the others as empty files, so a test loads just the
//       modules it exercises; by default every script that exists (missing ones are empty).
//       `serveur`: the default server address written into etat.js, as the build does;
//       `fuites`: the range service's address written into api.js, likewise.
//   session.ouvrir({ pont, argument, horloge, theme, mouvementReduit, largeur, hauteur, chemin })
//       → { page, erreurs }: a fresh browser context and page at index.html. `pont`: a
//       function run in the page before any of its scripts, with `argument`; what it returns
//       becomes the host's bridge object (`pontFactice` below is the usual one). `horloge`: a
//       time (ms or Date) to install playwright's clock at, paused, before load; it moves only
//       with page.clock.runFor(ms) (timers, requestAnimationFrame and Date alike). `theme` "light"/"dark": the system colour scheme;
//       `mouvementReduit`: the system asks for reduced motion. `erreurs` collects the page's
//       uncaught errors and console errors (policy violations among them).
//   session.fermerPages()                     closes every page opened so far: one left open
//       goes on with its timers (periodic synchronisation, inactivity lock, clipboard clearing)
//       through the tests that follow, against their server.
//   session.fermer()                          closes every page, the browser and the server.
//   capture(page, nom)                         writes a screenshot to tests/navigateur/resultats/.
//   pontFactice                                a fake bridge: commands answer from
//       argument.reponses (else null), fail with argument.echecs[name]; the clipboard, the
//       notification permission (argument.notifications) and the window theme
//       (argument.themeFenetre) are in memory. Everything it is asked is appended to
//       globalThis.__pontFactice.journal; tests change globalThis.__pontFactice.etat
//       ({ pressePapiers, echecCopie, echecLecture, echecOuverture, echecs }) through page.evaluate, send a
//       host event with __pontFactice.emettre(nom) and press a registered global shortcut with
//       __pontFactice.presser(combinaison).

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const crypto = require('node:crypto');
const { chromium } = require('playwright-core');

const RACINE_UI = path.join(__dirname, '..', '..', 'ui');
const RESULTATS = path.join(__dirname, 'resultats');
const SERVEUR_DEFAUT = 'https://serveur.tavisen.example';
const FUITES_DEFAUT = 'https://api.pwnedpasswords.com';
const CANAL = 'http://ipc.localhost';
const ARGUMENTS_CHROMIUM = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];
const TYPES = { '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8', '.js': 'text/javascript; charset=utf-8' };

const origineDe = (adresse) => new URL(adresse).origin;

function politique({ hachages = [], serveur = SERVEUR_DEFAUT, fuites = FUITES_DEFAUT } = {}) {
  const scripts = ["'self'", ...hachages.map((h) => `'${h}'`)].join(' ');
  return [
    "default-src 'self'",
    `script-src ${scripts}`,
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data:",
    `connect-src 'self' ipc: ${CANAL} ${origineDe(serveur)} ${origineDe(fuites)}`,
  ].join('; ');
}

function scriptsDuDocument() {
  const html = fs.readFileSync(path.join(RACINE_UI, 'index.html'), 'utf8');
  return [...html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((m) => m[1]);
}

// What each path of ui/ is served as: the document's scripts outside `scripts` are empty.
function construireFichiers({ scripts, serveur, fuites }) {
  const voulus = scripts ? new Set(scripts) : null;
  const servis = new Map();
  for (const script of scriptsDuDocument()) {
    const chemin = path.join(RACINE_UI, script);
    let texte = (!voulus || voulus.has(script)) && fs.existsSync(chemin) ? fs.readFileSync(chemin, 'utf8') : '';
    if (serveur && script === 'js/etat.js') {
      texte = texte.replace(/^(const SERVEUR_DEFAUT = )"[^"]*";/m, `$1${JSON.stringify(serveur)};`);
    }
    if (fuites && script === 'js/api.js') {
      texte = texte.replace(/^(\s*const SERVICE_FUITES = )"[^"]*";/m, `$1${JSON.stringify(fuites)};`);
    }
    servis.set(`/${script}`, Buffer.from(texte, 'utf8'));
  }
  const hachages = [...servis.values()].map((o) => `sha256-${crypto.createHash('sha256').update(o).digest('base64')}`);
  return { servis, hachages };
}

function servirUi(options) {
  const { servis, hachages } = construireFichiers(options);
  const entete = politique({ hachages, serveur: options.serveur, fuites: options.fuites });
  const serveur = http.createServer((requete, reponse) => {
    let chemin = decodeURIComponent(new URL(requete.url, 'http://x').pathname);
    if (chemin === '/') chemin = '/index.html';
    if (chemin === '/favicon.ico') {
      reponse.writeHead(204);
      reponse.end();
      return;
    }
    let corps = servis.get(chemin);
    if (!corps) {
      const fichier = path.join(RACINE_UI, path.normalize(chemin));
      if (fichier.startsWith(RACINE_UI + path.sep) && fs.existsSync(fichier) && fs.statSync(fichier).isFile()) {
        corps = fs.readFileSync(fichier);
      }
    }
    if (!corps) {
      reponse.writeHead(404, { 'Content-Security-Policy': entete });
      reponse.end();
      return;
    }
    reponse.writeHead(200, {
      'Content-Type': TYPES[path.extname(chemin)] || 'application/octet-stream',
      'Content-Security-Policy': entete,
      'Cache-Control': 'no-store',
    });
    reponse.end(corps);
  });
  return new Promise((resoudre) => {
    serveur.listen(0, '127.0.0.1', () => resoudre({ serveur, origine: `http://127.0.0.1:${serveur.address().port}` }));
  });
}

async function demarrer(options = {}) {
  const { serveur, origine } = await servirUi(options);
  const navigateur = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGUMENTS_CHROMIUM });
  const contextes = [];

  async function ouvrir(o = {}) {
    const contexte = await navigateur.newContext({
      viewport: { width: o.largeur || 1200, height: o.hauteur || 760 },
      colorScheme: o.theme || 'light',
      reducedMotion: o.mouvementReduit ? 'reduce' : 'no-preference',
      locale: 'fr-FR',
      timezoneId: 'Europe/Paris',
    });
    contextes.push(contexte);
    const page = await contexte.newPage();
    const erreurs = [];
    page.on('pageerror', (e) => erreurs.push(String(e && e.message ? e.message : e)));
    page.on('console', (m) => { if (m.type() === 'error') erreurs.push(m.text()); });
    if (o.pont) {
      // The function travels as its source text: the bridge is there before the first script.
      await page.addInitScript({
        content: `globalThis.__TAVISEN__ = (${o.pont})(${JSON.stringify(o.argument === undefined ? {} : o.argument)});`,
      });
    }
    if (o.horloge !== undefined && o.horloge !== false) {
      // Paused: the page's time moves only when the test advances it.
      // Installed a day early: the blank page's clock keeps running until the pause, and
      // one that ran past the pause point would refuse it (a loaded machine can stall the
      // test between the two calls for long).
      await page.clock.install({ time: new Date(o.horloge).getTime() - 24 * 3600 * 1000 });
      await page.clock.pauseAt(o.horloge);
    }
    await page.goto(`${origine}/${o.chemin || 'index.html'}`);
    return { page, erreurs };
  }

  async function fermerPages() {
    for (const c of contextes.splice(0)) await c.close().catch(() => {});
  }

  async function fermer() {
    await fermerPages();
    await navigateur.close().catch(() => {});
    await new Promise((r) => serveur.close(r));
  }

  return { origine, navigateur, ouvrir, fermerPages, fermer };
}

async function capture(page, nom) {
  fs.mkdirSync(RESULTATS, { recursive: true });
  const fichier = path.join(RESULTATS, `${nom}.png`);
  await page.screenshot({ path: fichier });
  return fichier;
}

// Runs inside the page, before its scripts: a bridge object as the host injects it.
function pontFactice(argument = {}) {
  const etat = {
    pressePapiers: argument.pressePapiers || '',
    echecCopie: false,
    echecLecture: false,
    echecOuverture: false,
    echecs: { ...(argument.echecs || {}) },
  };
  const journal = [];
  const reponses = argument.reponses || {};
  const ecouteurs = new Map();
  const raccourcis = new Map();
  // emettre(nom): the host sends an event; presser(combinaison): the user presses a shortcut.
  const emettre = (nom) => { for (const action of ecouteurs.get(nom) || []) action({ event: nom, payload: null }); };
  const presser = (combinaison) => { const action = raccourcis.get(combinaison); if (action) action(); };
  globalThis.__pontFactice = { etat, journal, emettre, presser };
  return {
    core: {
      invoke: async (nom, args) => {
        journal.push(['invoke', nom, args === undefined ? null : JSON.parse(JSON.stringify(args))]);
        if (Object.prototype.hasOwnProperty.call(etat.echecs, nom)) throw etat.echecs[nom];
        return Object.prototype.hasOwnProperty.call(reponses, nom) ? reponses[nom] : null;
      },
    },
    event: {
      listen: async (nom, action) => {
        journal.push(['listen', nom]);
        ecouteurs.set(nom, [...(ecouteurs.get(nom) || []), action]);
        return () => ecouteurs.set(nom, (ecouteurs.get(nom) || []).filter((a) => a !== action));
      },
    },
    window: { getCurrentWindow: () => ({ theme: async () => argument.themeFenetre || null }) },
    clipboardManager: {
      writeText: async (texte) => {
        journal.push(['writeText', texte]);
        if (etat.echecCopie) throw 'presse-papiers indisponible';
        etat.pressePapiers = texte;
      },
      readText: async () => {
        journal.push(['readText']);
        if (etat.echecLecture) throw 'presse-papiers illisible';
        return etat.pressePapiers;
      },
    },
    notification: {
      isPermissionGranted: async () => argument.notifications !== false,
      requestPermission: async () => (argument.notifications === false ? 'denied' : 'granted'),
      sendNotification: (n) => { journal.push(['notification', n.title, n.body]); },
    },
    globalShortcut: {
      register: async (combinaison, action) => { journal.push(['register', combinaison]); raccourcis.set(combinaison, action); },
      unregister: async (combinaison) => { journal.push(['unregister', combinaison]); raccourcis.delete(combinaison); },
    },
    opener: {
      openUrl: async (adresse) => {
        journal.push(['openUrl', adresse]);
        if (etat.echecOuverture) throw 'adresse refusée';
      },
    },
  };
}

module.exports = { politique, demarrer, capture, pontFactice, scriptsDuDocument, RESULTATS };
