// The synchronisation engine of the vault. The same account changes elsewhere while this
// client stays open, so nothing is published blindly: a task fetches the server's vault,
// merges it three ways against the identifiers last agreed with the server, then publishes the
// reconciled result. Writes go through one queue, and a network failure never undoes a change.
const Sync = (() => {
  'use strict';

  const LOGS_MAX = 200;
  const SESSION_EXPIREE = 'Session expirée. Reconnectez-vous.';

  // The single queue: every load → publish pair and every settings push, in call order.
  let file = Promise.resolve();
  // The identifiers this device and the server agreed on at the last exchange: the merge base.
  let baseServeur = new Set();
  // Items this device has seen on the server but holds out of the base, since a publish on the
  // wire might still purge them: here and absent from the server they count as added here (it
  // may have purged them), absent here and on the server as deleted here (the user has seen and
  // deleted them). Joining the base ends the holding out. Always replaced, never changed in place.
  let horsBase = new Set();
  // The server has confirmed that it purges from the keep lists.
  let serveurDifferentiel = false;
  // What the server last sent (a load's answer) or took (a publish it accepted), under the
  // session that saw it: { session, entrees, journal }. Null while this session has not heard
  // from the server (an offline unlock): nothing it holds is known to be there.
  let tenuServeur = null;
  let minuterie = null;
  // Writes of the offline cache, one after the other in call order, so an older snapshot can
  // never land over a newer one.
  let fileCache = Promise.resolve(false);
  // Per account (its user name): the record of the publish that may still land on the server
  // (see "A publish's life" below).
  const enVol = new Map();
  // Everything under way that may still reach the sealed file or the server: the queue's tasks,
  // the cache writes, an unlock, a late answer, and whatever each of them sets going, since each
  // registers here as it starts. The quit waits for it to empty; the sign-out for its writes.
  const enCours = new Map();
  function suivre(promesse, genre = 'tache') {
    enCours.set(promesse, genre);
    const retirer = () => { enCours.delete(promesse); };
    promesse.then(retirer, retirer);
    return promesse;
  }
  async function attendreEnCours(genre) {
    for (;;) {
      const attendues = [...enCours].filter(([, g]) => genre === undefined || g === genre).map(([p]) => p);
      if (attendues.length === 0) return;
      await Promise.allSettled(attendues);
    }
  }
  // Per session: the identifiers its state held once its unlock had set its base. A publish of
  // an earlier session of the account that lands afterwards agrees with the server on those.
  const tenusAOuverture = new WeakMap();
  // Counts sign-outs: a write for a session that a sign-out has since ended never lands after
  // its wipe. A lock is no such limit: what the user saved just before it must reach the cache.
  let effacements = 0;
  // The server holds an account-settings envelope that this client cannot open: pushing ours
  // would erase it.
  let parametresIllisibles = false;
  // A sharing key record that the server has not accepted yet, and the server's own record as
  // it stood when ours was made (JSON text): a server record other than both was written by
  // another client meanwhile, and wins, since ours was never published. Both are sealed into
  // the cache until the server has ours, so that a lock or a restart does not lose the pair.
  let clesEnAttente = null;
  let clesRemplacees = null;
  // The server's sharing key record as last read (JSON text of its `keys`).
  let clesServeur = 'null';
  // Per session, so that everything leaves memory with the session: the object made from each
  // envelope already opened (a later task, or the cache read at unlock, decrypts, parses and
  // normalises only what changed on the server, and compares the rest by identity), and the
  // envelope of each object already sealed (a cache rewrite seals only what changed). Objects
  // are never changed in place, so an envelope's object and an object's envelope stay theirs.
  const clairs = new WeakMap();
  const sceaux = new WeakMap();
  // Each decrypted item's own modification time, read before normalisation fills a missing one
  // with the current time: an old item loaded here, from the server or from the cache, must not
  // look newer than an edit made meanwhile elsewhere. Edited items are new objects and carry
  // their own time.
  const tempsPropres = new WeakMap();
  const deSession = (table, session) => {
    if (!session) return null;
    if (!table.has(session)) table.set(session, table === clairs ? new Map() : new WeakMap());
    return table.get(session);
  };

  const estRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
  const present = (v) => v !== undefined && v !== null && v !== false && v !== 0 && v !== '';
  const cleDe = (id) => String(id);
  const aUnId = (o) => (typeof o.id === 'string' && o.id !== '') || (typeof o.id === 'number' && Number.isFinite(o.id));
  const tempsDe = (o) => {
    const v = present(o.updated) ? o.updated : present(o.created) ? o.created : 0;
    // Any JSON value may sit there, and Number() throws on an object whose toString is no function.
    const t = typeof v === 'object' ? 0 : Number(v);
    return Number.isNaN(t) ? 0 : t;
  };
  // The task goes on only under the session it started with, and while the vault is open.
  const actif = (session) => Etat.session === session && !Etat.verrouille;
  const enLigneNavigateur = () => !(globalThis.navigator && globalThis.navigator.onLine === false);
  const majIndicateur = () => {
    if (typeof UI !== 'undefined' && UI && typeof UI.majEtatSync === 'function') UI.majEtatSync();
  };
  const reponseReussie = (r) => estRecord(r) && !present(r.error) && r.success !== false;

  function erreurCle() {
    const e = new Error('Déchiffrement impossible');
    e.name = 'OperationError';
    return e;
  }

  function erreurSession() {
    const e = new Error(SESSION_EXPIREE);
    e.name = 'ApiError';
    e.status = 401;
    return e;
  }

  function enfiler(tache) {
    const resultat = suivre(file.then(tache));
    file = resultat.catch(() => {});
    return resultat;
  }

  // The rows in order, decrypted and parsed; items normalised. A row that does not open, does
  // not parse or holds no object with an id is skipped and handed back as it came, so that it
  // can be kept on the server. `temps` holds each item's own modification time, read before
  // normalisation fills a missing one with the current time. The decryptions run side by side:
  // one after the other, a vault of ten thousand items would take seconds.
  async function dechiffrerLot(lignes, cle, normaliser, session) {
    const liste = lignes === undefined || lignes === null ? [] : lignes;
    if (!Array.isArray(liste)) throw new Error('Réponse inattendue du serveur.');
    const memo = deSession(clairs, session);
    const scelles = deSession(sceaux, session);
    const connu = (enveloppe) => {
      const c = memo && typeof enveloppe === 'string' ? memo.get(enveloppe) : undefined;
      return c !== undefined && c.normalise === normaliser ? c : undefined;
    };
    const ouvrir = async (enveloppe) => {
      try {
        return await CryptoLayer.aesDecrypt(enveloppe, cle);
      } catch {
        return null;
      }
    };
    // Known envelopes give their object at once; only the others wait for the cryptography.
    const issues = liste.map((ligne) => {
      if (!estRecord(ligne)) return undefined;
      return connu(ligne.encrypted_data) || ouvrir(ligne.encrypted_data);
    });
    const enAttente = [];
    issues.forEach((t, i) => {
      if (t instanceof Promise) enAttente.push(t.then((texte) => { issues[i] = texte; }));
    });
    await Promise.all(enAttente);
    const objets = [];
    const illisibles = [];
    const temps = new Map();
    let ouvertes = 0;
    liste.forEach((ligne, i) => {
      const issue = issues[i];
      if (issue === undefined) return;
      if (issue !== null && typeof issue === 'object') {
        ouvertes += 1;
        const objet = issue.objet;
        if (normaliser) temps.set(cleDe(objet.id), tempsPropres.has(objet) ? tempsPropres.get(objet) : tempsDe(objet));
        objets.push(objet);
        return;
      }
      let objet = null;
      if (issue !== null) {
        ouvertes += 1;
        try {
          objet = JSON.parse(issue);
        } catch {
          objet = null;
        }
      }
      if (!estRecord(objet) || !aUnId(objet)) {
        illisibles.push(ligne);
        return;
      }
      if (normaliser) {
        const t = tempsDe(objet);
        temps.set(cleDe(objet.id), t);
        objet = VaultModel.normalize(objet);
        tempsPropres.set(objet, t);
      }
      if (scelles) scelles.set(objet, ligne.encrypted_data);
      if (memo) memo.set(ligne.encrypted_data, { objet, normalise: normaliser });
      objets.push(objet);
    });
    return { objets, illisibles, temps, ouvertes };
  }

  // Keeps only the objects of the envelopes the server holds now.
  function elaguer(session, ...listes) {
    const memo = clairs.get(session);
    if (!memo) return;
    const gardees = new Map();
    for (const liste of listes) {
      for (const ligne of Array.isArray(liste) ? liste : []) {
        if (estRecord(ligne) && memo.has(ligne.encrypted_data)) gardees.set(ligne.encrypted_data, memo.get(ligne.encrypted_data));
      }
    }
    clairs.set(session, gardees);
  }

  const texteCles = (parametres) => JSON.stringify(estRecord(parametres) && parametres.keys !== undefined ? parametres.keys : null);

  // The server's readable settings with the pending key record laid over them, as long as the
  // server holds neither ours (pushed: nothing pending any more) nor another client's newer one.
  function appliquerClesEnAttente(parametresServeur) {
    clesServeur = texteCles(parametresServeur);
    if (!clesEnAttente) return parametresServeur;
    const notre = JSON.stringify(clesEnAttente);
    if (clesServeur === notre || clesServeur !== clesRemplacees) {
      clesEnAttente = null;
      clesRemplacees = null;
      return parametresServeur;
    }
    return { ...parametresServeur, keys: clesEnAttente };
  }

  // The pending record sealed in a cache record of this user, when the key opens it.
  async function clesDuCache(record, cle) {
    if (!record || typeof record.clesEnAttente !== 'string') return null;
    try {
      const attente = JSON.parse(await CryptoLayer.aesDecrypt(record.clesEnAttente, cle));
      if (!estRecord(attente) || !estRecord(attente.cles) || typeof attente.remplacees !== 'string') return null;
      return attente;
    } catch {
      return null;
    }
  }

  function lireParametres(texte) {
    const objet = JSON.parse(texte);
    if (!estRecord(objet)) throw new Error('Paramètres illisibles.');
    return objet;
  }

  const ouvrirParametres = async (enveloppe, cle) => lireParametres(await CryptoLayer.aesDecrypt(enveloppe, cle));

  // The server's settings envelope: whether the key authenticates it, and the object when it
  // also parses (null otherwise).
  async function parametresDistants(enveloppe, cle) {
    let texte;
    try {
      texte = await CryptoLayer.aesDecrypt(enveloppe, cle);
    } catch {
      return { authentifie: false, objet: null };
    }
    try {
      return { authentifie: true, objet: lireParametres(texte) };
    } catch {
      return { authentifie: true, objet: null };
    }
  }

  // An answer holding envelopes of which none authenticates under the key: the key is not the
  // one the vault is sealed with (the master password changed elsewhere, or an offline unlock
  // typed a wrong one while the server came back).
  const aucuneNOuvre = (items, logs, lus) => {
    const lignes = items.ouvertes + items.illisibles.length + logs.ouvertes + logs.illisibles.length;
    return lignes + (lus.present ? 1 : 0) > 0 && items.ouvertes + logs.ouvertes === 0 && !lus.authentifie;
  };

  // What one identifier becomes, from where it is: on this device (`ici`), on the server, in the
  // base, held out of it. 'recent': the version modified last; 'ici', 'serveur': that side's
  // object; null: none.
  function decider({ ici, serveur, base, hors }) {
    if (ici && serveur) return 'recent';
    if (ici) return hors || !base ? 'ici' : null;
    if (serveur) return hors || base ? null : 'serveur';
    return null;
  }

  // Three-way merge against the base. `tempsDistants` gives the remote items' own times.
  function fusionnerEntrees(locales, distantes, base, tempsDistants, hors) {
    const tempsPropre = (o) => (tempsPropres.has(o) ? tempsPropres.get(o) : tempsDe(o));
    const loc = new Map();
    const dist = new Map();
    const ordre = [];
    const vus = new Set();
    const visiter = (k) => {
      if (!vus.has(k)) {
        vus.add(k);
        ordre.push(k);
      }
    };
    for (const e of locales || []) {
      const k = cleDe(e.id);
      loc.set(k, e);
      visiter(k);
    }
    for (const e of distantes || []) {
      const k = cleDe(e.id);
      dist.set(k, e);
      visiter(k);
    }
    const dansBase = new Set();
    for (const id of base || []) dansBase.add(cleDe(id));
    const tenus = new Set();
    for (const id of hors || []) tenus.add(cleDe(id));
    const resultat = [];
    for (const k of ordre) {
      const l = loc.get(k);
      const d = dist.get(k);
      const choix = decider({ ici: l !== undefined, serveur: d !== undefined, base: dansBase.has(k), hors: tenus.has(k) });
      if (choix === 'recent') {
        const td = tempsDistants && tempsDistants.has(k) ? tempsDistants.get(k) : tempsPropre(d);
        resultat.push(tempsPropre(l) >= td ? l : d);
      } else if (choix !== null) {
        resultat.push(choix === 'ici' ? l : d);
      }
    }
    return resultat;
  }

  function fusionnerJournaux(locaux, distants) {
    const parId = new Map();
    for (const r of distants || []) parId.set(cleDe(r.id), r);
    for (const r of locaux || []) parId.set(cleDe(r.id), r);
    const ts = (r) => Number(r.ts) || 0;
    return [...parId.values()].sort((a, b) => ts(a) - ts(b)).slice(-LOGS_MAX);
  }

  // What the cache file holds, as last read or written by this page ({ champs, le }), or null
  // when unknown. Only this page writes the file, one write at a time, so this stays true.
  let contenuCache = null;
  const memesLignes = (a, b) => Array.isArray(a) && Array.isArray(b) && a.length === b.length
    && a.every((l, i) => estRecord(l) && estRecord(b[i]) && l.client_id === b[i].client_id
      && l.encrypted_data === b[i].encrypted_data);
  const memesIds = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
  const memeJour = (t) => Number.isFinite(t) && new Date(t).toDateString() === new Date().toDateString();
  // Rewriting a file that already holds these rows would only move its date, and the offline
  // unlock shows no more of that date than the day.
  function dejaEnCache(champs) {
    const c = contenuCache;
    if (!c || !memeJour(c.le)) return false;
    const base = (liste) => (Array.isArray(liste) ? liste.map(cleDe) : null);
    const a = base(c.champs.baseServeur);
    const b = base(champs.baseServeur);
    return c.champs.utilisateur === champs.utilisateur && c.champs.nonConfirme === champs.nonConfirme
      && c.champs.parametres === champs.parametres
      && c.champs.clesEnAttente === champs.clesEnAttente
      && (a === null ? b === null : b !== null && memesIds(a, b))
      && memesIds(base(c.champs.horsBase) || [], base(champs.horsBase) || [])
      && memesLignes(c.champs.entrees, champs.entrees) && memesLignes(c.champs.journaux, champs.journaux);
  }
  function noterContenuCache(record) {
    contenuCache = estRecord(record) ? { champs: record, le: Number(record.le) } : null;
  }

  // Chained behind every earlier write. Only a sign-out since `effacement` was read stops it: by
  // default when the write is asked for; for the rebase that a publish's answer asks for, when
  // that publish went out.
  function ecrireEnOrdre(preparer, effacement = effacements) {
    preparer.catch(() => {});
    const ecriture = fileCache.then(async () => {
      let champs;
      try {
        champs = await preparer;
      } catch {
        return false;
      }
      if (effacement !== effacements) return false;
      if (dejaEnCache(champs)) return true;
      const le = Date.now();
      const ecrit = await Stockage.ecrireCoffre({ ...champs, le });
      noterContenuCache(ecrit ? { ...champs, le } : null);
      return ecrit;
    }).catch(() => false);
    fileCache = suivre(ecriture, 'ecriture');
    return ecriture;
  }

  // Sign-out: the writes still pending are dropped; resolves once none is under way, so that
  // the wipe that follows is the last word. Whatever else is under way writes, if ever, with the
  // sign-out count of its start, and is dropped too.
  function abandonnerEcritures() {
    effacements += 1;
    contenuCache = null;
    return attendreEnCours('ecriture');
  }

  // The one cache on this device, when it belongs to an account other than `identifiant` and
  // says it holds changes that the server has not confirmed: its owner's user name, or null.
  // That account's sign-in would replace it. The flag is read beside the owner, without the key.
  async function nonConfirmeAutreCompte(identifiant) {
    // A save made just before the lock may still be on its way to the file.
    await attendreEnCours('ecriture');
    const record = await Stockage.lireCoffre();
    if (!estRecord(record) || record.nonConfirme !== true || typeof record.utilisateur !== 'string') return null;
    return record.utilisateur === identifiant ? null : record.utilisateur;
  }

  // The settings sealed again only when their text changed, so that an unchanged cache is
  // known as such.
  const sceauxParametres = new WeakMap();
  const noterSceauParametres = (session, parametres, enveloppe) => {
    sceauxParametres.set(session, { texte: JSON.stringify(parametres), enveloppe });
  };
  async function scellerParametres(session, parametres) {
    const texte = JSON.stringify(parametres);
    const connu = sceauxParametres.get(session);
    if (connu && connu.texte === texte) return connu.enveloppe;
    const enveloppe = await CryptoLayer.aesEncrypt(texte, session.cleMaitre);
    sceauxParametres.set(session, { texte, enveloppe });
    return enveloppe;
  }

  // An object's envelope, sealed once per session: a cache write and a publish that both need it
  // while its encryption runs share that one, whichever asks first.
  const scellementsEnCours = new WeakMap();
  function sceller(session, o) {
    const enCours = deSession(scellementsEnCours, session);
    let scellement = enCours.get(o);
    if (scellement === undefined) {
      scellement = CryptoLayer.aesEncrypt(JSON.stringify(o), session.cleMaitre).then((enveloppe) => {
        deSession(sceaux, session).set(o, enveloppe);
        return enveloppe;
      });
      enCours.set(o, scellement);
      const oublier = () => { enCours.delete(o); };
      scellement.then(oublier, oublier);
    }
    return scellement;
  }

  // The cache rebuilt from memory, from a snapshot taken now: a lock that follows does not stop
  // it, since the snapshot is the state as it stood before the lock.
  function instantane(pendantChargement) {
    const session = Etat.session;
    if (!session || (!pendantChargement && Etat.verrouille)) return Promise.resolve(false);
    const cle = session.cleMaitre;
    const entrees = Etat.entrees;
    const journal = Etat.journal;
    const parametres = Etat.parametres;
    const base = [...baseServeur];
    const hors = [...horsBase];
    const aConfirmer = ecartServeur(session);
    const attente = clesEnAttente ? JSON.stringify({ cles: clesEnAttente, remplacees: clesRemplacees }) : null;
    const scelles = deSession(sceaux, session);
    // Objects sealed before keep their envelope; only the others are encrypted.
    const lignesDe = async (liste) => {
      const manquantes = [];
      const lignes = liste.map((o) => {
        const ligne = { client_id: o.id, encrypted_data: scelles.get(o) };
        if (ligne.encrypted_data === undefined) {
          manquantes.push(sceller(session, o).then((enveloppe) => { ligne.encrypted_data = enveloppe; }));
        }
        return ligne;
      });
      await Promise.all(manquantes);
      return lignes;
    };
    const preparer = (async () => {
      const [lignesEntrees, lignesJournal, enveloppe, enveloppeCles] = await Promise.all([
        lignesDe(entrees),
        lignesDe(journal),
        parametres !== null && parametres !== undefined ? scellerParametres(session, parametres) : null,
        attente ? CryptoLayer.aesEncrypt(attente, cle) : null,
      ]);
      return {
        utilisateur: session.username,
        nonConfirme: aConfirmer,
        entrees: lignesEntrees,
        journaux: lignesJournal,
        parametres: enveloppe,
        baseServeur: base,
        horsBase: hors,
        ...(enveloppeCles ? { clesEnAttente: enveloppeCles } : {}),
      };
    })();
    return ecrireEnOrdre(preparer);
  }

  const rafraichirCache = () => instantane(false);

  // What a cache record holds out of its base; a file of an older client holds nothing out.
  const horsDe = (record) => (Array.isArray(record.horsBase) ? record.horsBase.map(cleDe) : []);

  // The outcome of a publish laid on the sealed file of its account, in the file's write order:
  // the file keeps its rows and its base, and the identifiers agreed with the server join that
  // base, or the next unlock would take the published additions for unpublished ones, and bring
  // them back once deleted elsewhere. Never a file of another account; nothing after a
  // sign-out since `effacement` was read: its wipe is the last word. `pris`: the publish the
  // server took, when the file holds exactly its rows, holds nothing it lacks.
  function rebaserCache(username, ids, effacement = effacements, pris = null) {
    const preparer = fileCache.then(async () => {
      const record = await Stockage.lireCoffre(username);
      if (!estRecord(record)) throw new Error('pas de cache');
      const { le, version, ...champs } = record;
      // A file of an older client keeps no base: its rows were taken as agreed.
      const base = Array.isArray(record.baseServeur) ? record.baseServeur
        : (Array.isArray(record.entrees) ? record.entrees : []).filter(estRecord).map((l) => l.client_id);
      const joints = new Set(ids.map(cleDe));
      const hors = horsDe(record).filter((id) => !joints.has(id));
      // As the derivation reads it: an item held out and deleted here may still be on the server.
      const lignes = new Set((Array.isArray(record.entrees) ? record.entrees : []).filter(estRecord)
        .map((l) => cleDe(l.client_id)));
      const confirme = pris !== null && hors.every((id) => lignes.has(id))
        && memesEnveloppes(record.entrees, pris.entrees, pris.session)
        && memesEnveloppes(record.journaux, pris.journal, pris.session);
      return {
        ...champs,
        ...(confirme ? { nonConfirme: false } : {}),
        baseServeur: [...new Set([...base, ...ids].map(cleDe))],
        horsBase: hors,
      };
    });
    return ecrireEnOrdre(preparer, effacement);
  }

  // Whether the file's rows are these objects in the envelopes this session sealed or opened.
  function memesEnveloppes(lignes, objets, session) {
    if (!Array.isArray(lignes) || lignes.length !== objets.length) return false;
    const scelles = deSession(sceaux, session);
    const parId = new Map(objets.map((o) => [cleDe(o.id), scelles.get(o)]));
    return parId.size === lignes.length
      && lignes.every((l) => estRecord(l) && l.encrypted_data !== undefined && parId.get(cleDe(l.client_id)) === l.encrypted_data);
  }

  // The cache written from a load answer: the server's rows exactly as they came.
  function ecrireCache(session, reponse) {
    const reduire = (lignes) => (Array.isArray(lignes) ? lignes : [])
      .filter(estRecord)
      .map((l) => ({ encrypted_data: l.encrypted_data, client_id: l.client_id }));
    return ecrireEnOrdre(Promise.resolve({
      utilisateur: session.username,
      nonConfirme: false,
      entrees: reduire(reponse.entries),
      journaux: reduire(reponse.logs),
      parametres: present(reponse.settings) ? reponse.settings : null,
      baseServeur: [...baseServeur],
      horsBase: [...horsBase],
    }));
  }

  const ETRANGER = Object.freeze({ etranger: true });

  // A cache of this user that the key opens, with the base it was written with: it may hold
  // changes that never reached the server (saved offline, or just before a lock or a restart).
  // ETRANGER: a cache of this user holding envelopes of which the key opens none.
  async function lireReport(session, cle) {
    try {
      // A save made just before a lock may still be on its way to the cache.
      await fileCache;
      const record = await Stockage.lireCoffre(session.username);
      noterContenuCache(record);
      if (!record) return null;
      const items = await dechiffrerLot(record.entrees, cle, true, session);
      const logs = await dechiffrerLot(record.journaux, cle, false, session);
      let ouvert = items.ouvertes + logs.ouvertes > 0;
      if (!ouvert && present(record.parametres)) {
        try {
          await ouvrirParametres(record.parametres, cle);
          ouvert = true;
        } catch {
          ouvert = false;
        }
      }
      if (!ouvert) {
        const lignes = items.illisibles.length + logs.illisibles.length + (present(record.parametres) ? 1 : 0);
        return lignes > 0 ? ETRANGER : null;
      }
      if (!Array.isArray(record.baseServeur)) return null;
      // A row of the cache that does not open says nothing about the item: it must not count
      // as deleted on this device.
      const illisibles = new Set(items.illisibles.map((l) => cleDe(l.client_id)));
      const base = record.baseServeur.filter((id) => !illisibles.has(cleDe(id)));
      return { entrees: items.objets, journal: logs.objets, base, hors: horsDe(record), attente: await clesDuCache(record, cle) };
    } catch {
      return null;
    }
  }

  // Whether merging the carried-over cache brought anything the server does not have.
  function memeContenu(fusion, serveur) {
    if (fusion.length !== serveur.length) return false;
    const parId = new Map(serveur.map((o) => [cleDe(o.id), o]));
    return fusion.every((o) => {
      const s = parId.get(cleDe(o.id));
      return s !== undefined && (s === o || JSON.stringify(s) === JSON.stringify(o));
    });
  }

  // An object still in the envelope the server holds for its id is the server's copy: its
  // normalised text may differ only by the times normalisation filled in.
  function memeObjet(serveur, local, scelles) {
    if (serveur === local) return true;
    const sceau = scelles ? scelles.get(local) : undefined;
    if (sceau !== undefined && sceau === scelles.get(serveur)) return true;
    return JSON.stringify(serveur) === JSON.stringify(local);
  }

  function listesDifferent(locales, serveur, scelles) {
    if (locales === serveur) return false;
    const parId = new Map(serveur.map((o) => [cleDe(o.id), o]));
    if (parId.size !== new Set(locales.map((o) => cleDe(o.id))).size) return true;
    return locales.some((o) => {
      const s = parId.get(cleDe(o.id));
      return s === undefined || !memeObjet(s, o, scelles);
    });
  }

  // Whether this device holds a change that the server has not confirmed: an item or a log
  // record added, edited or deleted here since what the server last sent or took, or anything at
  // all while this session has not heard from it. Derived each time from the state, so that no
  // path can forget to mark or clear it; remembered only while neither side has moved.
  let dernierConstat = null;
  // An item held out of the base and deleted here: the server may hold it (a publish in doubt
  // may have added it, or may not have purged it) although what it last sent lacks it.
  function supprimeHorsBase() {
    if (horsBase.size === 0) return false;
    const ici = new Set(Etat.entrees.map((o) => cleDe(o.id)));
    return [...horsBase].some((id) => !ici.has(id));
  }
  function nonConfirme() {
    const session = Etat.session;
    if (!session || Etat.verrouille) return false;
    return ecartServeur(session);
  }

  // The same, for the state of this session as it stands, shown open or still opening: what a
  // cache write seals beside the rows.
  function ecartServeur(session) {
    const tenu = tenuServeur;
    if (!tenu || tenu.session !== session) return true;
    const c = dernierConstat;
    if (c && c.tenu === tenu && c.entrees === Etat.entrees && c.journal === Etat.journal && c.hors === horsBase) {
      return c.resultat;
    }
    const scelles = deSession(sceaux, session);
    const resultat = listesDifferent(Etat.entrees, tenu.entrees, scelles) || listesDifferent(Etat.journal, tenu.journal, scelles)
      || supprimeHorsBase();
    dernierConstat = { tenu, entrees: Etat.entrees, journal: Etat.journal, hors: horsBase, resultat };
    return resultat;
  }

  const noterServeur = (session, entrees, journal) => { tenuServeur = { session, entrees, journal }; };

  const INTERROMPU = Object.freeze({ interrompu: true });

  // The unlock's load. It holds the account's publish on the wire from the moment its load goes
  // out until it sets its base, and gives it back if it ends before (`rendre`).
  function charger() {
    const session = Etat.session;
    return suivre((async () => {
      const ouverture = saisir(session);
      try {
        return await chargerDuServeur(session, ouverture);
      } finally {
        await rendre(ouverture.vol, session);
      }
    })(), 'ouverture');
  }

  async function chargerDuServeur(session, ouverture) {
    const cle = session.cleMaitre;
    // The offline unlock clears the flag before the load: no server has vouched for the
    // password, and only the envelopes can tell a wrong one.
    const sansGarant = Etat.enLigne === false;
    let reponse;
    try {
      reponse = await Api.chargerCoffre();
    } catch (e) {
      if (Etat.session !== session) return INTERROMPU;
      // Only a server that cannot be reached sends the unlock to the cache: a refusal or a
      // server error must not open a copy the server may have revoked.
      if (!e || e.status !== 0) throw e;
      return chargerDepuisCache(session, cle, ouverture);
    }
    if (Etat.session !== session) return INTERROMPU;
    if (!estRecord(reponse)) throw new Error('Réponse inattendue du serveur.');
    const items = await dechiffrerLot(reponse.entries, cle, true, session);
    const logs = await dechiffrerLot(reponse.logs, cle, false, session);
    const lus = { present: present(reponse.settings), authentifie: false, objet: null };
    if (lus.present) Object.assign(lus, await parametresDistants(reponse.settings, cle));
    const parametres = lus.objet || {};
    const illisibles = lus.present && !lus.objet;
    // Nothing of the answer opens under this key: the cache may hold changes never published,
    // which only the right key can carry over, so it is left as it is.
    const cleEtrangere = aucuneNOuvre(items, logs, lus);
    let report = await lireReport(session, cle);
    if (Etat.session !== session) return INTERROMPU;
    if (report === ETRANGER) {
      // An empty answer opens under any key: with nothing else to vouch for it, a cache of this
      // user that the key cannot open says the password is wrong, and its changes must stay.
      if (sansGarant && items.ouvertes + logs.ouvertes === 0 && !lus.authentifie) throw erreurCle();
      report = null;
    }
    elaguer(session, reponse.entries, reponse.logs);

    let entrees = items.objets;
    let journal = logs.objets;
    let reporte = false;
    if (report) {
      const e = fusionnerEntrees(report.entrees, items.objets, report.base, items.temps, report.hors);
      const j = fusionnerJournaux(report.journal, logs.objets);
      if (!memeContenu(e, items.objets) || !memeContenu(j, logs.objets)) {
        entrees = e;
        journal = j;
        reporte = true;
      }
    }
    Etat.entrees = entrees;
    Etat.journal = journal;
    noterServeur(session, items.objets, logs.objets);
    const attente = report ? report.attente : null;
    clesEnAttente = attente ? attente.cles : null;
    clesRemplacees = attente ? attente.remplacees : null;
    Etat.parametres = illisibles ? parametres : appliquerClesEnAttente(parametres);
    if (Etat.parametres === lus.objet) noterSceauParametres(session, lus.objet, reponse.settings);
    parametresIllisibles = illisibles;
    Etat.enLigne = true;
    Etat.synchronisation = 'inactive';
    Etat.derniereSync = Date.now();
    // At unlock the agreed set is the server's (but for what a publish on the wire may purge):
    // whatever was carried over from the cache counts as changed on this device, and goes out
    // as soon as the vault shows open.
    const prise = poserBaseOuverture(session, items.objets.map((o) => cleDe(o.id)), ouverture, reponse,
      report ? report.hors : []);
    // The base and the cache are written together, the outcome taken in included: the file is
    // never behind memory.
    const ecriture = cleEtrangere ? null : reporte || clesEnAttente ? instantane(true) : ecrireCache(session, reponse);
    await prise;
    await ecriture;
    return { provenance: 'serveur', mustReset: Api.drapeau(reponse.must_reset) };
  }

  async function chargerDepuisCache(session, cle, ouverture) {
    await fileCache;
    const record = await Stockage.lireCoffre(session.username);
    noterContenuCache(record);
    if (Etat.session !== session) return INTERROMPU;
    if (!record) throw new Error('Aucune donnée hors ligne pour ce compte.');
    const items = await dechiffrerLot(record.entrees, cle, true, session);
    const logs = await dechiffrerLot(record.journaux, cle, false, session);
    let ouvert = items.ouvertes + logs.ouvertes > 0;
    let parametres = {};
    if (present(record.parametres)) {
      // With the wrong master key this is where the load fails.
      parametres = await ouvrirParametres(record.parametres, cle);
      ouvert = true;
    }
    const attente = await clesDuCache(record, cle);
    if (Etat.session !== session) return INTERROMPU;
    clesEnAttente = attente ? attente.cles : null;
    clesRemplacees = attente ? attente.remplacees : null;
    if (attente) parametres = { ...parametres, keys: attente.cles };
    else clesServeur = texteCles(parametres);
    Etat.entrees = items.objets;
    Etat.journal = logs.objets;
    Etat.parametres = parametres;
    if (present(record.parametres) && !attente) noterSceauParametres(session, parametres, record.parametres);
    parametresIllisibles = false;
    Etat.enLigne = false;
    Etat.synchronisation = 'horsligne';
    // The stored base tells a change made offline from one made elsewhere; without it (a file
    // of an older client) the cache is taken as agreed. A row of the cache that does not open
    // says nothing about its item: it must not count as deleted on this device.
    const nonOuvertes = new Set(items.illisibles.map((l) => cleDe(l.client_id)));
    // The file holds that base already: the outcome's take-in brings it what is new to it.
    await poserBaseOuverture(session, Array.isArray(record.baseServeur)
      ? record.baseServeur.map(cleDe).filter((id) => !nonOuvertes.has(id))
      : items.objets.map((o) => cleDe(o.id)), ouverture, null, horsDe(record));
    return { provenance: 'cache', le: record.le, ouvert };
  }

  function reinitialiserSuivi() {
    baseServeur = new Set();
    horsBase = new Set();
    tenuServeur = null;
    dernierConstat = null;
    serveurDifferentiel = false;
    parametresIllisibles = false;
    clesEnAttente = null;
    clesRemplacees = null;
    clesServeur = 'null';
    // The next unlock reads the file anyway: what it holds need not stay in memory meanwhile.
    contenuCache = null;
  }

  // What goes out: everything until the server confirms it purges from the keep lists, then
  // only what differs from its decrypted copy. The keep lists are always complete, and carry
  // the rows this client cannot read, so that the server never purges them.
  async function pousserFusionne(session, entrees, journal, distants, vol) {
    const complet = !serveurDifferentiel;
    const scelles = deSession(sceaux, session);
    const sortants = (liste, serveur) => {
      const parId = new Map(complet ? [] : serveur.map((o) => [cleDe(o.id), o]));
      return liste.filter((o) => {
        if (complet) return true;
        const s = parId.get(cleDe(o.id));
        return s === undefined || !memeObjet(s, o, scelles);
      });
    };
    const entreesSortantes = sortants(entrees, distants.items.objets);
    const journalSortant = sortants(journal, distants.logs.objets);

    const garder = (liste, illisibles) => {
      const ids = liste.map((o) => o.id);
      const deja = new Set(ids.map(cleDe));
      for (const ligne of illisibles) {
        const k = cleDe(ligne.client_id);
        if (!deja.has(k)) {
          deja.add(k);
          ids.push(ligne.client_id);
        }
      }
      return ids;
    };
    const tousIdsEntrees = garder(entrees, distants.items.illisibles);
    const tousIdsJournaux = garder(journal, distants.logs.illisibles);

    const nombreIds = (liste) => new Set(liste.map((o) => cleDe(o.id))).size;
    if (!complet && entreesSortantes.length === 0 && journalSortant.length === 0
        && nombreIds(entrees) === nombreIds(distants.items.objets)
        && nombreIds(journal) === nombreIds(distants.logs.objets)) {
      return { success: true, skipped: true };
    }

    const memo = deSession(clairs, session);
    // What is sent comes back in the next load: its plaintext is known already. An object
    // unchanged since it was opened goes out in its own envelope, with the times it was stored
    // with: sealing its normalised form would date it to this load, and a later edit made
    // elsewhere would lose the merge against it.
    const chiffrer = (normalise) => async (o) => {
      const sceau = scelles.get(o);
      if (sceau !== undefined) return { id: o.id, data: sceau };
      const data = await sceller(session, o);
      memo.set(data, { objet: o, normalise });
      return { id: o.id, data };
    };
    // A server that replaces the vault with what it receives must get the unreadable rows back
    // as they are, or it would drop them.
    const renvoyer = (sortantes, illisibles) => {
      if (!complet) return [];
      const envoyes = new Set(sortantes.map((o) => cleDe(o.id)));
      return illisibles
        .filter((l) => !envoyes.has(cleDe(l.client_id)))
        .map((l) => ({ id: l.client_id, data: l.encrypted_data }));
    };
    const [lignesEntrees, lignesJournal] = await Promise.all([
      Promise.all(entreesSortantes.map(chiffrer(true))),
      Promise.all(journalSortant.map(chiffrer(false))),
    ]);
    if (!actif(session)) return null;
    // What it adds is held out of the base until an answer says the server took it: a cut one
    // cannot say, and if it landed, the user's deletion of it here must stand.
    const ajouts = entrees.map((o) => cleDe(o.id)).filter((k) => !baseServeur.has(k));
    if (ajouts.length > 0) horsBase = new Set([...horsBase, ...ajouts]);
    // The merged state is sealed before it goes out (a lock or a quit may come before the
    // answer): what the merge adopted is in the file that a late answer's base is laid on.
    instantane(false);
    const tenues = new Set([...(distants.lignes || [])].filter(estRecord).map((l) => l.encrypted_data));
    const surServeur = new Set([...distants.items.objets.map((o) => cleDe(o.id)),
      ...distants.items.illisibles.map((l) => cleDe(l.client_id))]);
    armer(vol, new Set([...tousIdsEntrees.map(cleDe), ...baseServeur]), {
      enveloppes: new Set([...lignesEntrees, ...lignesJournal].map((l) => l.data).filter((d) => !tenues.has(d))),
      ajouts: new Set(lignesEntrees.map((l) => cleDe(l.id)).filter((id) => !surServeur.has(id))),
    });
    try {
      const reponse = await Api.pousserCoffre({
        entrees: lignesEntrees.concat(renvoyer(entreesSortantes, distants.items.illisibles)),
        journaux: lignesJournal.concat(renvoyer(journalSortant, distants.logs.illisibles)),
        tousIdsEntrees,
        tousIdsJournaux,
      });
      conclure(vol, 'acceptee', reponse);
      return reponse;
    } catch (e) {
      // Released at its delay, it may still land: its outcome is still to come.
      if (e && e.suite) lacher(vol, e.suite);
      else conclure(vol, issueDeLErreur(e));
      throw e;
    }
  }

  // The shell defers the redraw while a dialog (the editor) is open; without it, at once.
  function redessiner() {
    if (typeof App === 'undefined' || !App) return;
    if (typeof App.rafraichirHorsDialogue === 'function') App.rafraichirHorsDialogue();
    else if (typeof App.rafraichirVue === 'function') App.rafraichirVue();
  }

  function redessinerLateral() {
    if (typeof App !== 'undefined' && App && typeof App.rafraichirBarreLaterale === 'function') App.rafraichirBarreLaterale();
  }

  const texteDossiers = (parametres) => JSON.stringify(estRecord(parametres) && Array.isArray(parametres.categories)
    ? parametres.categories : []);

  const idsTries = (liste) => liste.map((o) => cleDe(o.id)).sort();
  const lignesDe = (liste) => (Array.isArray(liste) ? liste : []);

  // ——— A publish's life ———
  // From just before `sync_vault` goes out until its outcome is durable, a publish that may
  // still land has a record in `enVol`, one per account, and that account publishes nothing else
  // meanwhile: a later publish could land first, and the older keep list would then purge what
  // it added. Other accounts publish as usual. The record outlives a lock, a sign-out and the
  // unlocks that follow, as the request does. Every move of it is made here. Its states, and who
  // moves each on:
  //
  //   envoi     on the wire, its task waiting  the sending task: an answer → acceptee, an error
  //                                            answer → refusee, none (cut) → coupee; its delay
  //                                            → lachee. A load showing it landed → acceptee
  //   lachee    released at its delay; it may  the request's real end, as for envoi; a load
  //             still land                     showing it landed → acceptee
  //   acceptee  the server took it (its answer the one take-in, prendreIssue → prise: at once
  //             or a load showed it landed)    from the task that learns it, from the queue
  //   refusee   the server answered an error:  behind the task under way for a late outcome
  //             it never purges anything       while a base of the account is in memory,
  //   coupee    no answer: whether it landed   straight into the file otherwise, and from an
  //             cannot be told                 unlock as it sets its base or ends
  //   prise     in every base of the account   nobody: it has left `enVol`
  //             and in its sealed cache
  //
  // A load of the account that goes out while the record is `envoi` or `lachee` may be answered
  // before the server applies the publish, which would then purge what that load holds and the
  // keep list does not keep: such items are held out of the base (`hors` here, `horsBase` beside
  // the base and in the file), kept as added here while the server lacks them, and as deleted
  // here once the user deletes them. A refusal lets them join every base and the file; a load
  // that shows the publish landed (it holds a row only the publish could have put there,
  // `marques`) is answered after it, and holds nothing out. After an acceptance or a cut they
  // stay out: the publish may have purged them, and this device saw them. The next load that no
  // publish can purge any more ends it: its identifiers become the base.
  //
  // An unlock of the account holds the record (`preneur`) from its load's departure until it
  // sets its base (saisir → poserBaseOuverture) or ends without one (rendre); nothing else moves
  // `preneur`. Meanwhile an outcome goes into the account's file at once, so that a quit does
  // not end before it is durable, and the record stays for that unlock, which takes it in
  // through prendreIssue as it sets its base, or gives it back as it ends.

  const enChemin = (vol) => vol.etat === 'envoi' || vol.etat === 'lachee';
  const issueConnue = (vol) => vol.etat === 'acceptee' || vol.etat === 'refusee' || vol.etat === 'coupee';
  // An error the server answered refused the publish; a failure without an answer tells nothing.
  const issueDeLErreur = (e) => (e && Number(e.status) > 0 ? 'refusee' : 'coupee');

  function nouvellePublication(session, entrees, journal) {
    return {
      utilisateur: session.username,
      session,
      ids: entrees.map((o) => cleDe(o.id)),
      // What the server holds once it takes it.
      entrees,
      journal,
      // The sign-out count of the moment: a wipe since then is the last word.
      effacement: effacements,
      // What its keep list keeps, with what the base held: all it cannot purge.
      garde: null,
      // The rows only it can put on the server: the envelopes it sends that the server did not
      // hold, and the items it adds.
      marques: null,
      // What loads of the account held out of their base while it might still purge, each with
      // the sign-out count of its load: a file wiped since does not hold it.
      hors: new Map(),
      // The server's answer, once accepted by one.
      reponse: null,
      // Released at its delay: the end of what takes its late outcome in.
      fin: null,
      etat: null,
      preneur: null,
    };
  }

  function armer(vol, garde, marques) {
    vol.garde = garde;
    vol.marques = marques;
    vol.etat = 'envoi';
    enVol.set(vol.utilisateur, vol);
  }

  // Only a publish still on its way ends: once an outcome is known, nothing later replaces it.
  function conclure(vol, etat, reponse = null) {
    if (!enChemin(vol)) return;
    vol.etat = etat;
    vol.reponse = reponse;
  }

  // Whether this load holds a row that only the publish could have put on the server: it was
  // answered after the server applied it.
  function montrePosee(vol, reponse) {
    if (!vol || !vol.marques || !estRecord(reponse)) return false;
    const { enveloppes, ajouts } = vol.marques;
    const lignes = (liste) => (Array.isArray(liste) ? liste.filter(estRecord) : []);
    return lignes(reponse.entries).some((l) => enveloppes.has(l.encrypted_data) || ajouts.has(cleDe(l.client_id)))
      || lignes(reponse.logs).some((l) => enveloppes.has(l.encrypted_data));
  }

  // A session of the account whose base is in memory: a task of it may be under way.
  const baseEnMemoire = (vol) => actif(vol.session)
    || (Etat.session !== null && Etat.session !== undefined && Etat.session.username === vol.utilisateur
      && tenusAOuverture.has(Etat.session));

  // Its outcome, when it comes, is taken in at its place in the queue while a base of the
  // account is in memory: a task under way then may hold a load the server answered before it
  // applied this publish, and must merge that load against the base it was made with. The file
  // alone takes it in at once. Then what waited goes out.
  function lacher(vol, suite) {
    vol.etat = 'lachee';
    vol.fin = suivre(suite.then((reponse) => ['acceptee', reponse], (e) => [issueDeLErreur(e), null])
      .then(async ([etat, reponse]) => {
        conclure(vol, etat, reponse);
        if (baseEnMemoire(vol)) await enfiler(() => prendreIssue(vol));
        else await prendreIssue(vol);
      })
      .catch(() => {})
      .then(() => { reprendre(); }));
  }

  function finir(vol) {
    vol.etat = 'prise';
    vol.preneur = null;
    if (enVol.get(vol.utilisateur) === vol) enVol.delete(vol.utilisateur);
  }

  // Identifiers that join the base are no longer held out of it.
  function poserBase(ids) {
    baseServeur = new Set(ids);
    horsBase = new Set([...horsBase].filter((id) => !baseServeur.has(id)));
  }

  // A publish the server took, under the session that made it: its set is what this device and
  // the server now agree on, sealed at once in the cache's write order.
  function adopter(reponse, vol) {
    Etat.synchronisation = 'inactive';
    Etat.derniereSync = Date.now();
    poserBase(vol.ids);
    noterServeur(vol.session, vol.entrees, vol.journal);
    if (estRecord(reponse) && reponse.differential === true) serveurDifferentiel = true;
    return instantane(false);
  }

  // The one place an outcome is taken in, for every holder of a base of the account: the
  // sending session while it lasts; another session of the account once its unlock has set its
  // base, shown open or not yet, where the published set enters its base for the items it holds
  // or held at its unlock (an item never held here was purged, or added elsewhere, and is
  // adopted as such); and otherwise the account's sealed file, whichever other account's session
  // is open or opening. Accepted, the published set joins them; refused, what was held out for
  // it; cut, nothing. An unlock still under way finds the outcome in the file and takes it in
  // itself as it sets its base. The record leaves once the outcome is in the cache.
  async function prendreIssue(vol) {
    if (!issueConnue(vol)) return;
    const ouverte = Etat.session;
    const acceptee = vol.etat === 'acceptee';
    const joints = acceptee ? vol.ids : vol.etat === 'refusee' ? [...vol.hors.keys()] : [];
    if (actif(vol.session)) {
      if (acceptee) {
        Etat.enLigne = true;
        const ecriture = adopter(vol.reponse, vol);
        majIndicateur();
        await ecriture;
      } else if (joints.length > 0) {
        poserBase([...baseServeur, ...joints]);
        await instantane(false);
      }
    } else if (ouverte && ouverte.username === vol.utilisateur && tenusAOuverture.has(ouverte)) {
      const detenus = new Set([...tenusAOuverture.get(ouverte), ...Etat.entrees.map((o) => cleDe(o.id))]);
      const ids = acceptee ? joints.filter((id) => detenus.has(id)) : joints;
      poserBase([...baseServeur, ...ids]);
      if (ids.length > 0) await rebaserCache(ouverte.username, ids);
    } else {
      if (acceptee) await rebaserCache(vol.utilisateur, joints, vol.effacement, vol);
      else {
        // Held out by loads since the last sign-out: the file holds what they loaded.
        const depuis = joints.filter((id) => vol.hors.get(id) === effacements);
        if (depuis.length > 0) await rebaserCache(vol.utilisateur, depuis);
      }
      if (vol.preneur !== null && vol.preneur === ouverte) return;
    }
    finir(vol);
  }

  // An unlock takes its account's record as its load goes out: that load may be answered before
  // or after the server applies the publish, and the publish's outcome may come before, during
  // or after the unlock. `aRisque`: the publish might still purge what the load holds.
  function saisir(session) {
    const vol = enVol.get(session.username) || null;
    if (vol) vol.preneur = session;
    return { vol, aRisque: vol !== null && enChemin(vol) };
  }

  // The base an unlock sets (`ids`: the server's identifiers, or the cache's stored base), with
  // the record it holds: what a publish that might still purge does not keep is held out of it
  // (`reponse`: the load answer, absent for the cache, whose base is this device's own), as is
  // what the cache held out (`horsCache`) and this base does not hold. What
  // the state holds is noted with the session, for an outcome still to come. The record is
  // then no longer held: an outcome known by now is taken in, through the one take-in; the
  // promise is that take-in's.
  function poserBaseOuverture(session, ids, ouverture, reponse = null, horsCache = []) {
    const { vol } = ouverture;
    const tenus = new Set(Etat.entrees.map((o) => cleDe(o.id)));
    tenusAOuverture.set(session, tenus);
    let base = ids;
    let hors = horsCache;
    if (vol !== null && reponse !== null) {
      if (montrePosee(vol, reponse)) conclure(vol, 'acceptee');
      else if (ouverture.aRisque) {
        base = ids.filter((id) => vol.garde.has(id));
        const risques = ids.filter((id) => !vol.garde.has(id));
        for (const id of risques) vol.hors.set(id, effacements);
        hors = [...horsCache, ...risques];
      }
    }
    baseServeur = new Set(base);
    horsBase = new Set(hors.filter((id) => !baseServeur.has(id)));
    if (vol === null || vol.preneur !== session) return Promise.resolve();
    vol.preneur = null;
    return prendreIssue(vol);
  }

  // The unlock ends without having set its base (it failed, or was interrupted): the record
  // goes back, and an outcome known by now is taken in at once; one still to come, when it comes.
  async function rendre(vol, session) {
    if (!vol || vol.preneur !== session) return;
    vol.preneur = null;
    await prendreIssue(vol);
  }

  async function tacheSynchronisation() {
    const session = Etat.session;
    if (!session || Etat.verrouille) return {};
    const cle = session.cleMaitre;
    // An outcome that came while a task was under way waits behind it to be taken in: this
    // task's load goes out after it, so the take-in comes first.
    const connu = enVol.get(session.username);
    if (connu && issueConnue(connu)) {
      await prendreIssue(connu);
      if (!actif(session)) return {};
    }
    // A publish that may still land and purge what this load holds.
    const tenu = enVol.get(session.username) || null;

    let reponse;
    let items;
    let logs;
    try {
      reponse = await Api.chargerCoffre();
      if (!actif(session)) return {};
      if (!estRecord(reponse)) throw new Error('Réponse inattendue du serveur.');
      Etat.enLigne = true;
      Etat.synchronisation = 'encours';
      majIndicateur();
      items = await dechiffrerLot(reponse.entries, cle, true, session);
      logs = await dechiffrerLot(reponse.logs, cle, false, session);
      elaguer(session, reponse.entries, reponse.logs);
      if (actif(session)) noterServeur(session, items.objets, logs.objets);
    } catch (e) {
      if (!actif(session)) return {};
      if (e && e.status === 401) throw e;
      Etat.enLigne = false;
      Etat.synchronisation = 'horsligne';
      await rafraichirCache();
      majIndicateur();
      return { differe: true };
    }

    const dossiersAvant = texteDossiers(Etat.parametres);
    const lus = { present: present(reponse.settings), authentifie: false, objet: null };
    if (lus.present) Object.assign(lus, await parametresDistants(reponse.settings, cle));
    let parametresServeur = lus.objet;
    const parametresOuverts = parametresServeur !== null;
    const avecParametres = lus.present;
    if (!actif(session)) return {};
    // Answered after that publish landed: the outcome is known, and taken in before the merge.
    const posee = tenu !== null && montrePosee(tenu, reponse);
    if (posee) {
      conclure(tenu, 'acceptee');
      await prendreIssue(tenu);
      if (!actif(session)) return {};
    }

    // Merging would take the whole vault for deleted, publishing would seal it under a key the
    // other clients no longer have.
    if (aucuneNOuvre(items, logs, lus)) {
      if (typeof Auth !== 'undefined' && Auth && typeof Auth.verrouiller === 'function') {
        Auth.verrouiller(SESSION_EXPIREE);
      }
      throw erreurSession();
    }

    if (avecParametres) {
      parametresIllisibles = !parametresOuverts;
      // The server is authoritative for the settings, except for a key record not yet pushed.
      if (parametresOuverts) {
        Etat.parametres = appliquerClesEnAttente(parametresServeur);
        if (Etat.parametres === lus.objet) noterSceauParametres(session, lus.objet, reponse.settings);
      }
    } else {
      parametresIllisibles = false;
      clesServeur = 'null';
    }

    const locales = Etat.entrees;
    Etat.entrees = fusionnerEntrees(locales, items.objets, baseServeur, items.temps, horsBase);
    Etat.journal = fusionnerJournaux(Etat.journal, logs.objets);
    const charges = new Set(items.objets.map((o) => cleDe(o.id)));
    if (tenu !== null && !posee) {
      // Adopted while that publish might still purge it: held out of the base, as an unlock
      // holds it, until its outcome says whether it could have been purged.
      if (enVol.get(session.username) === tenu) {
        const risques = Etat.entrees.map((o) => cleDe(o.id))
          .filter((k) => charges.has(k) && !baseServeur.has(k) && !tenu.garde.has(k));
        for (const k of risques) tenu.hors.set(k, effacements);
        if (risques.length > 0) horsBase = new Set([...horsBase, ...risques]);
      }
    } else {
      // No publish of the account could purge what this load holds: it is what the server
      // holds, whatever becomes of the publish that follows. A publish that does not land then
      // leaves this base, and one that lands replaces it with what it published. What the base
      // held and this load no longer holds was deleted elsewhere: it stays in the base, so that
      // a change taken back after a refusal of the session does not bring it back as new.
      horsBase = new Set();
      poserBase([...baseServeur, ...charges]);
    }
    const aChange = !memesIds(idsTries(locales), idsTries(Etat.entrees));
    // The merge keeps the local object wherever this side wins: any other object, or another
    // order, is something the view does not show yet (a rename elsewhere, a newer version that
    // beat the user's own edit).
    const aRedessiner = locales.length !== Etat.entrees.length || Etat.entrees.some((o, i) => o !== locales[i]);
    // Folders renamed, added or deleted elsewhere: the sidebar lists them.
    const dossiersChanges = texteDossiers(Etat.parametres) !== dossiersAvant;
    const entreesPubliees = Etat.entrees;
    const journalPublie = Etat.journal;
    const vol = nouvellePublication(session, entreesPubliees, journalPublie);

    let reponsePublication;
    let echec = null;
    try {
      reponsePublication = enVol.has(session.username)
        ? undefined
        : await pousserFusionne(session, entreesPubliees, journalPublie,
          { items, logs, lignes: [...lignesDe(reponse.entries), ...lignesDe(reponse.logs)] }, vol);
    } catch (e) {
      echec = e;
    }
    // Answered in time: taken in here, whichever session is open by now. Released at its
    // delay, its outcome is for what its late end sets going to take in.
    const connueATemps = issueConnue(vol);
    if (connueATemps) await prendreIssue(vol);
    if (!actif(session)) {
      // Behind this task: a session of the account open meanwhile sends what it holds.
      if (connueATemps) reprendre();
      return {};
    }
    if (echec && echec.status === 401) {
      Etat.synchronisation = 'erreur';
      majIndicateur();
      throw echec;
    }

    if (reponseReussie(reponsePublication)) {
      // Skipped: nothing went out, and nothing is on the wire to take in.
      if (vol.etat === null) adopter(reponsePublication, vol);
      // From here on the vault is on the server: nothing may make the caller undo its change.
      try {
        if (clesEnAttente && !parametresIllisibles) await pousserParametresInterne(session);
      } catch {
        // The record stays pending and goes out with the next exchange.
      }
    } else {
      Etat.enLigne = false;
      Etat.synchronisation = 'horsligne';
    }
    if (!actif(session)) return {};
    try {
      await rafraichirCache();
      majIndicateur();
      if (dossiersChanges && actif(session)) redessinerLateral();
      if ((aRedessiner || dossiersChanges) && actif(session)) redessiner();
    } catch {
      // The exchange itself went through; a redraw or cache failure does not undo it.
    }
    return { aChange };
  }

  // `silencieux` (a save) does not hold the redraw back: the merge of a save may bring something
  // from elsewhere too, and the view must show it as after any other exchange.
  const synchroniser = () => enfiler(tacheSynchronisation);

  // A change made here (a save, or a view taking one back): sealed into the cache at once, so
  // that a lock or a restart before any task runs does not lose it, and the indicator redrawn
  // from what the server now lacks, without waiting for an exchange to answer.
  function noterChangement() {
    const ecriture = rafraichirCache();
    majIndicateur();
    return ecriture;
  }

  // The view has already shown the change.
  function enregistrer() {
    noterChangement();
    return synchroniser({ silencieux: true });
  }

  // Rounds of publishing and reading back before this client lets the server's state be.
  const TOURS_CONVERGENCE = 3;
  // Per session: the public key this engine last published, for the sharing view.
  const publications = new WeakMap();

  const memeCle = (a, b) => estRecord(a) && estRecord(b) && a.kty === b.kty && a.n === b.n && a.e === b.e;

  // The server's settings read afresh, as a synchronisation reads them, with a pending key
  // record laid over them; they become the settings in memory. Null when they cannot be had:
  // the server does not answer, or holds settings this client cannot open.
  async function relireParametres(session) {
    let reponse;
    try {
      reponse = await Api.chargerCoffre();
    } catch (e) {
      if (!actif(session)) return null;
      if (e && e.status === 401) throw e;
      Etat.enLigne = false;
      return null;
    }
    if (!actif(session) || !estRecord(reponse)) return null;
    if (!present(reponse.settings)) {
      // No envelope on the server: the local settings stay, but the server holds no record.
      const locaux = { ...(estRecord(Etat.parametres) ? Etat.parametres : {}) };
      delete locaux.keys;
      Etat.parametres = appliquerClesEnAttente(locaux);
      return Etat.parametres;
    }
    const { objet } = await parametresDistants(reponse.settings, session.cleMaitre);
    if (!actif(session)) return null;
    if (objet === null) {
      parametresIllisibles = true;
      return null;
    }
    Etat.parametres = appliquerClesEnAttente(objet);
    if (Etat.parametres === objet) noterSceauParametres(session, objet, reponse.settings);
    return Etat.parametres;
  }

  // Once a key record is on the server its public key is published, then the published key
  // and the settings are read back: the server writes both without condition, so another
  // client may have stored or published a pair of its own meanwhile. Whatever record the
  // settings hold then is the account's, and its key is published until the two agree.
  async function converger(session) {
    for (let tour = 0; tour < TOURS_CONVERGENCE; tour += 1) {
      const record = estRecord(Etat.parametres) ? Etat.parametres.keys : null;
      if (!estRecord(record) || !estRecord(record.publicJwk)) return;
      let publiee = null;
      try {
        await Api.publierClePublique(record.publicJwk);
        if (!actif(session)) return;
        publications.set(session, record.publicJwk);
        // The published key first: a client publishes only after its push, so a key of another
        // client seen here has its record in the settings read next.
        const reponse = await Api.clePubliqueDe(session.username);
        publiee = estRecord(reponse) ? reponse.publicJwk : null;
      } catch (e) {
        if (!actif(session)) return;
        if (e && e.status === 401) throw e;
        if (!e || e.status !== 404) return;
      }
      if (!actif(session) || (await relireParametres(session)) === null) return;
      if (JSON.stringify(Etat.parametres.keys) === JSON.stringify(record) && memeCle(publiee, record.publicJwk)) return;
    }
  }

  // A pending key record goes out only when the server's settings, read right before, show that
  // no other client stored one since ours was made.
  async function pousserParametresInterne(session) {
    if (clesEnAttente !== null) {
      if ((await relireParametres(session)) === null) return { differe: true };
      if (clesEnAttente === null) {
        // The server holds a record already (ours from a push whose answer was lost, or another
        // client's): it is the one to publish.
        await converger(session);
        return { differe: true };
      }
    }
    const parametres = Etat.parametres;
    if (!estRecord(parametres)) return { differe: true };
    const enveloppe = await CryptoLayer.aesEncrypt(JSON.stringify(parametres), session.cleMaitre);
    if (!actif(session)) return { differe: true };
    let reponse;
    try {
      reponse = await Api.pousserParametres(enveloppe);
    } catch (e) {
      if (!actif(session)) return { differe: true };
      if (e && e.status === 401) throw e;
      Etat.enLigne = false;
      return { differe: true };
    }
    if (!actif(session)) return reponse;
    if (!reponseReussie(reponse)) {
      Etat.enLigne = false;
      return { differe: true };
    }
    clesServeur = texteCles(parametres);
    if (clesEnAttente && clesServeur === JSON.stringify(clesEnAttente)) {
      clesEnAttente = null;
      clesRemplacees = null;
      await converger(session);
    }
    return reponse;
  }

  async function tacheParametres() {
    const session = Etat.session;
    await rafraichirCache();
    if (!session || !actif(session)) return { differe: true };
    if (!Etat.enLigne || parametresIllisibles) return { differe: true };
    const enAttente = clesEnAttente !== null;
    const reponse = await pousserParametresInterne(session);
    // The cache no longer needs to hold the record apart.
    if (enAttente && clesEnAttente === null && actif(session)) await rafraichirCache();
    return reponse;
  }

  function enregistrerParametres() {
    // Noted now, before any synchronisation queued ahead replaces the settings with the server's.
    if (Etat.session && estRecord(Etat.parametres) && present(Etat.parametres.keys)
        && texteCles(Etat.parametres) !== clesServeur) {
      if (!clesEnAttente) clesRemplacees = clesServeur;
      clesEnAttente = Etat.parametres.keys;
    }
    return enfiler(tacheParametres);
  }

  async function reprendre() {
    if (!Etat.session || Etat.verrouille || !enLigneNavigateur()) return;
    try {
      const resultat = await synchroniser({ silencieux: false });
      if (resultat && resultat.aChange && typeof UI !== 'undefined' && UI && typeof UI.notifierSi === 'function') {
        UI.notifierSi('synchronisation', 'Tavisen', 'Coffre mis à jour depuis un autre appareil.');
      }
    } catch (e) {
      if (e && e.status === 401 && typeof Auth !== 'undefined' && Auth && typeof Auth.verrouiller === 'function') {
        Auth.verrouiller(SESSION_EXPIREE);
      }
    }
  }

  // Before the program ends: everything under way has ended (the queue, the cache writes, an
  // unlock, the publish on the wire, and what each of them set going), and the cache holds the
  // publish's outcome. The host bounds the wait: an unlock that cannot end within it has put an
  // outcome that came meanwhile into the file already.
  function terminer() {
    return attendreEnCours();
  }

  function arreterMinuterie() {
    if (minuterie !== null) {
      clearInterval(minuterie);
      minuterie = null;
    }
  }

  function demarrerMinuterie() {
    arreterMinuterie();
    const minutes = Math.max(1, Number(Etat.reglages && Etat.reglages.syncMinutes) || 1);
    minuterie = setInterval(() => {
      if (!Etat.verrouille && Etat.session && enLigneNavigateur()) reprendre();
    }, minutes * 60000);
  }

  return {
    charger,
    rafraichirCache: noterChangement,
    reinitialiserSuivi,
    abandonnerEcritures,
    synchroniser,
    enregistrer,
    enregistrerParametres,
    reprendre,
    terminer,
    nonConfirme,
    nonConfirmeAutreCompte,
    demarrerMinuterie,
    arreterMinuterie,
    // Pure pieces, exposed for the other device of the tests and for the tests themselves.
    decider,
    fusionnerEntrees,
    fusionnerJournaux,
    // For the sharing keys: a public key is published only once the server holds its record
    // (this engine publishes it when its own push put it there), and no pair is made over
    // settings that could not be read.
    clesEnAttente: () => clesEnAttente !== null,
    parametresIllisibles: () => parametresIllisibles,
    clePubliee: () => (Etat.session ? publications.get(Etat.session) || null : null),
  };
})();
