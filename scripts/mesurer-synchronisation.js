#!/usr/bin/env node
'use strict';
// Measures the synchronisation engine on a vault of 10,000 items against the test server on
// loopback: the load at unlock (fetch and decrypt), the first synchronisation of a session
// (fetch, decrypt, merge, full publish) and a one-item save once the server has confirmed
// differential publishing. Goals: load under 1.5 s, one-item save under 0.5 s.
//
//   node scripts/mesurer-synchronisation.js [nombre d'éléments] [répétitions]

const { performance } = require('node:perf_hooks');
const { demarrer } = require('../tests/serveur/serveur.js');
const { semerCompte } = require('../tests/serveur/comptes.js');
const { creerPage, item } = require('../tests/unitaires/sync/outils.js');

const NOMBRE = Number(process.argv[2] || 10000);
const REPETITIONS = Number(process.argv[3] || 5);

function elements(n) {
  const t0 = Date.now() - n * 1000;
  return Array.from({ length: n }, (_, i) => ({
    id: `${t0 + i}b${i.toString(36)}`,
    type: 'login',
    name: `Compte ${i}`,
    fields: { username: `utilisateur${i}@exemple.test`, password: `Mot-de-passe-${i}-xK9!q`, url: `https://site${i}.exemple.test` },
    tags: i % 7 === 0 ? ['travail'] : [],
    notes: i % 11 === 0 ? 'Une note un peu plus longue pour varier la taille des objets.' : '',
    created: t0 + i,
    updated: t0 + i,
  }));
}

const mediane = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
async function mesurer(action) {
  const debut = performance.now();
  await action();
  return performance.now() - debut;
}

(async () => {
  const serveur = await demarrer();
  try {
    await semerCompte(serveur, 'mesure', 'mot de passe maître', { entrees: elements(NOMBRE), parametres: { categories: [] } });
    const chargements = [];
    const premieres = [];
    const sauvegardes = [];
    const relances = [];
    for (let r = 0; r < REPETITIONS; r += 1) {
      // The page's own sealed store, over the bridge's in-memory files.
      const p = creerPage({ stockageReel: true });
      // Sign-in and key derivation are not part of the measure: only the load and decryption.
      p.Etat.reglages.serveur = serveur.adresse;
      const login = await p.Api.connexion('mesure', 'mot de passe maître');
      const cleMaitre = await p.CryptoLayer.deriveKey('mot de passe maître', login.salt);
      p.Etat.session = { userId: login.user_id, username: 'mesure', email: login.email, salt: login.salt, token: login.token, cleMaitre };
      chargements.push(await mesurer(async () => {
        const res = await p.Sync.charger();
        if (res.provenance !== 'serveur' || p.Etat.entrees.length !== NOMBRE) throw new Error('chargement incomplet');
      }));
      p.Etat.verrouille = false;
      premieres.push(await mesurer(() => p.Sync.synchroniser()));
      p.Etat.entrees = [...p.Etat.entrees, item(p, { id: `nouveau${r}`, name: `Nouveau ${r}` })];
      sauvegardes.push(await mesurer(() => p.Sync.enregistrer()));
      const dernier = serveur.requetes('sync_vault').at(-1).corps;
      if (dernier.entries.length !== 1 || dernier.keep_entries.length !== NOMBRE + 1) throw new Error('envoi inattendu');
      // Leave the vault as it was for the next round.
      p.Etat.entrees = p.Etat.entrees.filter((e) => e.id !== `nouveau${r}`);
      await p.Sync.enregistrer();
      // A later unlock of the same account: the sealed cache is read and checked too.
      const session = p.Etat.session;
      p.Etat.verrouille = true;
      p.Sync.reinitialiserSuivi();
      p.Etat.session = { ...session };
      relances.push(await mesurer(() => p.Sync.charger()));
    }
    const ligne = (nom, v, but) => `${nom.padEnd(52)} ${mediane(v).toFixed(0).padStart(6)} ms (médiane de ${v.length}, min ${Math.min(...v).toFixed(0)}, max ${Math.max(...v).toFixed(0)})${but ? `  objectif < ${but} ms : ${mediane(v) < but ? 'atteint' : 'MANQUÉ'}` : ''}`;
    process.stdout.write(`Coffre de ${NOMBRE} éléments, serveur de test sur la boucle locale\n`);
    process.stdout.write(`${ligne('chargement au déverrouillage (sans la dérivation)', chargements, 1500)}\n`);
    process.stdout.write(`${ligne('chargement avec un cache local existant', relances, 1500)}\n`);
    process.stdout.write(`${ligne('première synchronisation (publication complète)', premieres)}\n`);
    process.stdout.write(`${ligne('enregistrement d\'un élément (différentiel)', sauvegardes, 500)}\n`);
  } finally {
    await serveur.arreter();
  }
})().catch((e) => {
  process.stderr.write(`${e.stack || e}\n`);
  process.exit(1);
});
