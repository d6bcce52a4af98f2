'use strict';
// Seeded random walks over the synchronisation engine, checked against a reference model after
// every step. Three users change items: this device (the page, which locks, unlocks online and
// offline, signs out, quits and starts again over the same sealed files), another device of the
// same account, and a second account signing in on this device. Saves and synchronisations
// meet faults on their load or their publish (500, 503, 401, a connection cut before or after
// the server applies the publish, a publish held past the page's delay), the network goes down
// and up. After each step the model (modele.js) is checked against the page, the sealed file,
// the server and the other device.
//
//   TAVISEN_MARCHES=n    how many walks (default 100, a minute or two on a busy two-core machine)
//   TAVISEN_PREMIERE=k   the first walk's seed (default 1): seeds k…k+n-1, to spread a long run
//   TAVISEN_LONGUEUR=n   steps per walk (default 40)
//   TAVISEN_GRAINE=k     one walk, of seed k
//   TAVISEN_ETAPES=text  with TAVISEN_GRAINE: replay these steps ("ici+ i1/ok; verrou; …", as a
//                        failure prints them) instead of drawing them
//   TAVISEN_REDUIRE=1    a failing walk is shortened (steps left out while it still fails)
//   TAVISEN_SANS=a,b     these classes of fault do not stop a walk (to see what lies behind one)
//   TAVISEN_TRACE=1      each step printed with its outcome

const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer } = require('../../serveur/serveur.js');
const { clesDe, semerCompte, contenuServeur } = require('../../serveur/comptes.js');
const { Pair } = require('../../serveur/pair.js');
const {
  T0, seme, fauxStockage, item, retenues, auRepos, quitter, processus, jusqua, reglee, attendreQue,
  commencerOuverture, abandonner, aleatoire,
} = require('./outils.js');
const { Modele, ICI, AUTRE } = require('./modele.js');

const SELS = { alice: 'sel-de-la-marche-alice', bob: 'sel-de-la-marche-bob' };
const MOTS = { alice: 'secret', bob: 'autre-secret' };
const SESSION_EXPIREE = 'Session expirée. Reconnectez-vous.';
const ETATS_SYNC = new Set(['encours', 'horsligne', 'erreur']);
const IGNOREES = process.env.TAVISEN_SANS ? process.env.TAVISEN_SANS.split(',') : [];

// How a save or a synchronisation meets the server.
const MODES = ['ok', 'charge500', 'charge503', 'charge401', 'pub500', 'pub503', 'pub401', 'coupeAvant', 'coupeApres', 'tenue', 'lent'];
const REFUS = {
  500: { statut: 500, corps: { success: false, error: 'Erreur interne' }, fois: 1 },
  503: { statut: 503, corps: { success: false, error: 'Service indisponible' }, fois: 1 },
  401: { statut: 401, corps: { success: false, error: 'Jeton invalide ou expiré' }, fois: 1 },
};

const enMap = (liste) => new Map(liste.map((o) => [String(o.id), String(o.name)]));
const texteMap = (m) => (m ? [...m].sort(([a], [b]) => (a < b ? -1 : 1)).map(([id, n]) => `${id}=${n}`).join(' ') : '–');

// ——— The world of one walk ———

async function monde(cles, graine) {
  let horodate = 0;
  const rang = () => { horodate += 1; return horodate; };
  const serveur = await demarrer({ publication: graine % 3 === 2 ? 'purgeSilencieuse' : 'differentiel', rang });
  const m = {
    rang,
    serveur,
    tenues: retenues(serveur),
    // The server's holds as the page's quiescence counts them: a held publish that the page
    // has given up (its request dropped long after its delay) holds nothing of the page.
    vueTenues: null,
    stockage: fauxStockage(),
    modele: new Modele(),
    procs: [],
    proc: null,
    jetons: new Map(),
    derniersJetons: {},
    fichierSession: null,
    reseau: true,
    // The publish the server holds for this machine: { retenue, portail, proc, entree }.
    tenue: null,
    // Ranks of the sign-outs and of the other account's sign-ins over this machine's files.
    oublis: [0],
    compteurs: { i: 0, p: 0, v: 0 },
    cles,
    pair: null,
  };
  for (const compte of ['alice', 'bob']) {
    const entrees = compte === 'alice' ? seme() : [{ id: 'z', type: 'login', name: 'Z', fields: {}, created: T0, updated: T0 }];
    await semerCompte(serveur, compte, null, { salt: SELS[compte], cles: cles[compte], entrees, parametres: { categories: [] } });
    for (const e of entrees) m.modele.version(compte, e.id, e.name, e.updated, 'graine');
  }
  m.vueTenues = {
    actives: (p) => m.tenues.actives(p)
      - (m.tenue && m.tenue.proc.p === p && m.tenue.envoi && m.tenue.envoi.fin !== null ? 1 : 0),
  };
  nouvelleProcedure(m);
  return m;
}

function nouvelleProcedure(m) {
  const ui = { notifierSi() {} };
  const proc = processus(m.stockage, { rang: m.rang, globaux: { UI: ui } });
  proc.numero = m.procs.length;
  proc.indicateur = '';
  // The header's text as the interface kit derives it, at each redraw the engine asks for.
  ui.majEtatSync = () => { proc.indicateur = texteIndicateur(proc.p); };
  proc.suivi.horsReseau = !m.reseau;
  m.procs.push(proc);
  m.proc = proc;
}

function texteIndicateur(p) {
  const e = p.Etat;
  if (!e.session || e.verrouille) return '';
  if (ETATS_SYNC.has(e.synchronisation)) return e.synchronisation;
  return p.Sync.nonConfirme() ? 'encours' : 'à jour';
}

const pageDe = (m) => m.proc.p;
const ouverteA = (m) => {
  const p = pageDe(m);
  return p.Etat.session && !p.Etat.verrouille ? p.Etat.session.username : null;
};

async function lieux(m, compte) {
  const p = pageDe(m);
  const serveur = new Map([...(await contenuServeur(m.serveur, compte, m.cles[compte]))]
    .filter(([, o]) => o).map(([id, o]) => [id, String(o.name)]));
  const record = m.stockage.record();
  let fichier = null;
  if (record && record.utilisateur === compte) {
    fichier = new Map();
    for (const l of record.entrees || []) {
      try {
        const o = await m.cles[compte].dechiffrer(l.encrypted_data);
        fichier.set(String(o.id), String(o.name));
      } catch {
        // A row this account cannot open holds none of its versions.
      }
    }
  }
  const page = ouverteA(m) === compte ? enMap(p.Etat.entrees) : null;
  const autre = compte === 'alice' ? enMap(m.pair.entrees) : null;
  let fil = null;
  let garde = null;
  if (m.tenue && compte === 'alice') {
    const corps = m.tenue.entree.corps;
    garde = new Set(corps && Array.isArray(corps.keep_entries) ? corps.keep_entries.map(String) : []);
    fil = new Map();
    for (const l of (m.tenue.entree.corps && m.tenue.entree.corps.entries) || []) {
      try {
        const o = await m.cles.alice.dechiffrer(l.data);
        fil.set(String(o.id), String(o.name));
      } catch {
        // Not one of this account's versions.
      }
    }
  }
  return { page, fichier, serveur, autre, fil, garde };
}

// ——— What the page's exchanges showed: the items this machine agreed with the server ———

const idsDeLignes = (liste) => (Array.isArray(liste) ? liste.filter((l) => l && typeof l === 'object').map((l) => String(l.client_id)) : []);
function lignesChargees(e) {
  try {
    return idsDeLignes(JSON.parse(e.texte).entries);
  } catch {
    return [];
  }
}
const compteDuJeton = (m, jeton) => (m.jetons.has(jeton) ? m.jetons.get(jeton).compte : null);
const publicationsIci = (m) => m.procs.flatMap((proc) => proc.suivi.journal
  .filter((e) => e.action === 'sync_vault' && compteDuJeton(m, e.jeton) === 'alice').map((e) => ({ e, proc })));
// The server's entry of a publish the page sent: the requests of one token reach the server in
// the order the page sent them (bodies alone may repeat: unchanged objects keep their envelope).
function entreeServeur(m, e) {
  if (e.serveur === undefined) {
    const memes = (liste) => liste.filter((x) => x.action === e.action && x.jeton === e.jeton);
    const page = memes(m.procs.flatMap((q) => q.suivi.journal)).filter((x) => !x.horsReseau).sort((a, b) => a.envoi - b.envoi);
    const rang = page.indexOf(e);
    const serveur = memes(m.serveur.journal);
    if (rang < 0 || rang >= serveur.length) return null;
    e.serveur = serveur[rang];
  }
  return e.serveur;
}

// A publish the server applied (a forced answer stood in for no processing), and whether it
// sent `id` or kept it.
const appliquee = (s) => Boolean(s) && s.traitee !== undefined && !s.forcee && s.statut === 200;
const envoie = (s, id) => Boolean(s.corps) && Array.isArray(s.corps.entries) && s.corps.entries.some((l) => l && String(l.id) === id);
const garde = (s, id) => !s.corps || !Array.isArray(s.corps.keep_entries) || s.corps.keep_entries.map(String).includes(id);

// A load answered while a publish of this machine was in doubt (sent, its outcome not known to
// the page by the time the load left; from a page since ended, not applied by then) may come
// from before or after that publish: what it shows is not agreed.
function enDoute(m, proc, chargement) {
  return publicationsIci(m).some(({ e, proc: q }) => {
    if (e.envoi > chargement.envoi) return false;
    if (q === proc) return e.fin === null || e.fin > chargement.envoi;
    if (e.fin !== null && e.fin < chargement.envoi) return false;
    const s = entreeServeur(m, e);
    return !s || s.traitee === undefined || s.traitee > chargement.envoi;
  });
}

function majConvenus(m) {
  for (const proc of m.procs) {
    for (const e of proc.suivi.journal) {
      if (e.vu || e.fin === null || e.statut !== 200 || compteDuJeton(m, e.jeton) !== 'alice') continue;
      e.vu = true;
      let ids = [];
      if (e.action === 'load_vault' && !enDoute(m, proc, e)) ids = lignesChargees(e);
      if (e.action === 'sync_vault' && e.corps && Array.isArray(e.corps.keep_entries)) ids = e.corps.keep_entries.map(String);
      for (const id of ids) m.modele.item('alice', id).convenu = true;
    }
  }
}

// The loss of `id` that the protocol allows: a publish of this machine, applied after `id`
// reached the server, whose keep list lacks it, and that no load of its own page showed it to
// since the last sign-out or other account's sign-in; or that a page started after it agreed
// with the server before it landed. With `protege` false: any such purge, whatever this machine
// saw (the other device takes the purge for a deletion, and drops its own edits with it).
function perteAdmise(m, id, protege = true) {
  const arrivees = m.serveur.journal.filter((s) => s.action === 'sync_vault' && appliquee(s) && envoie(s, id));
  if (arrivees.length === 0) return false;
  const dernierOubli = Math.max(...m.oublis);
  const montre = (l) => l.action === 'load_vault' && l.statut === 200 && compteDuJeton(m, l.jeton) === 'alice'
    && lignesChargees(l).includes(id);
  return publicationsIci(m).some(({ e, proc }) => {
    const s = entreeServeur(m, e);
    if (!appliquee(s) || garde(s, id) || !arrivees.some((a) => a !== s && a.traitee < s.traitee)) return false;
    const vuIci = proc.suivi.journal.some((l) => montre(l) && l.fin > dernierOubli);
    const vuApres = m.procs.some((q) => q.numero > proc.numero && q.suivi.journal.some((l) => montre(l) && l.fin < s.traitee));
    return !protege || !vuIci || vuApres || tardive(proc, e, s);
  });
}

// A publish of a page that had ended by the time the server applied it, carrying `id`: the
// pages after it knew nothing of it, and what it brings back is theirs to take as new.
// So is a publish that its page gave up (its request dropped long past the delay) before the
// server applied it.
const tardive = (q, e, s) => appliquee(s) && ((q.fin !== undefined && s.traitee > q.fin) || (e.statut === 0 && s.traitee > e.fin));
function rappelee(m, id) {
  return publicationsIci(m).some(({ e, proc }) => {
    const s = entreeServeur(m, e);
    return tardive(proc, e, s) && envoie(s, id);
  });
}

// A publish of this machine, sent before the other device's deletion of `id` reached the server
// and applied after it, carrying `id`: the server takes what it sends whenever it lands, as it
// purges by its older keep list.
function renvoyee(m, id) {
  const suppressions = m.serveur.journal.filter((d) => d.action === 'sync_vault' && !m.jetons.has(d.jeton)
    && appliquee(d) && !garde(d, id));
  return publicationsIci(m).some(({ e }) => {
    const s = entreeServeur(m, e);
    return appliquee(s) && envoie(s, id) && suppressions.some((d) => e.envoi < d.traitee && d.traitee < s.traitee);
  });
}

// ——— The users' actions ———

function nomVersion(m, prefixe) {
  m.compteurs.v += 1;
  return `${prefixe}${m.compteurs.v}`;
}

// A change made with the entry editor: shown at once, then saved; a save refused with 401 is
// taken back and the vault locks, as the editor does.
async function changerIci(m, op, id, mode) {
  const p = pageDe(m);
  const compte = ouverteA(m);
  if (!compte) return 'sautée';
  const avant = p.Etat.entrees.find((o) => String(o.id) === id);
  if (op !== '+' && !avant) return 'sautée';
  if (op === '+' && p.Etat.entrees.some((o) => String(o.id) === id)) return 'sautée';
  if (op === '^' && !(avant && avant.trashed)) return 'sautée';
  const t = m.modele.maintenant();
  const nom = nomVersion(m, op === '#' ? 'corbeille-' : op === '^' ? 'sortie-' : 'v');
  let objet = null;
  let nouvelle;
  let defaire;
  if (op === '+') {
    objet = item(p, { id, name: nom }, t);
    nouvelle = [...p.Etat.entrees, objet];
    defaire = (liste) => liste.filter((o) => o !== objet);
  } else if (op === '-') {
    nouvelle = p.Etat.entrees.filter((o) => o !== avant);
    defaire = (liste) => (liste.some((o) => String(o.id) === id) ? liste : [...liste, avant]);
  } else {
    const trashed = op === '#' ? true : op === '^' ? false : avant.trashed;
    objet = p.VaultModel.normalize({ ...JSON.parse(JSON.stringify(avant)), name: nom, trashed, updated: t });
    nouvelle = p.Etat.entrees.map((o) => (o === avant ? objet : o));
    defaire = (liste) => liste.map((o) => (o === objet ? avant : o));
  }
  if (op === '-') m.modele.supprimer(compte, id, ICI);
  else m.modele.version(compte, id, nom, t, ICI);
  p.Etat.entrees = nouvelle;
  const session = p.Etat.session;
  let err = null;
  await sous(m, mode, () => p.Sync.enregistrer().catch((e) => { err = e || new Error('refus'); }));
  if (err) {
    if (p.Etat.session !== session || p.Etat.verrouille) return 'refusée, verrouillée';
    p.Etat.entrees = defaire(p.Etat.entrees);
    p.Sync.rafraichirCache();
    m.modele.reprendre(compte, id, nom, op === '-');
    if (err && err.status === 401) p.verrouiller(SESSION_EXPIREE);
    return 'reprise';
  }
  return 'faite';
}

// The operation `action` under the fault `mode`, waited for to its end (a publish held past the
// delay: to the delay).
async function sous(m, mode, action) {
  const { p, suivi, horloge } = m.proc;
  const serveur = m.serveur;
  let retenue = null;
  let portail = null;
  let lente = null;
  if (mode === 'charge500' || mode === 'charge503' || mode === 'charge401') serveur.forcer('load_vault', REFUS[mode.slice(6)]);
  if (mode === 'pub500' || mode === 'pub503' || mode === 'pub401') serveur.forcer('sync_vault', REFUS[mode.slice(3)]);
  if (mode === 'coupeAvant') serveur.couper('sync_vault', 1);
  if (mode === 'coupeApres') {
    portail = suivi.armer();
    portail.couper();
  }
  const tenir = mode === 'tenue' && m.tenue === null;
  if (tenir) {
    retenue = m.tenues.retenir('sync_vault', p);
    portail = suivi.armer();
  }
  if (mode === 'lent') lente = m.tenues.retenir('load_vault', p);
  const promesse = action();
  const finie = reglee(promesse);
  try {
    if (lente) {
      const partie = reglee(lente.arrivee);
      await jusqua(() => finie() || partie(), 'le chargement lent parti');
      await auRepos(p, suivi, m.vueTenues);
      // While its load waits, the save is not confirmed: the header must not say otherwise.
      m.fautesEnCours.push(...verifierIndicateur(m, 'pendant le chargement lent'));
      lente.relacher();
    }
    if (tenir) {
      const partie = reglee(retenue.arrivee);
      await jusqua(() => finie() || partie(), 'la publication retenue partie');
      if (!finie()) {
        const entree = await retenue.arrivee;
        const envoi = suivi.journal.filter((e) => e.action === 'sync_vault').pop();
        m.tenue = { retenue, portail, proc: m.proc, entree, envoi };
        horloge.avancer(60000);
      }
    }
    await attendreQue(promesse, `l'opération sous ${mode}`);
    return await promesse;
  } finally {
    await auRepos(p, suivi, m.vueTenues);
    serveur.forcer('load_vault', null);
    serveur.forcer('sync_vault', null);
    serveur.couper('sync_vault', 0);
    suivi.desarmer();
    if (lente) lente.annuler();
    if (tenir && m.tenue === null) retenue.annuler();
  }
}

function changerAilleurs(m, op, id) {
  const pair = m.pair;
  const avant = pair.entrees.find((o) => String(o.id) === id);
  if (op !== '+' && !avant) return 'sautée';
  if (op === '+' && avant) return 'sautée';
  if (op === '^' && !avant.trashed) return 'sautée';
  pair.horloge = m.modele.temps;
  const nom = nomVersion(m, op === '#' ? 'corbeille-' : op === '^' ? 'sortie-' : 'w');
  if (op === '+') pair.ajouter({ id, name: nom });
  else if (op === '-') pair.supprimer(id);
  else pair.modifier(id, { name: nom, ...(op === '#' ? { trashed: true } : op === '^' ? { trashed: false } : {}) });
  if (op === '-') {
    m.modele.supprimer('alice', id, AUTRE);
  } else {
    const o = pair.entrees.find((x) => String(x.id) === id);
    m.modele.version('alice', id, nom, o.updated, AUTRE);
  }
  return 'faite';
}

// The unlock as the sign-in module does it: online when the login answers, then shown open, the
// timer started, and what it carried over sent at once; offline from the session file and the
// sealed cache otherwise.
async function deverrouiller(m, compte, choix = 'continuer') {
  const proc = m.proc;
  const p = proc.p;
  if (ouverteA(m) !== null) return 'sautée';
  const avertie = await avertissement(m, compte, choix);
  if (avertie === 'annulée') return 'annulée (avertie)';
  let session;
  let chargement;
  if (m.reseau) {
    const ouverture = commencerOuverture(p, m.serveur, m.cles[compte], compte, SELS[compte]);
    session = ouverture.session;
    m.jetons.set(session.token, { compte, proc });
    m.derniersJetons[compte] = session.token;
    chargement = ouverture.chargement.then((ok) => {
      if (ok) ouverture.montrer();
      return ok;
    });
  } else {
    if (m.fichierSession !== compte) return 'sans fichier';
    const { userId, email } = m.serveur.compte(compte);
    session = { userId, username: compte, email, salt: SELS[compte], token: m.derniersJetons[compte], cleMaitre: m.cles[compte].cle };
    p.Etat.session = session;
    p.Etat.enLigne = false;
    chargement = p.Sync.charger().then((r) => {
      if (p.Etat.session !== session) return false;
      if (!r || r.provenance !== 'cache' || r.ouvert !== true) throw new Error('preuve');
      p.Etat.verrouille = false;
      return true;
    }).catch(() => {
      if (p.Etat.session === session) abandonner(p);
      return false;
    });
  }
  const ok = await attendreQue(chargement, 'le déverrouillage');
  // Gone on past the warning: what the other account's file held unconfirmed is given up, once
  // this unlock has written its own (a failed one leaves the file as it was).
  if (avertie !== null && ok) {
    m.modele.abandonner(avertie, await lieux(m, avertie));
    m.oublis.push(m.rang());
  }
  if (!ok) return 'échec';
  if (m.reseau) m.fichierSession = compte;
  p.Sync.demarrerMinuterie();
  proc.p.contexte.UI.majEtatSync();
  if (m.reseau && p.Sync.nonConfirme()) p.Sync.reprendre();
  return m.reseau ? 'en ligne' : 'hors ligne';
}

async function sortir(m, choix) {
  const p = pageDe(m);
  if (ouverteA(m) !== 'alice') return 'sautée';
  const avertie = p.Sync.nonConfirme();
  if (choix === 'annuler') return avertie ? 'annulée (avertie)' : 'annulée';
  if (avertie) m.modele.abandonner('alice', await lieux(m, 'alice'));
  await attendreQue(p.deconnecter(), 'la déconnexion');
  m.fichierSession = null;
  m.oublis.push(m.rang());
  for (const it of m.modele.compte('alice').items.values()) it.convenu = false;
  return avertie ? 'déconnectée (avertie)' : 'déconnectée';
}

// Before a sign-in, the page warns when the sealed file holds another account's changes that
// the server has not confirmed (where the page can tell: without it, nothing is said). Gives
// the account whose work was given up, 'annulée', or null when nothing was said.
async function avertissement(m, compte, choix) {
  const p = pageDe(m);
  if (typeof p.Sync.nonConfirmeAutreCompte !== 'function') return null;
  const avant = JSON.stringify(m.stockage.record());
  const nom = await p.Sync.nonConfirmeAutreCompte(compte);
  if (nom === null) return null;
  if (choix === 'annuler') {
    if (JSON.stringify(m.stockage.record()) !== avant) {
      m.fautesEnCours.push({ classe: 'autre compte', texte: "l'avertissement a changé le fichier scellé" });
    }
    return 'annulée';
  }
  if (!m.modele.comptes.has(nom)) throw new Error(`avertissement pour un compte inconnu : ${nom}`);
  return nom;
}

// Another account signs in on this machine, saves a change, and locks.
async function autreCompte(m, choix) {
  const p = pageDe(m);
  if (ouverteA(m) !== null) p.verrouiller();
  const r = await deverrouiller(m, 'bob', choix);
  if (r !== 'en ligne' && r !== 'hors ligne') return `bob : ${r}`;
  const id = p.Etat.entrees.length > 0 ? String(p.Etat.entrees[0].id) : 'z';
  const e = await changerIci(m, p.Etat.entrees.some((o) => String(o.id) === id) ? '~' : '+', id, 'ok');
  if (ouverteA(m) !== null) p.verrouiller();
  return `bob ${r}, ${e}`;
}

async function quitterEtRepartir(m) {
  const { p, suivi } = m.proc;
  const compte = ouverteA(m);
  const fini = await quitter(p, suivi, m.vueTenues);
  m.proc.fin = m.rang();
  if (compte) {
    const memoire = enMap(p.Etat.entrees);
    const { fichier } = await lieux(m, compte);
    if (texteMap(memoire) !== texteMap(fichier)) {
      m.fautesEnCours.push({
        classe: 'quitter : fichier ≠ mémoire',
        texte: `${fini ? '' : '(attente bornée) '}mémoire ${texteMap(memoire)} · fichier ${texteMap(fichier)}`,
      });
    }
  }
  nouvelleProcedure(m);
  return fini ? 'terminée' : 'bornée';
}

// The held publish: the server applies it and the page hears (ok), the server applies it and
// the answer is cut (coupe), or the server refuses it (500).
async function relacher(m, issue) {
  const t = m.tenue;
  if (!t) return 'sautée';
  m.tenue = null;
  if (issue === '500') m.serveur.forcer('sync_vault', REFUS[500]);
  if (issue === 'coupe') t.portail.couper();
  else t.portail.ouvrir();
  t.retenue.relacher();
  await jusqua(() => t.entree.statut !== null && t.entree.statut !== undefined, 'la publication retenue traitée');
  await auRepos(m.proc.p, m.proc.suivi, m.vueTenues);
  m.serveur.forcer('sync_vault', null);
  return t.proc === m.proc ? 'entendue' : 'pour une page finie';
}

async function jouer(m, etape) {
  const p = pageDe(m);
  const [tete, arg] = etape.split(' ');
  const change = /^(ici|autre)([+~\-#^])$/.exec(tete);
  if (change) {
    if (change[1] === 'autre') return changerAilleurs(m, change[2], arg);
    const [id, mode] = arg.split('/');
    return changerIci(m, change[2], id, mode);
  }
  switch (tete) {
    case 'synchro': {
      if (ouverteA(m) === null) return 'sautée';
      // The settings view's button: a refusal of the session locks.
      await sous(m, arg, () => p.Sync.reprendre());
      return 'faite';
    }
    case 'minuterie': {
      if (ouverteA(m) === null) return 'sautée';
      const minutes = Math.max(1, Number(p.Etat.reglages.syncMinutes) || 1);
      m.proc.horloge.avancer(minutes * 60000);
      return 'faite';
    }
    case 'autre-sync':
      await m.pair.synchroniser();
      return 'faite';
    case 'verrou':
      if (ouverteA(m) === null) return 'sautée';
      p.verrouiller();
      return 'faite';
    case 'ouverture':
      return deverrouiller(m, 'alice', arg || 'continuer');
    case 'sortie':
      return sortir(m, arg);
    case 'bob':
      return autreCompte(m, arg);
    case 'quitter':
      return quitterEtRepartir(m);
    case 'reseau-bas':
      m.reseau = false;
      m.proc.suivi.horsReseau = true;
      // The shell redraws the header on the web view's offline and online events.
      m.proc.p.contexte.UI.majEtatSync();
      return 'faite';
    case 'reseau-haut':
      if (m.reseau) return 'sautée';
      m.reseau = true;
      m.proc.suivi.horsReseau = false;
      m.proc.p.contexte.UI.majEtatSync();
      // The web view says it is online again: the shell synchronises.
      if (ouverteA(m) !== null) p.Sync.reprendre();
      return 'faite';
    case 'relache':
      return relacher(m, arg);
    default:
      throw new Error(`étape inconnue : ${etape}`);
  }
}

// ——— The checks after every step ———

function verifierIndicateur(m, quand) {
  const { p, indicateur } = m.proc;
  if (ouverteA(m) === null || !p.Sync.nonConfirme() || indicateur !== 'à jour') return [];
  return [{ classe: 'indicateur', texte: `« À jour » alors que nonConfirme() ${quand}` }];
}

async function verifier(m, etape, issue) {
  const fautes = m.fautesEnCours.splice(0);
  // Whether this machine had agreed an item with the server when the other device's deletion
  // of it reached the server: a later agreement (its own publish bringing it back) does not count.
  const serveurAlice = (await lieux(m, 'alice')).serveur;
  for (const [id, it] of m.modele.compte('alice').items) {
    if (it.supprime.has(AUTRE) && it.convenuALaSuppression === undefined && !serveurAlice.has(id)) it.convenuALaSuppression = it.convenu;
  }
  majConvenus(m);
  const p = pageDe(m);
  const ouverte = ouverteA(m);
  for (const compte of ['alice', 'bob']) {
    const l = await lieux(m, compte);
    fautes.push(...m.modele.verifier(compte, l, {
      admis: (id, g) => compte === 'alice' && (perteAdmise(m, id) || rappelee(m, id)
        || (g.par === AUTRE && perteAdmise(m, id, false) && ['page', 'fichier', 'serveur'].some((x) => l[x] && l[x].has(id)))),
      revenueAdmise: (id, ici) => compte === 'alice'
        && ((!ici && !m.modele.item('alice', id).convenuALaSuppression) || renvoyee(m, id) || rappelee(m, id)),
    }));
    if (ouverte !== compte) continue;
    // What an older keep list of this machine purged, or a publish sent before a deletion and
    // applied after it (or one of a page since ended) brought back, the page cannot know of.
    const manques = m.modele.manquesServeur(compte, l.serveur,
      (id) => compte === 'alice' && (perteAdmise(m, id) || rappelee(m, id) || renvoyee(m, id)));
    if (manques.length > 0 && !p.Sync.nonConfirme()) {
      fautes.push({ classe: 'nonConfirme() faux', texte: `${compte} : le serveur n'a pas ${manques.join(', ')}` });
    }
    if (etape.startsWith('ouverture') && issue === 'en ligne' && m.tenue === null && manques.length > 0) {
      fautes.push({ classe: 'ouverture sans publication', texte: `${compte} : après l'ouverture, le serveur n'a pas ${manques.join(', ')}` });
    }
    // At rest, nothing held and nothing on the wire: the file opens as memory.
    if (m.tenue === null && l.page !== null && texteMap(l.page) !== texteMap(l.fichier)) {
      fautes.push({ classe: 'au repos : fichier ≠ mémoire', texte: `${compte} : mémoire ${texteMap(l.page)} · fichier ${texteMap(l.fichier)}` });
    }
  }
  fautes.push(...verifierIndicateur(m, 'au repos'));
  return fautes;
}

// ——— Drawing the steps ———

function tirer(m, hasard) {
  const p = pageDe(m);
  const ouverte = ouverteA(m);
  const choix = [];
  const ajouter = (poids, f) => choix.push([poids, f]);
  const unDe = (liste) => liste[Math.floor(hasard() * liste.length)];
  const mode = () => (hasard() < 0.5 ? 'ok' : unDe(MODES));
  if (ouverte === 'alice') {
    const ids = p.Etat.entrees.map((o) => String(o.id)).sort();
    const corbeille = p.Etat.entrees.filter((o) => o.trashed).map((o) => String(o.id)).sort();
    ajouter(8, () => { m.compteurs.i += 1; return `ici+ i${m.compteurs.i}/${mode()}`; });
    if (ids.length) {
      ajouter(7, () => `ici~ ${unDe(ids)}/${mode()}`);
      ajouter(7, () => `ici- ${unDe(ids)}/${mode()}`);
      ajouter(2, () => `ici# ${unDe(ids)}/${mode()}`);
    }
    if (corbeille.length) ajouter(2, () => `ici^ ${unDe(corbeille)}/${mode()}`);
    ajouter(5, () => `synchro ${mode()}`);
    ajouter(3, () => 'minuterie');
    ajouter(4, () => 'verrou');
    ajouter(1, () => 'sortie annuler');
    ajouter(1, () => 'sortie deconnecter');
  } else {
    ajouter(11, () => 'ouverture');
    ajouter(1, () => 'ouverture annuler');
    ajouter(2, () => `bob ${hasard() < 0.5 ? 'annuler' : 'continuer'}`);
  }
  const autres = m.pair.entrees.map((o) => String(o.id)).sort();
  const corbeilleAutre = m.pair.entrees.filter((o) => o.trashed).map((o) => String(o.id)).sort();
  ajouter(4, () => { m.compteurs.p += 1; return `autre+ p${m.compteurs.p}`; });
  if (autres.length) {
    ajouter(4, () => `autre~ ${unDe(autres)}`);
    ajouter(3, () => `autre- ${unDe(autres)}`);
    ajouter(1, () => `autre# ${unDe(autres)}`);
  }
  if (corbeilleAutre.length) ajouter(1, () => `autre^ ${unDe(corbeilleAutre)}`);
  ajouter(8, () => 'autre-sync');
  ajouter(2, () => 'quitter');
  if (m.reseau) ajouter(2, () => 'reseau-bas');
  else ajouter(5, () => 'reseau-haut');
  if (m.tenue) ajouter(5, () => `relache ${unDe(['ok', 'ok', 'coupe', '500'])}`);
  const total = choix.reduce((s, [w]) => s + w, 0);
  let r = hasard() * total;
  for (const [w, f] of choix) {
    r -= w;
    if (r < 0) return f();
  }
  return choix[choix.length - 1][1]();
}

// ——— One walk ———

async function marcher(cles, graine, { longueur, etapes: imposees = null }) {
  const m = await monde(cles, graine);
  m.fautesEnCours = [];
  const hasard = aleatoire(graine);
  const jouees = [];
  try {
    m.pair = await new Pair(m.serveur.adresse).rejoindre(m.serveur.jetonPour('alice'), cles.alice);
    await deverrouiller(m, 'alice');
    // Publishing is differential from here on.
    await pageDe(m).Sync.synchroniser();
    const n = imposees ? imposees.length : longueur;
    for (let i = 0; i < n; i += 1) {
      const etape = imposees ? imposees[i] : tirer(m, hasard);
      jouees.push(etape);
      let issue;
      const debut = Date.now();
      try {
        issue = await jouer(m, etape);
        await auRepos(pageDe(m), m.proc.suivi, m.vueTenues);
      } catch (e) {
        return { jouees, fautes: [{ classe: 'exception', texte: `${etape} : ${e && e.stack}` }] };
      }
      const fautes = (await verifier(m, etape, issue)).filter((f) => !IGNOREES.includes(f.classe));
      if (process.env.TAVISEN_TRACE) console.log(`${i} ${etape} → ${issue} (${Date.now() - debut} ms)`);
      if (fautes.length > 0 && process.env.TAVISEN_TRACE) {
        for (const x of m.serveur.journal.filter((e) => e.action === 'sync_vault' || e.action === 'load_vault')) {
          console.log('serveur', x.action, compteDuJeton(m, x.jeton), x.traitee, x.statut, x.forcee || '', x.corps && x.corps.keep_entries && x.corps.keep_entries.join(','), x.corps && x.corps.entries && x.corps.entries.map((l) => l.id).join(','));
        }
        for (const q of m.procs) for (const x of q.suivi.journal) console.log('page', q.numero, q.fin, x.action, x.envoi, x.fin, x.statut, Boolean(entreeServeur(m, x)));
      }
      if (fautes.length > 0) return { jouees, fautes, issue };
    }
    return { jouees, fautes: [] };
  } finally {
    m.tenues.toutRelacher();
    for (const proc of m.procs) {
      proc.suivi.tuer();
      proc.p.mourir();
    }
    await m.serveur.arreter();
  }
}

// Steps left out one at a time, from the end, as long as the walk still fails the same way.
async function reduire(cles, graine, resultat) {
  let etapes = resultat.jouees;
  const classe = resultat.fautes[0].classe;
  for (let i = etapes.length - 2; i >= 0; i -= 1) {
    const essai = [...etapes.slice(0, i), ...etapes.slice(i + 1)];
    const r = await marcher(cles, graine, { etapes: essai });
    if (r.fautes.length > 0 && r.fautes[0].classe === classe) {
      etapes = r.jouees;
      resultat = r;
    }
  }
  return resultat;
}

function choisir() {
  const longueur = Number(process.env.TAVISEN_LONGUEUR || 40);
  if (process.env.TAVISEN_GRAINE !== undefined) {
    const etapes = process.env.TAVISEN_ETAPES ? process.env.TAVISEN_ETAPES.split(';').map((e) => e.trim()).filter(Boolean) : null;
    return { graines: [Number(process.env.TAVISEN_GRAINE)], longueur, etapes };
  }
  const n = Number(process.env.TAVISEN_MARCHES || 100);
  const premiere = Number(process.env.TAVISEN_PREMIERE || 1);
  return { graines: Array.from({ length: n }, (_, i) => premiere + i), longueur, etapes: null };
}

test('seeded random walks: page, sealed file, server and the other device agree with the reference model after every step', async (t) => {
  const cles = {};
  for (const compte of ['alice', 'bob']) cles[compte] = await clesDe(compte, MOTS[compte], SELS[compte]);
  const { graines, longueur, etapes } = choisir();
  const echecs = [];
  const classes = new Map();
  let pas = 0;
  for (const graine of graines) {
    let r = await marcher(cles, graine, { longueur, etapes });
    pas += r.jouees.length;
    if (r.fautes.length === 0) continue;
    if (process.env.TAVISEN_REDUIRE) r = await reduire(cles, graine, r);
    const classe = r.fautes[0].classe;
    classes.set(classe, (classes.get(classe) || 0) + 1);
    echecs.push(`graine ${graine} (${classe}) : ${r.fautes.map((f) => f.texte).join(' ; ')}\n`
      + `  TAVISEN_GRAINE=${graine} TAVISEN_ETAPES='${r.jouees.join('; ')}'`);
  }
  const bilan = `${graines.length} marches, ${pas} étapes, ${echecs.length} en échec${classes.size ? ` (${[...classes].map(([c, n]) => `${c} : ${n}`).join(', ')})` : ''}`;
  t.diagnostic(bilan);
  if (echecs.length > 0) assert.fail(`${bilan}\n${echecs.join('\n')}`);
});
