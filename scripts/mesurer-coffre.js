#!/usr/bin/env node
'use strict';
// Measures the vault view on a vault of 10,000 items in headless Chromium, signed in against
// the test server: the first render of the list, the redraw that one search keystroke brings
// (once the shell's pause is over), opening an item and saving one item up to the moment the
// request leaves. Each figure is taken with the layout it forces, as the user waits for it.
// Goals: list render under 50 ms, search redraw under 16 ms at the 95th percentile, save under
// 50 ms before the network.
//
//   node scripts/mesurer-coffre.js [nombre d'éléments] [répétitions]

const { monter } = require('../tests/navigateur/coffre-outils.js');

const NOMBRE = Number(process.argv[2] || 10000);
const REPETITIONS = Number(process.argv[3] || 30);

function elements(n) {
  const t0 = Date.now() - n * 1000;
  const types = ['login', 'login', 'login', 'card', 'secureNote', 'wifi', 'server'];
  return Array.from({ length: n }, (_, i) => ({
    id: `${t0 + i}b${i.toString(36)}`,
    type: types[i % types.length],
    name: `Compte ${i}`,
    fields: { username: `utilisateur${i}@exemple.test`, password: i % 5 === 0 ? 'faible' : `Mot-de-passe-${i}-xK9!q`, url: `https://site${i}.exemple.test`, number: '4970 1012 3456 7890', body: `note ${i}`, ssid: `Réseau ${i}`, host: `10.0.${i % 255}.1` },
    tags: i % 7 === 0 ? ['travail'] : [],
    notes: i % 11 === 0 ? 'Une note un peu plus longue pour varier la taille des objets.' : '',
    favourite: i % 13 === 0,
    created: t0 + i * 1000,
    updated: t0 + i * 1000,
  }));
}

const quantile = (v, q) => {
  const tries = [...v].sort((a, b) => a - b);
  return tries[Math.min(tries.length - 1, Math.floor(q * tries.length))];
};
const ligne = (nom, v, but) => `${nom.padEnd(44)} médiane ${quantile(v, 0.5).toFixed(1).padStart(6)} ms   p95 ${quantile(v, 0.95).toFixed(1).padStart(6)} ms   (but ${but})`;

(async () => {
  const m = await monter();
  try {
    const compte = await m.compte(elements(NOMBRE));
    const { page } = await m.ouvrirCoffre(compte);
    await page.waitForFunction((n) => Etat.entrees.length === n, NOMBRE);
    const mesures = await page.evaluate(async (repetitions) => {
      const pause = () => new Promise((r) => setTimeout(r, 0));
      const chrono = (action) => {
        const debut = performance.now();
        action();
        void document.body.offsetHeight;
        return performance.now() - debut;
      };
      const resultat = { liste: [], vue: [], recherche: [], rechercheVue: [], rechercheNom: [], ouverture: [], sauvegarde: [], avantReseau: [] };
      const contenu = document.getElementById('contenu');
      for (let i = 0; i < repetitions; i += 1) {
        // Items never seen, as after an unlock: nothing derived from them is known yet.
        Etat.entrees = Etat.entrees.map((x) => ({ ...x }));
        Etat.perimetre = '';
        await pause();
        resultat.liste.push(chrono(() => {
          contenu.innerHTML = Coffre.rendre();
          Coffre.cabler();
        }));
        Etat.entrees = Etat.entrees.map((x) => ({ ...x }));
        Etat.perimetre = '';
        await pause();
        resultat.vue.push(chrono(() => App.rafraichirVue()));
        await pause();
      }
      // The search box's text grows one key at a time; each redraw is what the pause lets through.
      const frappes = 'compte 12345'.split('');
      for (let i = 0; i < repetitions; i += 1) {
        const texte = frappes.slice(0, (i % frappes.length) + 1).join('');
        Etat.recherche = texte;
        resultat.recherche.push(chrono(() => App.rafraichirVue()));
        await pause();
        // The same redraw without the sidebar's counters, which the shell recomputes each time.
        Etat.recherche = `${texte} `;
        resultat.rechercheVue.push(chrono(() => {
          contenu.innerHTML = Coffre.rendre();
          Coffre.cabler();
        }));
        await pause();
      }
      // The same keystrokes with the list sorted by name, whose collation costs the most.
      Etat.tri = 'nom';
      for (let i = 0; i < repetitions; i += 1) {
        Etat.recherche = frappes.slice(0, (i % frappes.length) + 1).join('');
        resultat.rechercheNom.push(chrono(() => App.rafraichirVue()));
        await pause();
      }
      Etat.tri = 'recent';
      Etat.recherche = '';
      App.rafraichirVue();
      const ids = [...document.querySelectorAll('#liste .entree')].map((r) => r.getAttribute('data-id'));
      for (let i = 0; i < repetitions; i += 1) {
        resultat.ouverture.push(chrono(() => Coffre.selectionner(ids[(i * 7) % ids.length])));
        await pause();
      }
      // A save: the new list, the redraw, and the engine's work until its first request leaves.
      const fetchReel = window.fetch;
      let depart = null;
      window.fetch = (...args) => {
        if (depart === null) depart = performance.now();
        return fetchReel(...args);
      };
      // One save first, untimed: it pays for the collection of what the renders above left.
      for (let i = -1; i < Math.min(repetitions, 20); i += 1) {
        depart = null;
        const debut = performance.now();
        Coffre.basculerFavori(ids[i + 1]);
        void document.body.offsetHeight;
        const fin = performance.now();
        while (depart === null) await pause();
        if (i >= 0) {
          resultat.sauvegarde.push(fin - debut);
          resultat.avantReseau.push(depart - debut);
        }
        await Sync.synchroniser({ silencieux: true });
      }
      window.fetch = fetchReel;
      return resultat;
    }, REPETITIONS);
    console.log(`Coffre de ${NOMBRE} éléments, ${REPETITIONS} répétitions (Chromium sans écran)`);
    console.log(ligne('Premier rendu de la liste (rendre + cabler)', mesures.liste, '< 50 ms'));
    console.log(ligne('Premier rendu avec la barre latérale', mesures.vue, '—'));
    console.log(ligne('Une frappe de recherche : nouveau rendu', mesures.recherche, 'p95 < 16 ms'));
    console.log(ligne('  dont la vue seule (rendre + cabler)', mesures.rechercheVue, '—'));
    console.log(ligne('  la même, liste triée de A à Z', mesures.rechercheNom, 'p95 < 16 ms'));
    console.log(ligne("Ouverture d'un élément", mesures.ouverture, '—'));
    console.log(ligne('Enregistrement : nouvelle liste et rendu', mesures.sauvegarde, '< 50 ms'));
    console.log(ligne('Enregistrement : jusqu\'à la requête', mesures.avantReseau, '< 50 ms'));
  } finally {
    await m.fermer();
  }
})().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
