'use strict';
// A stand-in for the service's server, for the tests and for trying the client by hand. It
// speaks the fourteen actions of /api.php?action=…, the update file and the breached-password
// range service, keeps everything in memory (run from the command line with --etat, also in a
// file, from one run to the next), journals every request and has knobs to make it misbehave.
// It listens on 127.0.0.1 only.
//
//   const { demarrer } = require('./serveur.js');
//   const serveur = await demarrer({ port: 0 });   // a free port; serveur.adresse
//   serveur.ajouterCompte({ username, verifyHash, salt });
//   …
//   await serveur.arreter();
//
// Knobs (all on the object demarrer gives):
//   reglages.publication   'differentiel' (purges by keep lists, answers differential: true),
//                          'remplacement' (replaces the whole vault, ignores keep lists),
//                          'purgeSilencieuse' (purges by keep lists without saying so)
//   reglages.miseAJour     the update file's record (a text is sent as it is), or null for a
//                          404
//   reglages.compromis     [{ motDePasse, nombre }] known to the range service
//   reglages.plagesEnEchec a Set of prefixes (upper case) the range service answers 503 for,
//                          or true for every prefix
//   reglages.plagesEnCache range answers cacheable for a month, as the public service sends
//                          them (otherwise no-store, as every answer)
//   forcer(action, { statut, corps | texte, fois }) / forcer(action, null)
//                          answer that action with this status and body (JSON record, or raw
//                          text), `fois` times (for ever without it), without processing it
//   retenir(action)        → { arrivee, relacher() }: the next request of that action waits;
//                          `arrivee` resolves with its journal entry when it comes in, and it is
//                          processed and answered only at relacher(); annuler() takes it back
//                          before it comes
//   couper(action, fois=1) drop the connection of the next request(s) of that action
//   retenir(PLAGE)         the same hold for the next range request
//   retenir(MISE_A_JOUR)   and for the next request of the update file
//   revoquerJeton(jeton), jetonPour(username), corrompre(username, genre, clientId)
//   comptes (Map by username) and journal (every request: methode, chemin, adresse (path and
//   query as sent), entetes, action, jeton, corps, brut (the body as received), statut,
//   traitee (when an action was processed, on the clock options.rang gives; forcee when a
//   forced answer stood in for it)) to
//   assert the server's state; plages() the prefixes the range service was asked, in order.
//
//   instantane() / restaurer(etat)
//                          the accounts, shares and tokens as one plain record, and back
//   options.enregistrer    called with that record's JSON text after each request that changed
//                          it, before the answer leaves; if it throws, what the request changed
//                          is undone and it gets a 500, unless all it did was open a session
//
// Each request is kept whole or not at all: a body holding what the server could not write
// back is refused with a 400 before anything runs, and whatever throws while an action runs
// undoes all it did.
//
// Command line: see principal below.

const http = require('node:http');
const { createHash, randomBytes } = require('node:crypto');
const {
  VERSION_ETAT, estRecord, defautEcriture, verifierEtat, nouveauCompte,
} = require('./forme.js');

const ACTIONS = {
  login: 'POST',
  load_vault: 'GET',
  sync_vault: 'POST',
  sync_settings: 'POST',
  device_register: 'POST',
  my_devices: 'GET',
  device_action: 'POST',
  set_public_key: 'POST',
  get_public_key: 'GET',
  share_create: 'POST',
  shares_inbox: 'GET',
  shares_outbox: 'GET',
  share_delete: 'POST',
  share_read: 'POST',
};
const SANS_JETON = new Set(['login']);
// The key of the range service among the holds, apart from every action's name.
const PLAGE = '/range';
// The same for the update file.
const MISE_A_JOUR = '/telechargements/windows/version.json';

const sha1 = (texte) => createHash('sha1').update(texte, 'utf8').digest('hex').toUpperCase();

class ErreurHttp extends Error {
  constructor(statut, message) {
    super(message);
    this.statut = statut;
  }
}

function entetesCommuns(type) {
  return {
    'Content-Type': type,
    'Cache-Control': 'no-store',
    // On every answer, errors included: without it the page sees a refusal as a network failure.
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Headers': 'Authorization, Content-Type',
    'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
    'Access-Control-Max-Age': '600',
  };
}

function lireCorps(req) {
  return new Promise((resoudre, rejeter) => {
    const morceaux = [];
    req.on('data', (m) => morceaux.push(m));
    req.on('end', () => resoudre(Buffer.concat(morceaux).toString('utf8')));
    req.on('error', rejeter);
  });
}

function lignesValides(liste, nom) {
  if (liste === undefined) return [];
  if (!Array.isArray(liste)) throw new ErreurHttp(400, `${nom} doit être une liste`);
  for (const l of liste) {
    if (!estRecord(l) || (typeof l.id !== 'string' && typeof l.id !== 'number') || typeof l.data !== 'string') {
      throw new ErreurHttp(400, `ligne invalide dans ${nom}`);
    }
  }
  return liste;
}

// An identifier a request names, as the server compares it, or null for a value that is none
// (a record whose own toString is no function would make String() throw).
const identifiant = (v) => (typeof v === 'string' || typeof v === 'number' ? String(v) : null);

function idsValides(liste, nom) {
  if (!Array.isArray(liste)) throw new ErreurHttp(400, `${nom} manquant`);
  const ids = new Set();
  for (const v of liste) {
    const id = identifiant(v);
    if (id === null) throw new ErreurHttp(400, `identifiant invalide dans ${nom}`);
    ids.add(id);
  }
  return ids;
}

// A text member of the request, empty when it is absent.
function texteFacultatif(corps, nom) {
  const v = corps[nom];
  if (v === undefined || v === null) return '';
  if (typeof v !== 'string') throw new ErreurHttp(400, `${nom} doit être un texte`);
  return v;
}

function creer(options = {}) {
  const reglages = {
    publication: options.publication || 'differentiel',
    miseAJour: options.miseAJour === undefined ? { version: '1.0.0', notes: '' } : options.miseAJour,
    compromis: options.compromis || [
      { motDePasse: 'motdepasse', nombre: 52 },
      { motDePasse: 'password', nombre: 9659365 },
      { motDePasse: '123456', nombre: 37359195 },
    ],
    plagesEnEchec: options.plagesEnEchec || null,
    plagesEnCache: Boolean(options.plagesEnCache),
  };
  const comptes = new Map();
  const jetons = new Map(); // jeton → { username, appareil }
  const partages = [];
  const journal = [];
  const forces = new Map();
  const retenues = new Map();
  const coupures = new Map();
  let prochainId = 1;
  let traitees = 0;
  const rang = options.rang || (() => { traitees += 1; return traitees; });
  const enregistrer = options.enregistrer || null;
  // The last text written, and what of it holds more than the sessions.
  let dernierEnregistre = null;
  let dernierSansJetons = null;

  function ajouterCompte(champs) {
    if (!champs || !champs.username || !champs.verifyHash || !champs.salt) {
      throw new Error('ajouterCompte : username, verifyHash et salt sont requis');
    }
    const compte = nouveauCompte(champs, prochainId++);
    comptes.set(compte.username, compte);
    return compte;
  }

  function jetonPour(username) {
    if (!comptes.has(username)) throw new Error(`compte inconnu : ${username}`);
    const jeton = randomBytes(24).toString('hex');
    jetons.set(jeton, { username, appareil: null });
    return jeton;
  }

  const revoquerJeton = (jeton) => jetons.delete(jeton);

  function corrompre(username, genre, clientId) {
    const compte = comptes.get(username);
    if (genre === 'parametres') {
      compte.parametres = alterer(compte.parametres);
      return;
    }
    const ligne = compte[genre].get(String(clientId));
    if (!ligne) throw new Error(`pas de ligne ${clientId} dans ${genre}`);
    ligne.encrypted_data = alterer(ligne.encrypted_data);
  }

  // One Base64 character changed in the middle: still Base64, but the tag no longer verifies.
  function alterer(b64) {
    const i = Math.floor(b64.length / 2);
    return b64.slice(0, i) + (b64[i] === 'A' ? 'B' : 'A') + b64.slice(i + 1);
  }

  function forcer(action, reponse) {
    if (reponse === null) forces.delete(action);
    else forces.set(action, { ...reponse, reste: reponse.fois ?? Infinity });
  }

  function retenir(action) {
    let signaler;
    let liberer;
    const retenue = {
      arrivee: new Promise((r) => { signaler = r; }),
      liberation: new Promise((r) => { liberer = r; }),
    };
    retenue.signaler = signaler;
    const file = retenues.get(action) || [];
    file.push(retenue);
    retenues.set(action, file);
    return {
      arrivee: retenue.arrivee,
      relacher: () => liberer(),
      // Not come yet: it holds nothing; the next request goes through as if it never was.
      annuler() {
        const i = file.indexOf(retenue);
        if (i >= 0) file.splice(i, 1);
        liberer();
      },
    };
  }

  async function attendreRetenue(cle, entree) {
    const file = retenues.get(cle);
    if (!file || !file.length) return;
    const retenue = file.shift();
    retenue.signaler(entree);
    await retenue.liberation;
  }

  // couper(action, 0) takes back the cuts not used yet.
  function couper(action, fois = 1) {
    if (fois === 0) coupures.delete(action);
    else coupures.set(action, (coupures.get(action) || 0) + fois);
  }

  // ——— State as one record ———

  const versLignes = (map) => [...map.values()].map((l) => ({ client_id: l.client_id, encrypted_data: l.encrypted_data }));

  function instantane() {
    return {
      version: VERSION_ETAT,
      prochainId,
      comptes: [...comptes.values()].map((c) => ({
        ...c,
        entrees: versLignes(c.entrees),
        journaux: versLignes(c.journaux),
        appareils: c.appareils.map((a) => ({ ...a })),
      })),
      partages: partages.map((p) => ({ ...p })),
      jetons: [...jetons].map(([jeton, info]) => ({ jeton, ...info })),
    };
  }

  // A record kept by an earlier run: checked whole before anything of it is taken, so that a
  // damaged one leaves the server as it was and says why.
  function restaurer(etat) {
    const lu = verifierEtat(etat);
    comptes.clear();
    for (const [nom, c] of lu.comptes) comptes.set(nom, c);
    partages.splice(0, partages.length);
    for (const p of lu.partages) partages.push(p);
    jetons.clear();
    for (const [jeton, info] of lu.jetons) jetons.set(jeton, info);
    prochainId = lu.prochainId;
    ({ texte: dernierEnregistre, sansJetons: dernierSansJetons } = textesEtat());
  }

  // What any request may change, taken before it runs: put back, the server is as the request
  // found it, down to the objects a caller holds. Put back by assignment alone, so that undoing
  // cannot itself fail (no serialising, no spreading of a long list into arguments).
  function photographier() {
    const remettre = (objet, champs) => {
      for (const cle of Object.keys(objet)) if (!Object.prototype.hasOwnProperty.call(champs, cle)) delete objet[cle];
      Object.assign(objet, champs);
    };
    const lignes = (map) => ({ map, contenu: [...map].map(([cle, l]) => [cle, l, { ...l }]) });
    const id = prochainId;
    const parCompte = [...comptes].map(([nom, c]) => ({
      nom,
      c,
      champs: { ...c },
      lignes: [lignes(c.entrees), lignes(c.journaux)],
      appareils: c.appareils.map((a) => [a, { ...a }]),
    }));
    const parPartage = partages.map((p) => [p, { ...p }]);
    const parJeton = [...jetons].map(([jeton, info]) => [jeton, info, { ...info }]);
    return () => {
      prochainId = id;
      comptes.clear();
      for (const { nom, c, champs, lignes: listes, appareils } of parCompte) {
        remettre(c, champs);
        comptes.set(nom, c);
        for (const { map, contenu } of listes) {
          map.clear();
          for (const [cle, l, champsLigne] of contenu) {
            remettre(l, champsLigne);
            map.set(cle, l);
          }
        }
        c.appareils.length = 0;
        for (const [a, champsAppareil] of appareils) {
          remettre(a, champsAppareil);
          c.appareils.push(a);
        }
      }
      partages.length = 0;
      for (const [p, champs] of parPartage) {
        remettre(p, champs);
        partages.push(p);
      }
      jetons.clear();
      for (const [jeton, info, champs] of parJeton) {
        remettre(info, champs);
        jetons.set(jeton, info);
      }
    };
  }

  // The record as the file holds it, and apart what it holds beside the sessions: a request
  // that opened or used one only is answered even when the file cannot take it.
  function textesEtat() {
    const { jetons: sessions, ...reste } = instantane();
    const sansJetons = JSON.stringify(reste);
    return { sansJetons, texte: `${sansJetons.slice(0, -1)},"jetons":${JSON.stringify(sessions)}}` };
  }

  // Compared as text, so that every change of any action is kept, and a request that changed
  // nothing writes nothing. What it writes is read back as the next run would read it: the
  // server never writes a file it would set aside. Throws what kept the file from being written,
  // unless all that changed since the last write are the sessions.
  function enregistrerSiChange() {
    if (!enregistrer) return;
    const { sansJetons, texte } = textesEtat();
    if (texte === dernierEnregistre) return;
    try {
      verifierEtat(JSON.parse(texte));
      enregistrer(texte);
    } catch (e) {
      if (sansJetons !== dernierSansJetons) throw e;
      return;
    }
    dernierEnregistre = texte;
    dernierSansJetons = sansJetons;
  }

  // Runs one action whole or not at all: whatever throws while it runs, or a change the file
  // cannot hold, leaves the server as it was before it. Were a change kept that the client was
  // told had failed, the next load would show it. A session opened while the file cannot be
  // written stays in memory only: signing in changes nothing the client keeps, and the session
  // goes out to the file with the next write that succeeds.
  function executer(traitement) {
    const defaire = photographier();
    try {
      const reponse = traitement();
      try {
        enregistrerSiChange();
      } catch {
        throw new ErreurHttp(500, "Le serveur n'a pu enregistrer ce changement : il n'est pas gardé.");
      }
      return reponse;
    } catch (e) {
      defaire();
      throw e;
    }
  }

  // ——— Actions ———

  function compteDe(entree) {
    const jeton = entree.jeton && jetons.get(entree.jeton);
    const compte = jeton && comptes.get(jeton.username);
    if (!compte) throw new ErreurHttp(401, 'Jeton invalide ou expiré');
    return { compte, jeton };
  }

  const lignesDe = (map) => [...map.values()].map((l) => ({ client_id: l.client_id, encrypted_data: l.encrypted_data }));

  const traitements = {
    login(corps) {
      const compte = comptes.get(corps.username);
      if (!compte || corps.verify_hash !== compte.verifyHash) throw new ErreurHttp(401, 'Identifiants invalides');
      if (compte.codeMfa) {
        if (corps.totp === undefined) return { success: true, mfa_required: true };
        if (identifiant(corps.totp) !== compte.codeMfa) throw new ErreurHttp(401, 'Code invalide');
      }
      const token = jetonPour(compte.username);
      return { success: true, user_id: compte.userId, email: compte.email, salt: compte.salt, token };
    },
    load_vault(corps, { compte }) {
      return {
        success: true,
        entries: lignesDe(compte.entrees),
        logs: lignesDe(compte.journaux),
        settings: compte.parametres,
        must_reset: compte.mustReset,
      };
    },
    sync_vault(corps, { compte }) {
      const entrees = lignesValides(corps.entries, 'entries');
      const journaux = lignesValides(corps.logs, 'logs');
      const versMap = (lignes) => new Map(lignes.map((l) => [String(l.id), { client_id: l.id, encrypted_data: l.data }]));
      if (reglages.publication === 'remplacement') {
        compte.entrees = versMap(entrees);
        compte.journaux = versMap(journaux);
        return { success: true };
      }
      const garderEntrees = idsValides(corps.keep_entries, 'keep_entries');
      const garderJournaux = idsValides(corps.keep_logs, 'keep_logs');
      for (const [map, lignes, garder] of [[compte.entrees, entrees, garderEntrees], [compte.journaux, journaux, garderJournaux]]) {
        for (const l of lignes) {
          const existante = map.get(String(l.id));
          if (existante) existante.encrypted_data = l.data;
          else map.set(String(l.id), { client_id: l.id, encrypted_data: l.data });
        }
        for (const id of [...map.keys()]) if (!garder.has(id)) map.delete(id);
      }
      return reglages.publication === 'differentiel' ? { success: true, differential: true } : { success: true };
    },
    sync_settings(corps, { compte }) {
      if (typeof corps.encrypted_settings !== 'string') throw new ErreurHttp(400, 'encrypted_settings manquant');
      compte.parametres = corps.encrypted_settings;
      return { success: true };
    },
    device_register(corps, { compte, jeton }) {
      if (typeof corps.client_id !== 'string' || corps.client_id === '') throw new ErreurHttp(400, 'client_id manquant');
      const champs = {
        name: texteFacultatif(corps, 'name'),
        browser: texteFacultatif(corps, 'browser'),
        os: texteFacultatif(corps, 'os'),
        lastSeen: new Date().toISOString(),
      };
      let appareil = compte.appareils.find((a) => a.clientId === corps.client_id && a.status !== 'revoked');
      if (!appareil) {
        appareil = { id: prochainId++, clientId: corps.client_id, status: 'active' };
        compte.appareils.push(appareil);
      }
      Object.assign(appareil, champs);
      jeton.appareil = appareil.id;
      return { success: true };
    },
    my_devices(corps, { compte }) {
      return { success: true, devices: compte.appareils.map((a) => ({ ...a })) };
    },
    device_action(corps, { compte }) {
      const id = identifiant(corps.id);
      const appareil = id !== null && compte.appareils.find((a) => a.id === Number(id));
      if (!appareil) throw new ErreurHttp(404, 'Appareil introuvable');
      if (corps.action !== 'revoke') throw new ErreurHttp(400, 'Action inconnue');
      appareil.status = 'revoked';
      // Revoking a device signs it out: its tokens stop working.
      for (const [j, info] of jetons) if (info.appareil === appareil.id) jetons.delete(j);
      return { success: true };
    },
    set_public_key(corps, { compte }) {
      // A record without a member is no key: answered as one, it would fail at the sender's.
      if (!estRecord(corps.public_jwk) || !Object.keys(corps.public_jwk).length) throw new ErreurHttp(400, 'public_jwk manquant');
      if (corps.algo !== undefined && typeof corps.algo !== 'string') throw new ErreurHttp(400, 'algo doit être un texte');
      compte.clePublique = { publicJwk: corps.public_jwk, algo: corps.algo };
      return { success: true };
    },
    get_public_key(corps, ctx, requete) {
      const cible = comptes.get(requete.get('username') ?? '');
      if (!cible || !cible.clePublique) throw new ErreurHttp(404, 'Aucune clé publique pour cet utilisateur');
      return { success: true, publicJwk: cible.clePublique.publicJwk };
    },
    share_create(corps, { compte }) {
      if (typeof corps.ciphertext !== 'string' || typeof corps.wrapped_key !== 'string') {
        throw new ErreurHttp(400, 'Partage incomplet');
      }
      if (!comptes.has(corps.to_username)) throw new ErreurHttp(404, 'Destinataire inconnu');
      const partage = {
        id: prochainId++,
        from: compte.username,
        to: corps.to_username,
        at: new Date().toISOString(),
        read: false,
        ciphertext: corps.ciphertext,
        wrappedKey: corps.wrapped_key,
      };
      partages.push(partage);
      return { success: true, id: partage.id };
    },
    shares_inbox(corps, { compte }) {
      return {
        success: true,
        shares: partages.filter((p) => p.to === compte.username)
          .map(({ id, from, at, read, ciphertext, wrappedKey }) => ({ id, from, at, read, ciphertext, wrappedKey })),
      };
    },
    shares_outbox(corps, { compte }) {
      return {
        success: true,
        shares: partages.filter((p) => p.from === compte.username).map(({ id, to, at, read }) => ({ id, to, at, read })),
      };
    },
    share_delete(corps, { compte }) {
      const i = partages.findIndex((p) => String(p.id) === identifiant(corps.id)
        && (p.from === compte.username || p.to === compte.username));
      if (i < 0) throw new ErreurHttp(404, 'Partage introuvable');
      partages.splice(i, 1);
      return { success: true };
    },
    share_read(corps, { compte }) {
      const partage = partages.find((p) => String(p.id) === identifiant(corps.id) && p.to === compte.username);
      if (!partage) throw new ErreurHttp(404, 'Partage introuvable');
      partage.read = true;
      return { success: true };
    },
  };

  // ——— HTTP ———

  function repondre(res, entree, statut, corps, type = 'application/json; charset=utf-8') {
    entree.statut = statut;
    res.writeHead(statut, entetesCommuns(type));
    res.end(typeof corps === 'string' ? corps : JSON.stringify(corps));
  }

  function plage(prefixe) {
    const lignes = [];
    for (const { motDePasse, nombre } of reglages.compromis) {
      const h = sha1(motDePasse);
      if (h.startsWith(prefixe)) lignes.push(`${h.slice(5)}:${nombre}`);
    }
    // Other suffixes under the same prefix, as the real service lists hundreds of them.
    for (let i = 0; i < 3; i += 1) lignes.push(`${sha1(prefixe + i).slice(5)}:${i + 1}`);
    return lignes.sort().join('\r\n') + '\r\n';
  }

  async function traiter(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const entree = {
      methode: req.method, chemin: url.pathname, adresse: req.url, entetes: { ...req.headers }, action: null, jeton: null, corps: null, brut: '', statut: null,
    };
    journal.push(entree);

    if (req.method === 'OPTIONS') return repondre(res, entree, 204, '');

    if (url.pathname === MISE_A_JOUR && req.method === 'GET') {
      await attendreRetenue(MISE_A_JOUR, entree);
      if (!reglages.miseAJour) return repondre(res, entree, 404, { error: 'Introuvable' });
      // A static file, as a web server hands it out: cacheable for a day, so a client that
      // does not bypass its cache misses a newer version.
      entree.statut = 200;
      res.writeHead(200, { ...entetesCommuns('application/json; charset=utf-8'), 'Cache-Control': 'public, max-age=86400' });
      res.end(typeof reglages.miseAJour === 'string' ? reglages.miseAJour : JSON.stringify(reglages.miseAJour));
      return undefined;
    }
    const m = /^\/range\/([0-9A-Fa-f]{5})$/.exec(url.pathname);
    if (m && req.method === 'GET') {
      entree.brut = await lireCorps(req);
      await attendreRetenue(PLAGE, entree);
      const prefixe = m[1].toUpperCase();
      const echec = reglages.plagesEnEchec;
      if (echec === true || (echec instanceof Set && echec.has(prefixe))) return repondre(res, entree, 503, 'Service indisponible', 'text/plain; charset=utf-8');
      if (reglages.plagesEnCache) {
        entree.statut = 200;
        res.writeHead(200, {
          ...entetesCommuns('text/plain; charset=utf-8'),
          'Cache-Control': 'public, max-age=2678400',
          'Last-Modified': new Date(Date.now() - 86400000).toUTCString(),
        });
        res.end(plage(prefixe));
        return undefined;
      }
      return repondre(res, entree, 200, plage(prefixe), 'text/plain; charset=utf-8');
    }
    if (url.pathname !== '/api.php') return repondre(res, entree, 404, { error: 'Introuvable' });

    const action = url.searchParams.get('action') || '';
    entree.action = action;
    const autorisation = req.headers.authorization || '';
    if (autorisation.startsWith('Bearer ')) entree.jeton = autorisation.slice(7);
    const texte = await lireCorps(req);
    entree.brut = texte;
    if (texte) {
      try {
        entree.corps = JSON.parse(texte);
      } catch {
        return repondre(res, entree, 400, { error: 'Corps JSON invalide' });
      }
    }

    const restantes = coupures.get(action) || 0;
    if (restantes > 0) {
      coupures.set(action, restantes - 1);
      entree.statut = 0;
      req.socket.destroy();
      return undefined;
    }
    await attendreRetenue(action, entree);
    entree.traitee = rang();
    const force = forces.get(action);
    if (force) {
      entree.forcee = true;
      force.reste -= 1;
      if (force.reste <= 0) forces.delete(action);
      return repondre(res, entree, force.statut ?? 200, force.texte ?? force.corps ?? { success: true });
    }

    if (!Object.prototype.hasOwnProperty.call(ACTIONS, action)) return repondre(res, entree, 400, { error: 'Action inconnue' });
    if (req.method !== ACTIONS[action]) return repondre(res, entree, 405, { error: 'Méthode non autorisée' });
    try {
      const corps = estRecord(entree.corps) ? entree.corps : {};
      if (ACTIONS[action] === 'POST' && !estRecord(entree.corps)) throw new ErreurHttp(400, 'Corps JSON attendu');
      // Whatever the action keeps of it, what the server could not write back is refused here:
      // kept in memory, it would fail every later save and every answer that holds it.
      for (const [nom, valeur] of ACTIONS[action] === 'POST' ? Object.entries(corps) : []) {
        const defaut = defautEcriture(valeur, nom);
        if (defaut) throw new ErreurHttp(400, `Requête refusée : ${defaut}.`);
      }
      const ctx = SANS_JETON.has(action) ? {} : compteDe(entree);
      // Kept before it is answered: a server killed right after its answer still holds what
      // the client now takes as done.
      const reponse = executer(() => traitements[action](corps, ctx, url.searchParams));
      return repondre(res, entree, 200, reponse);
    } catch (e) {
      if (e instanceof ErreurHttp) return repondre(res, entree, e.statut, { success: false, error: e.message });
      return repondre(res, entree, 500, { success: false, error: 'Erreur interne' });
    }
  }

  const serveur = http.createServer((req, res) => {
    traiter(req, res).catch(() => {
      if (!res.headersSent) repondre(res, {}, 500, { error: 'Erreur interne' });
    });
  });
  // Idle connections are closed by the clients only. A server that closes them after its
  // keep-alive delay races a client that sends on one just then (a busy machine's late
  // timers), and the request fails with no answer at all.
  serveur.keepAliveTimeout = 0;
  const sockets = new Set();
  serveur.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });

  const api = {
    reglages,
    comptes,
    journal,
    ajouterCompte,
    instantane,
    restaurer,
    enregistrerSiChange,
    compte: (username) => comptes.get(username),
    jetonPour,
    revoquerJeton,
    corrompre,
    forcer,
    retenir,
    couper,
    // The journal of one action, in order.
    requetes: (action) => journal.filter((e) => e.action === action),
    plages: () => journal.map((e) => /^\/range\/([0-9A-Fa-f]{5})$/.exec(e.chemin)).filter(Boolean).map((m) => m[1]),
    port: 0,
    adresse: '',
    ecouter(port) {
      return new Promise((resoudre, rejeter) => {
        serveur.once('error', (e) => {
          // Said at once and plainly: the usual cause is another program on the port.
          rejeter(e && e.code === 'EADDRINUSE'
            ? new Error(`le port ${port} du serveur de test est déjà pris par un autre programme`)
            : e);
        });
        serveur.listen(port, '127.0.0.1', () => {
          api.port = serveur.address().port;
          api.adresse = `http://127.0.0.1:${api.port}`;
          resoudre(api);
        });
      });
    },
    arreter() {
      for (const s of sockets) s.destroy();
      return new Promise((r) => serveur.close(() => r()));
    },
  };
  return api;
}

function demarrer(options = {}) {
  return creer(options).ecouter(options.port ?? 0);
}

module.exports = { demarrer, ACTIONS, PLAGE, MISE_A_JOUR };

// node tests/serveur/serveur.js [--port 8765] [--compte nom:motdepasse]… [--mfa 123456] [--etat CHEMIN]
// Each --compte seeds an account that the real client opens, with the same salt and items at
// every run (the first a small vault, the others one note) and a published sharing key, so
// that the accounts can share with each other from the start; --mfa asks each of them for that
// code. With --etat, the accounts, shares and tokens are kept in that file: read at start, the
// accounts of the command line seeded only when it does not hold them, and written after each
// request that changed them.
async function principal(args) {
  const { semerCompte } = require('./comptes.js');
  const { lireEtat, ecrireEtat, dire } = require('./etat.js');
  const valeur = (nom) => {
    const i = args.indexOf(nom);
    return i >= 0 ? args[i + 1] : undefined;
  };
  const comptes = args.flatMap((a, i) => (a === '--compte' ? [args[i + 1] ?? ''] : [])).map((c) => {
    const i = c.indexOf(':');
    if (i <= 0) throw new Error('--compte attend identifiant:motdepasse');
    return { username: c.slice(0, i), motDePasse: c.slice(i + 1) };
  });
  const mfa = valeur('--mfa');
  const chemin = valeur('--etat');
  const options = { port: Number(valeur('--port') ?? 8765) };
  let demarre = false;
  if (chemin) {
    // Said once when the file stops taking writes, and once when it takes them again: every
    // request that would change something fails meanwhile. The same for a folder that takes the
    // file but cannot be synced after it: each change is kept and answered so, said once.
    let enPanne = false;
    let sansSynchro = false;
    options.enregistrer = (texte) => {
      let synchro;
      try {
        synchro = ecrireEtat(chemin, texte);
      } catch (e) {
        if (!enPanne && demarre) dire(`Serveur de test : le fichier d'état ${chemin} ne peut être écrit (${e.code || e.message}) : les changements sont refusés jusqu'à ce qu'il le puisse.`);
        enPanne = demarre;
        throw e;
      }
      if (enPanne) dire(`Serveur de test : le fichier d'état ${chemin} s'écrit de nouveau ; les changements sont gardés.`);
      enPanne = false;
      if (synchro && !sansSynchro) dire(`Serveur de test : le dossier du fichier d'état ${chemin} ne peut être synchronisé (${synchro.code || synchro.message}) : les changements sont gardés dans le fichier, mais une coupure de courant pourrait perdre les derniers.`);
      else if (!synchro && sansSynchro) dire(`Serveur de test : le dossier du fichier d'état ${chemin} se synchronise de nouveau.`);
      sansSynchro = Boolean(synchro);
    };
  }
  const serveur = creer(options);
  // The record is checked whole before any of it is taken: one that fails leaves the server empty.
  if (chemin) lireEtat(chemin, serveur.restaurer);
  for (const [rang, { username, motDePasse }] of comptes.entries()) {
    if (serveur.comptes.has(username)) continue;
    await semerCompte(serveur, username, motDePasse, { codeMfa: mfa, demonstration: rang === 0 ? true : 'destinataire', partage: true });
  }
  // The seed is written before anything is answered: the keys it drew are then those of every
  // later run.
  try {
    serveur.enregistrerSiChange();
  } catch (e) {
    throw new Error(`Serveur de test : le fichier d'état ${chemin} ne peut être écrit (${e.code || e.message}) : le serveur ne démarre pas.`);
  }
  demarre = true;
  await serveur.ecouter(options.port);
  // Before the line that says it listens: a caller that stops it as soon as it has read that
  // line finds it ready to end cleanly.
  const fin = () => serveur.arreter().then(() => process.exit(0));
  process.on('SIGINT', fin);
  process.on('SIGTERM', fin);
  const noms = comptes.map((c) => c.username);
  process.stdout.write(`Serveur de test sur ${serveur.adresse}${noms.length ? ` (compte${noms.length > 1 ? 's' : ''} ${noms.join(', ')})` : ''}\n`);
  return serveur;
}

if (require.main === module) {
  principal(process.argv.slice(2)).catch((e) => {
    require('./etat.js').dire(e.message);
    process.exit(1);
  });
}
