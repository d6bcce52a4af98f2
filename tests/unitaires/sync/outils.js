'use strict';
// The page's server client and synchronisation engine loaded with the real state, cryptography
// and item model, beside a fake sealed store, a fake interface kit and a fake lock, so that the
// tests can watch the server's state, the page's state and the cache at once.

const { webcrypto } = require('node:crypto');
const { charger, versHote } = require('../harnais.js');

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
// decryption or encryption. `appels('decrypt')` counts the calls made so far.
function cryptoAPortes() {
  const portes = new Map();
  const appels = new Map();
  const subtle = new Proxy(webcrypto.subtle, {
    get(cible, nom) {
      const f = cible[nom];
      if (typeof f !== 'function') return f;
      return async (...args) => {
        appels.set(nom, (appels.get(nom) || 0) + 1);
        const porte = portes.get(nom);
        if (!porte) return f.apply(cible, args);
        porte.signaler();
        await porte.ouverte;
        const resultat = f.apply(cible, args);
        porte.finir(resultat);
        return resultat;
      };
    },
  });
  return {
    appels: (nom) => appels.get(nom) || 0,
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
  const notifications = [];
  const verrous = [];
  const vues = [];
  const crypto = cryptoAPortes();
  const fichiers = [...(options.stockageReel ? ['js/etat.js', 'js/pont.js', 'js/stockage.js', ...FICHIERS.slice(1)] : FICHIERS),
    ...(options.suite || [])];
  const page = charger(fichiers, {
    crypto: crypto.crypto,
    fetch: options.fetch || ((...a) => fetch(...a)),
    ...(stockage ? { Stockage: stockage } : {}),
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
    notifications,
    verrous,
    vues,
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

module.exports = { T0, seme, creerPage, fauxStockage, ouvrirSession, item, noms, attendre, versHote };
