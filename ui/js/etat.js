'use strict';
// The page's single in-memory state, the client settings with their defaults and bounds, and
// the look-ups over the state. The sealed files are projections of this state, never the
// other way round.

// The build replaces this address with the deployment's server; the policy's connect-src
// names the same origin, so the two always change together.
const SERVEUR_DEFAUT = "https://serveur.tavisen.example";

const REGLAGES_DEFAUT = Object.freeze({
  theme: 'auto',
  verrouillageMinutes: 5,
  verrouillerAuMasquage: true,
  effacerPressePapiersSecondes: 30,
  // Synchronisation notices are off by default: they come with every change made elsewhere.
  notifications: Object.freeze({ synchronisation: false, securite: true, connexions: true }),
  demarrageAuto: false,
  raccourciGlobal: 'CommandOrControl+Shift+L',
  syncMinutes: 5,
  serveur: SERVEUR_DEFAUT,
  largeurListe: 380,
});

const Etat = {
  session: null,
  verrouille: true,
  mfaEnAttente: null,
  entrees: [],
  journal: [],
  parametres: null,
  reglages: { ...REGLAGES_DEFAUT, notifications: { ...REGLAGES_DEFAUT.notifications } },
  vue: 'coffre',
  filtre: 'tous',
  dossier: null,
  recherche: '',
  tri: 'recent',
  selection: null,
  fenetre: 120,
  perimetre: '',
  edition: null,
  enLigne: !(globalThis.navigator && globalThis.navigator.onLine === false),
  synchronisation: 'inactive',
  derniereSync: null,
  version: '',
  // Whether the last write of the offline cache failed: offline, the changes are then not kept.
  echecCache: false,
};

// Plain global helpers beside Etat; their own helpers stay private to this closure.
const { normaliserReglages, entreeParId, oublierIndexEntrees, dossiers, dossierParId, sousDossiers } = (() => {
  const copieDefauts = () => ({ ...REGLAGES_DEFAUT, notifications: { ...REGLAGES_DEFAUT.notifications } });

  const estRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

  // A value above a bound is brought down to it, so an absurd stored delay still locks or clears;
  // zero or not a number takes the fallback first.
  function borner(v, min, max, siNul) {
    const n = v === 0 || Number.isNaN(v) ? siNul : v;
    return Math.min(max, Math.max(min, n));
  }

  function normaliserReglages(stocke) {
    const r = copieDefauts();
    if (!estRecord(stocke)) return r;
    for (const cle of Object.keys(REGLAGES_DEFAUT)) {
      if (!Object.prototype.hasOwnProperty.call(stocke, cle)) continue;
      const valeur = stocke[cle];
      if (cle === 'notifications') {
        if (estRecord(valeur)) {
          for (const [nom, v] of Object.entries(valeur)) {
            if (nom !== '__proto__') r.notifications[nom] = v;
          }
        }
      } else if (typeof valeur === typeof REGLAGES_DEFAUT[cle]) {
        r[cle] = valeur;
      }
    }
    r.verrouillageMinutes = borner(r.verrouillageMinutes, 0, 240, 0);
    r.effacerPressePapiersSecondes = borner(r.effacerPressePapiersSecondes, 0, 300, 0);
    r.syncMinutes = borner(r.syncMinutes, 1, 60, 5);
    r.largeurListe = borner(r.largeurListe, 280, 620, 380);
    if (!['auto', 'clair', 'sombre'].includes(r.theme)) r.theme = 'auto';
    return r;
  }

  // Rebuilt lazily whenever Etat.entrees has been replaced: the list is never changed in place,
  // so its identity says whether the index is current.
  let indexEntrees = new Map();
  let listeIndexee = null;

  function entreeParId(id) {
    if (Etat.entrees !== listeIndexee) {
      indexEntrees = new Map();
      for (const entree of Etat.entrees || []) {
        if (entree && typeof entree === 'object') indexEntrees.set(entree.id, entree);
      }
      listeIndexee = Etat.entrees;
    }
    return indexEntrees.get(id);
  }

  // Called by the lock: until the next look-up the index would still hold the decrypted items
  // of the vault just closed.
  function oublierIndexEntrees() {
    indexEntrees = new Map();
    listeIndexee = null;
  }

  function dossiers() {
    const p = Etat.parametres;
    return p && Array.isArray(p.categories) ? p.categories : [];
  }

  function dossierParId(id) {
    return dossiers().find((d) => d && d.id === id) || null;
  }

  // Folder ids written by other clients may be numbers or digit texts, and a root may have a
  // null or a missing parent: compare loosely.
  function memeDossier(a, b) {
    if (a === undefined || a === null) return b === undefined || b === null;
    if (b === undefined || b === null) return false;
    if (typeof a === 'number' && typeof b === 'string') return b.trim() !== '' && Number(b) === a;
    if (typeof a === 'string' && typeof b === 'number') return a.trim() !== '' && Number(a) === b;
    return a === b;
  }

  function sousDossiers(id) {
    const resultat = [id];
    const liste = dossiers();
    const vus = new Set();
    // Folders that point to each other end the walk instead of repeating it.
    const descendre = (parent) => {
      for (const d of liste) {
        if (!d || vus.has(d) || !memeDossier(d.parentId, parent)) continue;
        vus.add(d);
        if (memeDossier(d.id, id)) continue;
        resultat.push(d.id);
        descendre(d.id);
      }
    };
    descendre(id);
    return resultat;
  }

  return { normaliserReglages, entreeParId, oublierIndexEntrees, dossiers, dossierParId, sousDossiers };
})();
