'use strict';
// What the test server can write back and take again: the check of a value a request brings,
// and of a state record kept by an earlier run.
//
//   defautEcriture(valeur, nom)   → null, or the line that says why the server could not write
//                                   that value back (nested too deep, a number JSON cannot hold)
//   verifierEtat(etat)            → the accounts, shares, tokens and next id it holds, new
//                                   objects every one; throws "état invalide : …" for a record
//                                   the server could not have written, before anything is taken
//   nouveauCompte(champs, id)     an account as the server keeps it

// The form of what the server writes; a record of another form is refused whole.
const VERSION_ETAT = 1;

// Far beyond any value a client sends, and far within what the serialiser writes back (it
// fails a few thousand levels down, on the stack it is given), the record's own levels included.
const PROFONDEUR = 512;

const estRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const texte = (v) => typeof v === 'string';
const entier = (v) => Number.isSafeInteger(v) && v > 0;
// The instants the server writes, and only those: a date it could not have written is refused.
const instant = (v) => texte(v) && /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(v)
  && !Number.isNaN(Date.parse(v)) && new Date(v).toISOString() === v;

// Walked with a list, not by recursion: the value may be nested far deeper than the stack.
function defautEcriture(valeur, nom) {
  const aVoir = [[valeur, nom, 0]];
  while (aVoir.length) {
    const [v, chemin, niveau] = aVoir.pop();
    if (typeof v === 'number' && !Number.isFinite(v)) return `${chemin} est un nombre que le serveur ne peut écrire (${v})`;
    if (typeof v !== 'object' || v === null) continue;
    if (niveau >= PROFONDEUR) return `${nom} est imbriqué sur plus de ${PROFONDEUR} niveaux : le serveur ne peut l'écrire`;
    if (Array.isArray(v)) v.forEach((e, i) => aVoir.push([e, `${chemin}[${i}]`, niveau + 1]));
    else for (const [cle, e] of Object.entries(v)) aVoir.push([e, `${chemin}.${cle}`, niveau + 1]);
  }
  return null;
}

function nouveauCompte(champs, id) {
  return {
    userId: champs.userId ?? id,
    username: champs.username,
    email: champs.email ?? `${champs.username}@exemple.test`,
    verifyHash: champs.verifyHash,
    salt: champs.salt,
    codeMfa: champs.codeMfa ?? null,
    mustReset: Boolean(champs.mustReset),
    // Rows by String(client_id), in the order they were first stored.
    entrees: new Map(),
    journaux: new Map(),
    parametres: champs.parametres ?? '',
    appareils: [],
    clePublique: null,
  };
}

// Each field of the kind the server writes, every identifier once, the next id above them all:
// a file that reused one would have a new share take an old one's id, and a row given twice
// would lose one at the next write, with no word. Members the server does not write are left.
function verifierEtat(etat) {
  const refus = (quoi) => { throw new Error(`état invalide : ${quoi}`); };
  if (!estRecord(etat) || etat.version !== VERSION_ETAT) refus('version');
  if (!entier(etat.prochainId)) refus('prochainId');
  for (const nom of ['comptes', 'partages', 'jetons']) if (!Array.isArray(etat[nom])) refus(nom);

  // The ids the server draws, by kind; each below the next one it would draw.
  const tires = { compte: new Set(), appareil: new Set(), partage: new Set() };
  const tirer = (genre, id) => {
    if (tires[genre].has(id)) refus(`deux ${genre}s ont l'identifiant ${id}`);
    tires[genre].add(id);
    if (entier(id) && id >= etat.prochainId) refus(`prochainId ${etat.prochainId} n'est pas au-dessus de l'identifiant ${id}`);
  };

  const comptes = new Map();
  for (const c of etat.comptes) {
    if (!estRecord(c) || !texte(c.username) || !c.username || comptes.has(c.username)) refus('compte');
    const de = (quoi) => `${quoi} de ${c.username}`;
    if (!texte(c.verifyHash) || !texte(c.salt) || !texte(c.email) || !texte(c.parametres)
      || !(c.codeMfa === null || texte(c.codeMfa)) || typeof c.mustReset !== 'boolean') refus(de('champs'));
    if (!(entier(c.userId) || texte(c.userId))) refus(de('userId'));
    tirer('compte', c.userId);
    const versMap = (lignes, genre) => {
      if (!Array.isArray(lignes)) refus(de(genre));
      const map = new Map();
      for (const l of lignes) {
        if (!estRecord(l) || !(texte(l.client_id) || Number.isFinite(l.client_id)) || !texte(l.encrypted_data)) refus(de(`ligne des ${genre}`));
        const cle = String(l.client_id);
        if (map.has(cle)) refus(de(`deux lignes des ${genre} ayant l'identifiant ${cle}`));
        map.set(cle, { client_id: l.client_id, encrypted_data: l.encrypted_data });
      }
      return map;
    };
    if (!Array.isArray(c.appareils)) refus(de('appareils'));
    const appareils = c.appareils.map((a) => {
      if (!estRecord(a) || !entier(a.id) || !texte(a.clientId) || !a.clientId || !['active', 'revoked'].includes(a.status)
        || !texte(a.name) || !texte(a.browser) || !texte(a.os) || !instant(a.lastSeen)) refus(de('appareil'));
      tirer('appareil', a.id);
      const { id, clientId, status, name, browser, os, lastSeen } = a;
      return { id, clientId, status, name, browser, os, lastSeen };
    });
    let clePublique = null;
    if (c.clePublique !== null) {
      const cle = c.clePublique;
      if (!estRecord(cle) || !estRecord(cle.publicJwk) || !Object.keys(cle.publicJwk).length
        || !(cle.algo === undefined || texte(cle.algo))) refus(de('clé publique'));
      const defaut = defautEcriture(cle.publicJwk, 'publicJwk');
      if (defaut) refus(`clé publique de ${c.username} : ${defaut}`);
      clePublique = cle.algo === undefined ? { publicJwk: cle.publicJwk } : { publicJwk: cle.publicJwk, algo: cle.algo };
    }
    comptes.set(c.username, {
      ...nouveauCompte(c, c.userId),
      entrees: versMap(c.entrees, 'entrées'),
      journaux: versMap(c.journaux, 'journaux'),
      parametres: c.parametres,
      appareils,
      clePublique,
    });
  }

  const partages = etat.partages.map((p) => {
    if (!estRecord(p) || !entier(p.id) || !comptes.has(p.from) || !comptes.has(p.to) || !instant(p.at)
      || typeof p.read !== 'boolean' || !texte(p.ciphertext) || !texte(p.wrappedKey)) refus('partage');
    tirer('partage', p.id);
    const { id, from, to, at, read, ciphertext, wrappedKey } = p;
    return { id, from, to, at, read, ciphertext, wrappedKey };
  });

  const jetons = new Map();
  for (const j of etat.jetons) {
    // A session belongs to a device of its own account that is not revoked: a revocation ends it.
    if (!estRecord(j) || !texte(j.jeton) || !j.jeton || jetons.has(j.jeton) || !comptes.has(j.username)
      || !(j.appareil === null || comptes.get(j.username).appareils.some((a) => a.id === j.appareil && a.status !== 'revoked'))) refus('jeton');
    jetons.set(j.jeton, { username: j.username, appareil: j.appareil });
  }
  return { comptes, partages, jetons, prochainId: etat.prochainId };
}

module.exports = { VERSION_ETAT, estRecord, defautEcriture, verifierEtat, nouveauCompte };
