#!/usr/bin/env node
'use strict';
// Measures the vault view on a vault of 10,000 items in headless Chromium, signed in against
// the test server: the first render of the list, the redraw that one search keystroke brings
// (once the shell's pause is over), opening an item and saving one item up to the moment the
// change leaves (`sync_vault`). Each figure is taken with the layout it forces, as the user
// waits for it. Goals: list render under 50 ms, search redraw under 16 ms at the 95th
// percentile, save under 50 ms to the redraw and under 500 ms to `sync_vault`.
//
//   node scripts/mesurer-coffre.js [nombre d'éléments] [répétitions]

require('./installer-mesures.js');
const { monter } = require('../tests/navigateur/coffre-outils.js');
const { elements, ligne } = require('./coffre-mesure.js');

const NOMBRE = Number(process.argv[2] || 10000);
const REPETITIONS = Number(process.argv[3] || 30);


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
      // A save: the new list, the redraw, and the engine's work until the change itself leaves
      // (`sync_vault`; the synchronisation's `load_vault` goes first).
      const fetchReel = window.fetch;
      let depart = null;
      window.fetch = (...args) => {
        if (depart === null && String(args[0]).includes('action=sync_vault')) depart = performance.now();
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
    console.log(ligne('Enregistrement : jusqu\'à sync_vault', mesures.avantReseau, '< 500 ms'));
  } finally {
    await m.fermer();
  }
})().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
