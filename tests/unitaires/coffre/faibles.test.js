'use strict';
// The list keeps what it derives from the items by identity and audits changed items alone.
// Over a long run of changes of every kind, "À renforcer" must list exactly what an audit of the
// whole vault gives at that moment: a stale weakness or reuse would show here.
const test = require('node:test');
const assert = require('node:assert/strict');
const { charger } = require('../harnais.js');

const SCRIPTS = ['js/partage/icons.js', 'js/partage/passwords.js', 'js/partage/vault-model.js', 'js/etat.js', 'js/ui.js', 'js/coffre.js'];

// A small deterministic generator, so that a failure comes back the same.
function aleatoire(graine) {
  let s = graine >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

test('"À renforcer" follows an audit of the whole vault through every kind of change', () => {
  const page = charger(SCRIPTS);
  const Etat = page.obtenir('Etat');
  const Coffre = page.obtenir('Coffre');
  const Passwords = page.obtenir('Passwords');
  const VaultModel = page.obtenir('VaultModel');
  const hasard = aleatoire(20261215);
  const choisir = (liste) => liste[Math.floor(hasard() * liste.length)];
  // Mostly passwords of their own, strong, weak or breached, and a few shared ones, so that
  // reuse comes and goes without hiding the rest.
  let k = 0;
  const mot = () => {
    k += 1;
    return choisir([
      `T7#qLp!2vR9w${k}Zk8m`, `T7#qLp!2vR9w${k}Zk8m`, `T7#qLp!2vR9w${k}Zk8m`,
      `ab${k}`, `Qwerty#${k}Zx9!LmPp`, '', 'Zq8!mW2#rT5&yU1pLk9e',
    ]);
  };
  const TYPES = ['login', 'wifi', 'card', 'secureNote', 'server'];
  let n = 0;
  const nouveau = () => {
    n += 1;
    return VaultModel.normalize({ id: `id${n}`, type: choisir(TYPES), name: `e${n}`, created: n, fields: { password: mot(), pin: mot() } });
  };
  Etat.entrees = Array.from({ length: 40 }, nouveau);
  Etat.filtre = 'faibles';
  const ordreMontre = () => [...Coffre.rendre().matchAll(/data-id="([^"]+)"/g)].map((x) => x[1]);
  const montres = () => ordreMontre().sort();
  const collateur = new Intl.Collator('fr');
  const attendus = () => {
    const audit = Passwords.auditVault(Etat.entrees);
    return [...new Set([...audit.weak, ...audit.breached, ...audit.reused].map((x) => x.id))].sort();
  };
  // The first render audits the vault at once; later ones by item. Both must agree.
  assert.deepEqual(montres(), attendus());
  const changements = [
    (l) => [...l, nouveau()],
    (l) => l.filter((_, i) => i !== Math.floor(hasard() * l.length)),
    (l) => l.map((x) => (hasard() < 0.1 ? VaultModel.normalize({ ...x, fields: { ...x.fields, password: mot() } }) : x)),
    (l) => l.map((x) => (hasard() < 0.1 ? VaultModel.normalize({ ...x, trashed: !x.trashed }) : x)),
    (l) => l.map((x) => (hasard() < 0.05 ? VaultModel.normalize({ ...x, type: choisir(TYPES) }) : x)),
    // Many new items at once, as a synchronisation may bring.
    (l) => [...l.slice(0, 20), ...Array.from({ length: 80 }, nouveau)].slice(-100),
    // The same list again: nothing to audit.
    (l) => l,
  ];
  for (let pas = 0; pas < 300; pas += 1) {
    Etat.entrees = choisir(changements)(Etat.entrees);
    Etat.recherche = hasard() < 0.3 ? choisir(['e1', 'e2', '']) : '';
    Etat.tri = choisir(['recent', 'nom', 'ancien']);
    const attendu = Etat.recherche === '' ? attendus()
      : attendus().filter((id) => Etat.entrees.find((x) => x.id === id).name.includes(Etat.recherche));
    assert.deepEqual(montres(), attendu, `pas ${pas}`);
    // Orders are kept by list too: the rows come in the order of a fresh sort of what is shown.
    const parId = new Map(Etat.entrees.map((x) => [x.id, x]));
    const dates = (x) => x.updated || x.created;
    const comparer = { nom: (a, b) => collateur.compare(a.name, b.name), ancien: (a, b) => dates(a) - dates(b), recent: (a, b) => dates(b) - dates(a) }[Etat.tri];
    assert.deepEqual(ordreMontre(), attendu.map((id) => parId.get(id)).sort(comparer).map((x) => x.id), `pas ${pas}, ${Etat.tri}`);
    // The sidebar's counter reads the same audit, whatever the search.
    assert.equal(Coffre.compterFaibles(), attendus().length, `pas ${pas}`);
  }
});
