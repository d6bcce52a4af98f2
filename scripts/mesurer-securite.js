#!/usr/bin/env node
'use strict';
// Measures the security centre and the generator in headless Chromium, signed in against the
// test server: opening the security centre on a vault of 10,000 items (the audit, the markup
// and its insertion, with the layout it forces), a re-render of the generator, and the breach
// check of 500 distinct passwords against the test server on loopback, one request after the
// other, with the longest task that held the page meanwhile.
// Goals: security centre under 100 ms median, generator re-render under 5 ms, breach check
// under 3 s with no task over 50 ms.
//
//   node scripts/mesurer-securite.js [nombre d'éléments] [répétitions] [mots de passe vérifiés]

require('./installer-mesures.js');
const { monter } = require('../tests/navigateur/coffre-outils.js');
const { ligne } = require('./coffre-mesure.js');

const NOMBRE = Number(process.argv[2] || 10000);
const REPETITIONS = Number(process.argv[3] || 30);
const DISTINCTS = Number(process.argv[4] || 500);
const JOUR = 86400000;

// A vault with some of everything the audit looks for: weak, reused, old and expired items.
function elements(n) {
  const t0 = Date.now() - n * 1000;
  const types = ['login', 'login', 'login', 'card', 'secureNote', 'wifi', 'server'];
  return Array.from({ length: n }, (_, i) => {
    const ancien = i % 9 === 0 ? 200 * JOUR : 0;
    let password = `Mot-de-passe-${i}-xK9!q`;
    if (i % 5 === 0) password = `faible${i}`;
    else if (i % 17 === 0) password = 'Partage-Commun-2024!';
    return {
      id: `${t0 + i}b${i.toString(36)}`,
      type: types[i % types.length],
      name: `Compte ${i}`,
      fields: { username: `utilisateur${i}@exemple.test`, password, url: `https://site${i}.exemple.test`, number: '4970 1012 3456 7890', body: `note ${i}`, ssid: `Réseau ${i}`, host: `10.0.${i % 255}.1` },
      tags: [],
      notes: '',
      favourite: false,
      created: t0 + i * 1000 - ancien,
      updated: t0 + i * 1000 - ancien,
      ...(i % 23 === 0 ? { expiresAt: Date.now() - JOUR } : {}),
    };
  });
}

function distincts(n) {
  const t0 = Date.now() - n * 1000;
  return Array.from({ length: n }, (_, i) => ({
    id: `${t0 + i}c${i.toString(36)}`,
    type: 'login',
    name: `Site ${i}`,
    fields: { username: `u${i}`, password: i % 50 === 0 ? 'motdepasse' + (i === 0 ? '' : i) : `Distinct-${i}-Qz8!wP` },
    tags: [],
    notes: '',
    favourite: false,
    created: t0 + i * 1000,
    updated: t0 + i * 1000,
  }));
}


(async () => {
  const m = await monter();
  try {
    const grand = await m.compte(elements(NOMBRE));
    const { page } = await m.ouvrirCoffre(grand);
    await page.waitForFunction((n) => Etat.entrees.length === n, NOMBRE);
    const mesures = await page.evaluate(async (repetitions) => {
      const pause = () => new Promise((r) => setTimeout(r, 0));
      const chrono = (action) => {
        const debut = performance.now();
        action();
        void document.body.offsetHeight;
        return performance.now() - debut;
      };
      const contenu = document.getElementById('contenu');
      const resultat = { securite: [], securiteVue: [], generateur: [], generateurVue: [] };
      Etat.vue = 'securite';
      for (let i = 0; i < repetitions; i += 1) {
        resultat.securite.push(chrono(() => {
          contenu.innerHTML = Securite.rendre();
          Securite.cabler();
        }));
        await pause();
        resultat.securiteVue.push(chrono(() => App.rafraichirVue()));
        await pause();
      }
      Etat.vue = 'generateur';
      App.rafraichirVue();
      for (let i = 0; i < repetitions; i += 1) {
        resultat.generateur.push(chrono(() => {
          Generateur.produire();
          contenu.innerHTML = Generateur.rendre();
          Generateur.cabler();
        }));
        await pause();
        resultat.generateurVue.push(chrono(() => {
          Generateur.produire();
          App.rafraichirVue();
        }));
        await pause();
      }
      return resultat;
    }, REPETITIONS);

    const petit = await m.compte(distincts(DISTINCTS));
    const second = await m.ouvrirCoffre(petit);
    const p = second.page;
    await p.waitForFunction((n) => Etat.entrees.length === n, DISTINCTS);
    await p.click('#lateral [data-vue="securite"]');
    await p.waitForSelector('#sec-fuites:not([disabled])');
    const avant = m.serveur.plages().length;
    const verification = await p.evaluate(() => new Promise((resoudre) => {
      const taches = [];
      const observateur = new PerformanceObserver((liste) => {
        for (const x of liste.getEntries()) taches.push(x.duration);
      });
      observateur.observe({ type: 'longtask' });
      const debut = performance.now();
      document.getElementById('sec-fuites').click();
      const suivre = () => {
        const b = document.getElementById('sec-fuites');
        if (b && !b.disabled) {
          const duree = performance.now() - debut;
          // The observer reports a task once it has ended: one more turn for the last ones.
          setTimeout(() => {
            observateur.disconnect();
            resoudre({ duree, taches });
          }, 100);
          return;
        }
        setTimeout(suivre, 5);
      };
      suivre();
    }));
    const requetes = m.serveur.plages().length - avant;

    console.log(`Coffre de ${NOMBRE} éléments, ${REPETITIONS} répétitions (Chromium sans écran)`);
    console.log(ligne('Centre de sécurité : audit, balisage, insertion', mesures.securite, '< 100 ms'));
    console.log(ligne('  le même par le shell (avec la barre latérale)', mesures.securiteVue, '—'));
    console.log(ligne('Générateur : nouvelle valeur et nouveau rendu', mesures.generateur, '< 5 ms'));
    console.log(ligne('  le même par le shell (avec la barre latérale)', mesures.generateurVue, '—'));
    const longues = verification.taches;
    console.log(`Vérification des fuites : ${DISTINCTS} mots de passe distincts, ${requetes} requêtes, `
      + `${(verification.duree / 1000).toFixed(2)} s (but < 3 s); tâches de plus de 50 ms : ${longues.length}`
      + `${longues.length ? ` (la plus longue ${Math.max(...longues).toFixed(0)} ms)` : ''} (but 0)`);
  } finally {
    await m.fermer();
  }
})().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
