'use strict';
// The security centre's gauge bands and its start-up alert, on vaults built to reach exactly the
// scores at the edges of each band.
const test = require('node:test');
const assert = require('node:assert/strict');
const { charger } = require('../harnais.js');

const SCRIPTS = ['js/partage/icons.js', 'js/partage/passwords.js', 'js/partage/vault-model.js', 'js/etat.js', 'js/ui.js', 'js/securite.js'];
const JOUR = 86400000;

function page() {
  const notifications = [];
  const p = charger(SCRIPTS, { Pont: { notifier: async (titre, corps) => { notifications.push([titre, corps]); } } });
  return { Etat: p.obtenir('Etat'), Securite: p.obtenir('Securite'), VaultModel: p.obtenir('VaultModel'), notifications };
}

let n = 0;
const maintenant = Date.now();
const item = (champs) => {
  n += 1;
  return { id: `${maintenant}x${n}`, type: 'login', name: `e${n}`, fields: {}, created: maintenant, updated: maintenant, ...champs };
};
// Each costs what its name says and nothing else.
const solide = () => item({ fields: { password: `Zq8!mW2#rT5&yU1pLk9e-${n}` } });
const ancien = () => item({ fields: { password: `Zq8!mW2#rT5&yU1pLk9e-${n}` }, created: maintenant - 100 * JOUR, updated: maintenant - 100 * JOUR });
const faible = () => item({ fields: { password: `ab${n}x` } });
const expire = () => item({ type: 'secureNote', fields: { body: 'x' }, expiresAt: maintenant - JOUR });
const fois = (k, f) => Array.from({ length: k }, f);

test('the gauge takes the higher band at 80 and 50 and the lower one at 79 and 49', () => {
  const cas = [
    { score: 100, entrees: [], titre: 'Bon niveau', couleur: 'var(--succes)' },
    { score: 100, entrees: [solide(), solide()], titre: 'Bon niveau', couleur: 'var(--succes)' },
    { score: 80, entrees: fois(5, expire), titre: 'Bon niveau', couleur: 'var(--succes)' },
    { score: 79, entrees: fois(7, ancien), titre: 'À améliorer', couleur: 'var(--alerte)' },
    { score: 50, entrees: [...fois(2, faible), ...fois(5, expire)], titre: 'À améliorer', couleur: 'var(--alerte)' },
    { score: 49, entrees: fois(17, ancien), titre: 'Action requise', couleur: 'var(--danger)' },
    { score: 0, entrees: fois(7, faible), titre: 'Action requise', couleur: 'var(--danger)' },
  ];
  for (const c of cas) {
    const { Etat, Securite, VaultModel } = page();
    Etat.entrees = c.entrees.map((x) => VaultModel.normalize(x));
    assert.equal(Securite.analyse().score, c.score);
    const html = Securite.rendre();
    const centre = /<div class="jauge-centre"><strong style="color:([^"]+)">(\d+)<\/strong><small>sur 100<\/small><\/div>/.exec(html);
    assert.deepEqual([centre[1], Number(centre[2])], [c.couleur, c.score]);
    assert.match(html, new RegExp(`<div class="jauge-texte"><h2>${c.titre}</h2>`));
    const arcs = [...html.matchAll(/<circle class="jauge-arc"[^>]*>/g)].map((m) => m[0]);
    if (c.score === 0) {
      assert.deepEqual(arcs, [], 'only the background ring at 0');
    } else {
      assert.equal(arcs.length, 1);
      const [rempli, tour] = /stroke-dasharray="([\d.]+) ([\d.]+)"/.exec(arcs[0]).slice(1).map(Number);
      assert.equal(tour, 326.73);
      assert.ok(Math.abs(rempli - (326.726 * c.score) / 100) < 0.01, `${c.score}: ${rempli}`);
      assert.match(arcs[0], new RegExp(`stroke="${c.couleur.replace(/[()]/g, '\\$&')}"`));
    }
    assert.match(html, new RegExp(`l'ancienneté et les échéances de vos ${c.entrees.length} éléments\\.</p>`));
  }
});

test('the start-up alert counts weak and compromised items, an item in both lists twice', () => {
  const cas = [
    { entrees: [faible(), faible(), item({ fields: { password: 'Zq8!mW2#rT5&yU1pLk9e-soleil' } })], notifie: 3 },
    // "password1" is both weak and on the offline list: 2, below the threshold.
    { entrees: [item({ fields: { password: 'password1' } })], notifie: null },
    { entrees: [item({ fields: { password: 'password1' } }), faible()], notifie: 3 },
    { entrees: [faible(), faible(), { ...faible(), trashed: true }], notifie: null },
  ];
  for (const c of cas) {
    const { Etat, Securite, VaultModel, notifications } = page();
    Etat.entrees = c.entrees.map((x) => VaultModel.normalize(x));
    Securite.alerterSiNecessaire();
    assert.deepEqual(notifications, c.notifie === null ? []
      : [['Tavisen — alerte de sécurité', `${c.notifie} éléments de votre coffre demandent votre attention.`]]);
  }
  // The user's switch for security alerts is obeyed.
  const { Etat, Securite, VaultModel, notifications } = page();
  Etat.entrees = fois(4, faible).map((x) => VaultModel.normalize(x));
  Etat.reglages.notifications.securite = false;
  Securite.alerterSiNecessaire();
  assert.deepEqual(notifications, []);
});

test('an odd item in the vault breaks neither the audit nor the markup', () => {
  const { Etat, Securite, VaultModel } = page();
  Etat.entrees = [null, 'texte', VaultModel.normalize(faible()), VaultModel.normalize(item({ name: '<img src=x onerror=alert(1)>', fields: { password: 'x' } }))];
  const html = Securite.rendre();
  assert.ok(!html.includes('<img'), 'names are escaped');
  assert.match(html, /&lt;img src=x onerror=alert\(1\)&gt;/);
  assert.equal(Securite.analyse().faibles.length, 2);
});
