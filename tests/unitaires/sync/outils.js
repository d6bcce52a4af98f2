'use strict';
// The page's server client and synchronisation engine loaded with the real state, cryptography
// and item model, beside a fake sealed store, a fake interface kit and a fake lock, so that the
// tests can watch the server's state, the page's state and the cache at once.

const { webcrypto } = require('node:crypto');
const { charger, versHote } = require('../harnais.js');
const { demarrer } = require('../../serveur/serveur.js');
const { semerCompte } = require('../../serveur/comptes.js');
const { Pair } = require('../../serveur/pair.js');

const FICHIERS = ['js/etat.js', 'js/partage/crypto.js', 'js/partage/vault-model.js', 'js/api.js', 'js/sync.js'];

// Records kept as JSON text, as the host keeps them; the owner and version checks of the real
// store. `ecritures` lists every record written, in order; `bloquer()` makes writes fail.
function fauxStockage() {
  let texte = null;
  const s = {
    ecritures: [],
    echoue: false,
    async ecrireCoffre(champs) {
      if (s.echoue) return false;
      const record = { ...champs, le: champs.le ? champs.le : Date.now(), version: 1 };
      texte = JSON.stringify(record);
      s.ecritures.push(JSON.parse(texte));
      return true;
    },
    async lireCoffre(utilisateur) {
      if (texte === null) return null;
      const record = JSON.parse(texte);
      if (record.version !== 1) return null;
      if (typeof utilisateur === 'string' && utilisateur !== '' && record.utilisateur !== utilisateur) return null;
      return record;
    },
    record: () => (texte === null ? null : JSON.parse(texte)),
    poser: (record) => { texte = record === null ? null : JSON.stringify(record); },
  };
  return s;
}

// The platform's cryptography with gates: `porte('decrypt')` makes every decryption wait
// until `ouvrir()`, and `atteinte` resolves when the first one is waiting; `finie` when the
// first one held has completed. That is how a test holds a task in the middle of its
// decryption or encryption. `appels('decrypt')` counts the calls made so far; `occupation()`
// how many are under way, and how many of them wait at a gate.
function cryptoAPortes() {
  const portes = new Map();
  const appels = new Map();
  const occupation = { enCours: 0, aLaPorte: 0 };
  const subtle = new Proxy(webcrypto.subtle, {
    get(cible, nom) {
      const f = cible[nom];
      if (typeof f !== 'function') return f;
      return async (...args) => {
        appels.set(nom, (appels.get(nom) || 0) + 1);
        occupation.enCours += 1;
        try {
          const porte = portes.get(nom);
          if (!porte) return await f.apply(cible, args);
          porte.signaler();
          occupation.aLaPorte += 1;
          await porte.ouverte;
          occupation.aLaPorte -= 1;
          const resultat = f.apply(cible, args);
          porte.finir(resultat);
          return await resultat;
        } finally {
          occupation.enCours -= 1;
        }
      };
    },
  });
  return {
    appels: (nom) => appels.get(nom) || 0,
    occupation: () => ({ ...occupation }),
    crypto: { subtle, getRandomValues: (a) => webcrypto.getRandomValues(a), randomUUID: () => webcrypto.randomUUID() },
    porte(nom) {
      let signaler;
      let ouvrir;
      let finir;
      const porte = {
        atteinte: new Promise((r) => { signaler = r; }),
        ouverte: new Promise((r) => { ouvrir = r; }),
        finie: new Promise((r) => { finir = r; }),
      };
      porte.signaler = signaler;
      porte.finir = (resultat) => Promise.resolve(resultat).then(() => finir(), () => finir());
      portes.set(nom, porte);
      return {
        atteinte: porte.atteinte,
        finie: porte.finie,
        ouvrir() {
          portes.delete(nom);
          ouvrir();
        },
      };
    },
  };
}

// options.fetch: the page's fetch (Node's by default); options.stockage: a fake store to share
// between two page starts (a restart keeps the sealed files); options.stockageReel: the page's
// own store over the bridge's in-memory files instead; options.suite: more of the page's
// scripts, loaded after the engine.
function creerPage(options = {}) {
  const stockage = options.stockageReel ? null : options.stockage || fauxStockage();
  // Once the process has ended, nothing of this page reaches the sealed files.
  let mort = false;
  const vueStockage = stockage && new Proxy(stockage, {
    get(cible, nom) {
      const v = cible[nom];
      if (nom === 'ecrireCoffre') return (...a) => (mort ? new Promise(() => {}) : v(...a));
      if (nom === 'lireCoffre') return (...a) => (mort ? new Promise(() => {}) : v(...a));
      return v;
    },
  });
  const notifications = [];
  const verrous = [];
  const vues = [];
  const crypto = cryptoAPortes();
  const fichiers = [...(options.stockageReel ? ['js/etat.js', 'js/pont.js', 'js/stockage.js', ...FICHIERS.slice(1)] : FICHIERS),
    ...(options.suite || [])];
  const page = charger(fichiers, {
    crypto: crypto.crypto,
    fetch: options.fetch || ((...a) => fetch(...a)),
    ...(stockage ? { Stockage: vueStockage } : {}),
    UI: {
      majEtatSync() {},
      notifierSi: (categorie, titre, corps) => notifications.push({ categorie, titre, corps }),
    },
    App: { rafraichirVue: () => vues.push(page.obtenir('Etat').vue) },
    ...(options.globaux || {}),
  });
  const Etat = page.obtenir('Etat');
  const Sync = page.obtenir('Sync');
  // The lock as the sign-in module does it: the session and every decrypted object leave memory.
  page.contexte.Auth = {
    verrouiller(raison) {
      if (!Etat.session) return;
      verrous.push(raison);
      Sync.arreterMinuterie();
      Etat.session = null;
      Etat.entrees = [];
      Etat.journal = [];
      Etat.parametres = null;
      Etat.verrouille = true;
      Sync.reinitialiserSuivi();
    },
    // Sign-out: the lock, then the wipe of the sealed files once no write is pending. The wipe
    // is a round trip to the host, as every file operation: what was asked before it reaches
    // the files first.
    async deconnecter() {
      page.contexte.Auth.verrouiller();
      await Sync.abandonnerEcritures();
      await new Promise(setImmediate);
      if (stockage) stockage.poser(null);
    },
  };
  return {
    ...page,
    Etat,
    Sync,
    Api: page.obtenir('Api'),
    CryptoLayer: page.obtenir('CryptoLayer'),
    VaultModel: page.obtenir('VaultModel'),
    stockage,
    porte: crypto.porte,
    appels: crypto.appels,
    occupation: crypto.occupation,
    notifications,
    verrous,
    vues,
    mourir: () => { mort = true; },
    verrouiller: (raison) => page.contexte.Auth.verrouiller(raison),
    deconnecter: () => page.contexte.Auth.deconnecter(),
  };
}

// Signs in against the test server and opens the session as the sign-in module does.
async function ouvrirSession(p, serveur, username, motDePasse) {
  p.Etat.reglages.serveur = serveur.adresse;
  const reponse = await p.Api.connexion(username, motDePasse);
  const cleMaitre = await p.CryptoLayer.deriveKey(motDePasse, reponse.salt);
  p.Etat.session = { userId: reponse.user_id, username, email: reponse.email, salt: reponse.salt, token: reponse.token, cleMaitre };
  p.Etat.enLigne = true;
  const resultat = await p.Sync.charger();
  p.Etat.verrouille = false;
  return resultat;
}

// An item as the entry editor makes it, normalised.
function item(p, champs, temps = Date.now()) {
  return p.VaultModel.normalize({ type: 'login', name: '', fields: {}, created: temps, updated: temps, ...champs });
}

const noms = (liste) => versHote(liste.map((e) => e.name)).sort();

// Lets every pending promise job and I/O callback run.
const attendre = (ms = 0) => new Promise((r) => setTimeout(r, ms));

// The three items most tests seed the account with, dated from a fixed instant.
const T0 = 1700000000000;
const seme = () => ['a', 'b', 'c'].map((id, i) => ({ id, type: 'login', name: id.toUpperCase(), fields: {}, created: T0 + i, updated: T0 + i }));

// ——— A page's process, for the orders that quit ———

// The page's own clock, paused: it moves only when the test says so. Node's timers stay real,
// since its HTTP client keeps timers of its own that a paused global clock would leave behind.
function horlogePage() {
  let maintenant = 0;
  let prochain = 1;
  const minuteurs = new Map();
  const poser = (f, ms, args, periode) => {
    const id = prochain++;
    minuteurs.set(id, { quand: maintenant + Math.max(0, Number(ms) || 0), f, args, periode });
    return id;
  };
  return {
    setTimeout: (f, ms, ...args) => poser(f, ms, args, null),
    clearTimeout(id) { minuteurs.delete(id); },
    setInterval: (f, ms, ...args) => poser(f, ms, args, Math.max(1, Number(ms) || 0)),
    clearInterval(id) { minuteurs.delete(id); },
    avancer(ms) {
      const fin = maintenant + ms;
      for (;;) {
        const dus = [...minuteurs].filter(([, m]) => m.quand <= fin).sort((a, b) => a[1].quand - b[1].quand);
        if (!dus.length) break;
        const [id, m] = dus[0];
        maintenant = m.quand;
        if (m.periode === null) minuteurs.delete(id);
        else m.quand += m.periode;
        m.f(...m.args);
      }
      maintenant = fin;
    },
  };
}

// The page's fetch. Every answer is read whole before the page sees it, so that what remains
// of an exchange once it is in the page is promise jobs only; `libres()` counts the exchanges
// under way that nothing of the test holds. Armed (`portail.arme`), it holds the answer of the
// next publish once the server has sent it, until `ouvrir()`: the server applying a publish and
// the page learning of it are two steps; `couper()` instead drops that answer, as a connection
// cut after the server applied it. `armer()` does the same for the next publish again, and
// gives that hold's own `recue`, `ouvrir` and `couper`. `tuer()`: the process ends, and nothing
// reaches it any more. `horsReseau`: every request fails at once, as with the network down.
// `journal` lists the page's exchanges as it saw them: { action, jeton, brut, corps, envoi, fin,
// statut, texte, horsReseau }, `envoi` and `fin` ranks on the clock `options.rang` gives (fin null while under way
// or never heard of, statut 0 for a failure without an answer).
function fetchSuivi(options = {}) {
  const suivi = { arme: false, mort: false, horsReseau: false, journal: [] };
  let enCours = 0;
  let tenue = 0;
  let compteur = 0;
  const rang = options.rang || (() => { compteur += 1; return compteur; });
  const portail = () => {
    const h = { coupe: false };
    h.recue = new Promise((r) => { h.signaler = r; });
    const ouverte = new Promise((r) => { h.liberer = r; });
    h.ouverte = ouverte;
    h.ouvrir = () => h.liberer();
    h.couper = () => { h.coupe = true; h.liberer(); };
    return h;
  };
  const premier = portail();
  let prochain = null;
  suivi.recue = premier.recue;
  suivi.ouvrir = premier.ouvrir;
  suivi.couper = premier.couper;
  suivi.armer = () => {
    prochain = portail();
    return { recue: prochain.recue, ouvrir: prochain.ouvrir, couper: prochain.couper };
  };
  suivi.desarmer = () => { prochain = null; };
  suivi.libres = () => enCours - tenue;
  const jamais = new Promise(() => {});
  suivi.tuer = () => { suivi.mort = true; };
  suivi.fetch = async (adresse, options) => {
    if (suivi.mort) return jamais;
    const action = /[?&]action=([a-z_]+)/.exec(String(adresse));
    const entetes = (options && options.headers) || {};
    const echange = {
      action: action ? action[1] : null,
      jeton: String(entetes.Authorization || '').replace(/^Bearer /, ''),
      brut: options && typeof options.body === 'string' ? options.body : null,
      corps: null,
      envoi: rang(),
      fin: null,
      statut: null,
      texte: null,
    };
    try {
      echange.corps = options && typeof options.body === 'string' ? JSON.parse(options.body) : null;
    } catch {
      echange.corps = null;
    }
    suivi.journal.push(echange);
    const manque = () => {
      if (suivi.mort) return;
      echange.fin = rang();
      echange.statut = 0;
    };
    if (suivi.horsReseau) {
      echange.horsReseau = true;
      manque();
      throw new TypeError('fetch failed');
    }
    let h = null;
    if (echange.action === 'sync_vault') {
      if (suivi.arme) {
        suivi.arme = false;
        h = premier;
      } else if (prochain) {
        h = prochain;
        prochain = null;
      }
    }
    enCours += 1;
    try {
      let reponse;
      let texte;
      try {
        reponse = await fetch(adresse, options);
        texte = await reponse.text();
      } catch (e) {
        manque();
        throw e;
      }
      if (h) {
        h.signaler();
        tenue += 1;
        await h.ouverte;
        tenue -= 1;
        if (h.coupe) {
          manque();
          throw new TypeError('fetch failed');
        }
      }
      if (suivi.mort) return jamais;
      echange.fin = rang();
      echange.statut = reponse.status;
      echange.texte = texte;
      return new Response(texte, { status: reponse.status, headers: reponse.headers });
    } finally {
      enCours -= 1;
    }
  };
  return suivi;
}

// The server's holds, each noted with the page whose request it holds: `actives(page)` counts
// those that hold one now.
function retenues(serveur) {
  const liste = [];
  return {
    retenir(action, page) {
      const r = serveur.retenir(action);
      const tenue = { page, arrivee: false, relachee: false };
      r.arrivee.then(() => { tenue.arrivee = true; });
      liste.push({ tenue, r });
      return {
        arrivee: r.arrivee,
        relacher() {
          tenue.relachee = true;
          r.relacher();
        },
        // The page gave the request up (its delay passed): the server still holds it.
        delaisser() { tenue.relachee = true; },
        annuler() {
          tenue.relachee = true;
          r.annuler();
        },
      };
    },
    actives: (page) => liste.filter(({ tenue }) => tenue.page === page && tenue.arrivee && !tenue.relachee).length,
    toutRelacher: () => { for (const { r } of liste) r.relacher(); },
  };
}

// The page at rest: every exchange and every cryptographic call under way is one the test
// holds, over a few turns of the event loop. What it does next waits for the test.
// The bound is wall-clock time, long enough for a busy machine, and only ends a run that is stuck.
async function auRepos(p, suivi, tenues) {
  let calmes = 0;
  for (const limite = Date.now() + 30000; Date.now() < limite;) {
    const { enCours, aLaPorte } = p.occupation();
    calmes = suivi.libres() === tenues.actives(p) && enCours === aLaPorte ? calmes + 1 : 0;
    if (calmes >= 5) return;
    await new Promise(setImmediate);
  }
  throw new Error('la page ne se pose jamais');
}

// The test server with its holds, the account seeded with a, b, c, a page's process signed in
// and synchronised once (publishing is differential from then on), and another device. With
// `stockageReel`, the page keeps its files through its own store, which a restart does not keep.
async function compteSynchronise(t, { stockageReel = false } = {}) {
  const serveur = await demarrer();
  const tenues = retenues(serveur);
  t.after(async () => {
    tenues.toutRelacher();
    await serveur.arreter();
  });
  await semerCompte(serveur, 'alice', 'secret', { entrees: seme(), parametres: { categories: [] } });
  const stockage = stockageReel ? null : fauxStockage();
  const proc = processus(stockage);
  await ouvrirSession(proc.p, serveur, 'alice', 'secret');
  await proc.p.Sync.synchroniser();
  const pair = await new Pair(serveur.adresse).connecter('alice', 'secret');
  return { serveur, tenues, stockage, pair, ...proc };
}

const idsDe = (liste) => versHote(liste.map((e) => String(e.id))).sort();
const idsServeur = (serveur) => [...serveur.compte('alice').entrees.keys()].sort();

// The end of a case of `compteSynchronise`: the page `p` (`c.p` by default) locked, opened again
// from the sealed files, and two exchanges of it around one of the other device's; then the
// items of page, server and the other device, which should agree.
async function fin(c, p = c.p) {
  await p.Sync.terminer();
  p.verrouiller();
  await ouvrirSession(p, c.serveur, 'alice', 'secret');
  await p.Sync.synchroniser();
  await c.pair.synchroniser();
  await p.Sync.synchroniser();
  return { page: idsDe(p.Etat.entrees), serveur: idsServeur(c.serveur), autre: idsDe(c.pair.entrees) };
}
const partout = (ids) => ({ page: ids, serveur: ids, autre: ids });

// The host's quit: the page is asked to end what is under way, and the process ends once it
// answers, or once it only waits for what the test holds (the host's bound); then nothing of
// that page runs any more. Resolves with whether the page answered.
async function quitter(p, suivi, tenues) {
  let fini = false;
  p.Sync.terminer().then(() => { fini = true; });
  let calmes = 0;
  while (!fini && calmes < 5) {
    const { enCours, aLaPorte } = p.occupation();
    calmes = suivi.libres() === tenues.actives(p) && enCours === aLaPorte ? calmes + 1 : 0;
    await new Promise(setImmediate);
  }
  suivi.tuer();
  p.mourir();
  return fini;
}

// A page's process over the sealed files `stockage` (null: the page's own store over the
// bridge's in-memory files), with its own paused clock and fetch.
// options.rang: the clock of the fetch's journal, to share with other observers; options.globaux:
// more of the page's globals.
function processus(stockage, options = {}) {
  const horloge = horlogePage();
  const suivi = fetchSuivi(options);
  const p = creerPage({
    ...(stockage === null ? { stockageReel: true } : { stockage }),
    fetch: suivi.fetch,
    globaux: {
      ...(options.globaux || {}),
      setTimeout: horloge.setTimeout,
      clearTimeout: horloge.clearTimeout,
      setInterval: horloge.setInterval,
      clearInterval: horloge.clearInterval,
    },
  });
  return { p, horloge, suivi };
}

// Promise jobs and I/O callbacks only: the page's clock stays where the test put it. The bound
// is wall-clock time and only ends a run that is stuck.
async function jusqua(condition, message) {
  const limite = Date.now() + 30000;
  while (!(await condition())) {
    if (Date.now() > limite) throw new Error(`jamais atteint : ${message}`);
    await new Promise(setImmediate);
  }
}
const reglee = (promesse) => {
  const etat = { fait: false };
  promesse.then(() => { etat.fait = true; }, () => { etat.fait = true; });
  return () => etat.fait;
};
// A step's promise, failing rather than hanging when it never settles.
async function attendreQue(promesse, message) {
  await jusqua(reglee(promesse), message);
  return promesse;
}

// What a failed or refused unlock leaves: no session, nothing decrypted.
function abandonner(p) {
  p.Etat.session = null;
  p.Etat.entrees = [];
  p.Etat.journal = [];
  p.Etat.parametres = null;
  p.Etat.verrouille = true;
  p.Sync.reinitialiserSuivi();
}

// The session opened as the sign-in does once the login has answered, with a key derived once
// by the caller (`cles`, from clesDe): hundreds of unlocks could not each pay for the
// derivation. Its load goes out at once; `montrer` is the tail, once the session file is
// written: the vault shows open. A failed or interrupted opening leaves what the sign-in leaves.
function commencerOuverture(p, serveur, cles, username, salt) {
  p.Etat.reglages.serveur = serveur.adresse;
  const { userId, email } = serveur.compte(username);
  const session = { userId, username, email, salt, token: serveur.jetonPour(username), cleMaitre: cles.cle };
  p.Etat.session = session;
  p.Etat.enLigne = true;
  const chargement = p.Sync.charger().then((resultat) => !resultat.interrompu && p.Etat.session === session, () => {
    if (p.Etat.session === session) abandonner(p);
    return false;
  });
  return {
    session,
    chargement,
    montrer() {
      if (p.Etat.session === session) p.Etat.verrouille = false;
    },
  };
}
async function ouvrir(p, serveur, cles, username, salt) {
  const ouverture = commencerOuverture(p, serveur, cles, username, salt);
  const ouverte = await ouverture.chargement;
  ouverture.montrer();
  return ouverte;
}

// A small seeded generator (mulberry32), so that a failing draw can be run again.
function aleatoire(graine) {
  let a = graine >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let x = a;
    x = Math.imul(x ^ (x >>> 15), x | 1);
    x ^= x + Math.imul(x ^ (x >>> 7), x | 61);
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
}

module.exports = {
  T0, seme, creerPage, fauxStockage, ouvrirSession, item, noms, attendre, versHote,
  horlogePage, fetchSuivi, retenues, auRepos, quitter, processus, jusqua, reglee, attendreQue,
  abandonner, commencerOuverture, ouvrir, aleatoire, compteSynchronise, idsDe, idsServeur, fin, partout,
};
