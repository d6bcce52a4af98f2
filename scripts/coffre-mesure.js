'use strict';
// The vault the benchmarks measure: `n` items of the usual kinds, one in five with a weak
// password, some favourites, tags and notes, each created a second after the previous one.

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
  if (v.length === 0) return NaN;
  const tries = [...v].sort((a, b) => a - b);
  return tries[Math.min(tries.length - 1, Math.floor(q * tries.length))];
};

// One figure's line: its median and 95th percentile in ms, beside its goal.
const ligne = (nom, v, but, largeur = 48) => `${nom.padEnd(largeur)} médiane ${quantile(v, 0.5).toFixed(1).padStart(6)} ms   p95 ${quantile(v, 0.95).toFixed(1).padStart(6)} ms   (but ${but})`;

module.exports = { elements, quantile, ligne };
