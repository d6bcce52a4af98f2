// The page's one client of the service's server (its single endpoint api.php), and the
// breached-password range query. Every failure of a server request is one kind of error whose
// `status` tells the caller how to react: 0 unreachable, 401 session refused, 428 code needed.
const Api = (() => {
  'use strict';

  // The build replaces this address with the deployment's range service; the policy's
  // connect-src names the same origin, so the two always change together.
  const SERVICE_FUITES = "https://api.pwnedpasswords.com";

  // A request that hangs must not hold the synchronisation queue for ever: once nothing has
  // moved for this delay it fails exactly like an unreachable server. A large publish on a slow
  // line must still get through, and fetch does not tell how far the upload has gone: the body
  // earns its own time first, at the rate of a slow line.
  const DELAI_MS = 30000;
  const DEBIT_LENT = 16000; // bytes per second, 128 kbit/s
  // A publish is never cut at the delay: the server may have it whole and apply it later, and
  // only the end of the exchange tells when that can no longer happen. The caller is released
  // at the delay; the request itself is dropped only after this much longer.
  const ABANDON_MS = 10 * 60000;

  class ApiError extends Error {
    constructor(message, status, drapeaux = {}) {
      super(message);
      this.name = 'ApiError';
      this.status = status;
      if (drapeaux.horsLigne) this.horsLigne = true;
      if (drapeaux.mfaRequise) this.mfaRequise = true;
    }
  }

  const estRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
  // A flag of the server's answers: set only by one of the forms servers write for yes.
  const drapeau = (v) => v === true || v === 1 || v === '1' || v === 'true';
  const presente = (v) => v !== undefined && v !== null && v !== false && v !== 0 && v !== '';

  function base() {
    let adresse = Etat.reglages && Etat.reglages.serveur;
    if (!adresse) adresse = REGLAGES_DEFAUT.serveur;
    return String(adresse).replace(/\/+$/, '') + '/api.php';
  }

  // The answer's body, read part by part: each part that arrives starts the delay again.
  async function lireCorps(reponse, rearmer) {
    if (!reponse.body || typeof reponse.body.getReader !== 'function') return reponse.text();
    const lecteur = reponse.body.getReader();
    const decodeur = new TextDecoder();
    const morceaux = [];
    for (;;) {
      const { done, value } = await lecteur.read();
      if (done) break;
      rearmer(DELAI_MS);
      morceaux.push(decodeur.decode(value, { stream: true }));
    }
    morceaux.push(decodeur.decode());
    return morceaux.join('');
  }

  // fetch with the time-out; the body is read inside it, so that an answer cut half-way counts
  // as no answer. `tenir`: at the delay the caller gets a failure whose `suite` is the exchange
  // itself, which goes on.
  async function chercher(adresse, options, tenir = false) {
    const controle = new AbortController();
    let minuteur = null;
    let lacher = null;
    const lache = new Promise((_, rejeter) => { lacher = rejeter; });
    const expirer = () => {
      if (!tenir) {
        controle.abort();
        return;
      }
      lacher(new Error('délai dépassé'));
      minuteur = setTimeout(() => controle.abort(), ABANDON_MS);
    };
    const rearmer = (ms) => {
      clearTimeout(minuteur);
      minuteur = setTimeout(expirer, ms);
    };
    // The bodies sent are JSON of Base64 envelopes: as many bytes as characters, or close.
    const taille = typeof options.body === 'string' ? options.body.length : 0;
    rearmer(DELAI_MS + Math.ceil((taille * 1000) / DEBIT_LENT));
    const echange = (async () => {
      try {
        const reponse = await fetch(adresse, { ...options, signal: controle.signal });
        rearmer(DELAI_MS);
        const texte = await lireCorps(reponse, rearmer);
        return { statut: reponse.status, texte };
      } finally {
        clearTimeout(minuteur);
      }
    })();
    if (!tenir) return echange;
    return Promise.race([echange, lache.catch((e) => {
      e.suite = echange;
      throw e;
    })]);
  }

  // The error of a server that did not answer in time. A request held past its delay carries
  // `suite`: what the request gives once it has really ended, read as an answer in time would
  // be (its value, or its own failure).
  function injoignable(suite) {
    const erreur = new ApiError('Serveur injoignable.', 0, { horsLigne: true });
    if (suite) {
      erreur.suite = suite;
      suite.catch(() => {});
    }
    return erreur;
  }

  function lireReponse(reponse) {
    let donnees = null;
    try {
      donnees = JSON.parse(reponse.texte);
    } catch {
      donnees = null;
    }
    const statut = reponse.statut;
    if (statut < 200 || statut > 299 || donnees === null) {
      const message = estRecord(donnees) && typeof donnees.error === 'string' && donnees.error !== ''
        ? donnees.error
        : `Erreur serveur (${statut})`;
      throw new ApiError(message, statut);
    }
    return donnees;
  }

  async function requete(action, { methode = 'GET', corps, auth = false, tenir = false } = {}) {
    const entetes = {};
    // Caching is refused: an answer about the vault must never come from a cache.
    const options = { method: methode, headers: entetes, cache: 'no-store' };
    if (corps !== undefined && corps !== null) {
      entetes['Content-Type'] = 'application/json';
      options.body = JSON.stringify(corps);
    }
    if (auth) {
      const session = Etat.session;
      if (!session || !session.token) throw new ApiError('Session absente.', 401);
      entetes.Authorization = 'Bearer ' + session.token;
    }
    let reponse;
    try {
      reponse = await chercher(base() + '?action=' + action, options, tenir);
    } catch (e) {
      throw injoignable(e && e.suite ? e.suite.then(lireReponse, () => { throw injoignable(); }) : null);
    }
    return lireReponse(reponse);
  }

  // A write the server answers 2xx may still say it was refused: every write the page makes is
  // judged by this one rule, so that none reports success for what the server did not do.
  function jugerEcriture(reponse) {
    if (estRecord(reponse) && (reponse.success === false || presente(reponse.error))) {
      const message = typeof reponse.error === 'string' && reponse.error !== '' ? reponse.error : 'Erreur serveur (200)';
      throw new ApiError(message, 200);
    }
    return reponse;
  }

  async function poster(action, corps, tenir = false) {
    let reponse;
    try {
      reponse = await requete(action, { methode: 'POST', corps, auth: true, tenir });
    } catch (e) {
      // A late answer is judged as one in time would be.
      if (e && e.suite) throw injoignable(e.suite.then(jugerEcriture));
      throw e;
    }
    return jugerEcriture(reponse);
  }
  const lire = (action) => requete(action, { auth: true });
  const listeDe = (reponse) => (estRecord(reponse) && Array.isArray(reponse.shares) ? reponse.shares : []);

  async function connexion(identifiant, motDePasse, code) {
    const corps = {
      username: identifiant,
      verify_hash: await CryptoLayer.hashPassword(motDePasse + identifiant),
    };
    if (code) corps.totp = code;
    const reponse = await requete('login', { methode: 'POST', corps });
    // Such an answer carries no token: going on would open a session without one.
    if (estRecord(reponse) && drapeau(reponse.mfa_required)) {
      throw new ApiError('Code de vérification requis.', 428, { mfaRequise: true });
    }
    return reponse;
  }

  const chargerCoffre = () => lire('load_vault');

  // Held past the delay: see `chercher`.
  const pousserCoffre = ({ entrees, journaux, tousIdsEntrees, tousIdsJournaux }) => poster('sync_vault', {
    entries: entrees,
    logs: journaux,
    keep_entries: tousIdsEntrees,
    keep_logs: tousIdsJournaux,
  }, true);

  const pousserParametres = (enveloppe) => poster('sync_settings', { encrypted_settings: enveloppe });
  const enregistrerAppareil = (info) => poster('device_register', info);
  const mesAppareils = () => lire('my_devices');
  const actionAppareil = (id, action, extra) => poster('device_action', { id, action, ...(extra || {}) });
  const publierClePublique = (jwk) => poster('set_public_key', { public_jwk: jwk, algo: 'RSA-OAEP-2048' });
  const clePubliqueDe = (nom) => lire('get_public_key&username=' + encodeURIComponent(nom));
  const creerPartage = (partage) => poster('share_create', partage);
  const partagesRecus = async () => listeDe(await lire('shares_inbox'));
  const partagesEnvoyes = async () => listeDe(await lire('shares_outbox'));
  const supprimerPartage = (id) => poster('share_delete', { id });
  const marquerPartageLu = (id) => poster('share_read', { id });

  // k-anonymity: only the first five hexadecimal digits of the SHA-1 leave the machine.
  async function motDePasseCompromis(motDePasse) {
    const empreinte = await crypto.subtle.digest('SHA-1', new TextEncoder().encode(motDePasse));
    const hex = Array.from(new Uint8Array(empreinte), (o) => o.toString(16).padStart(2, '0')).join('').toUpperCase();
    const prefixe = hex.slice(0, 5);
    const suffixe = hex.slice(5);
    // Kept out of every cache: on disk the prefix and its answer would lie unsealed, and
    // the service's answers are cacheable for a month.
    const reponse = await chercher(SERVICE_FUITES.replace(/\/+$/, '') + '/range/' + prefixe, { method: 'GET', cache: 'no-store' });
    if (reponse.statut < 200 || reponse.statut > 299) throw new Error('service indisponible');
    for (const ligne of reponse.texte.split('\n')) {
      const [avant, apres] = ligne.trim().split(':');
      if (avant === suffixe) return parseInt(apres, 10) || 1;
    }
    return 0;
  }

  return {
    base,
    requete,
    connexion,
    chargerCoffre,
    pousserCoffre,
    pousserParametres,
    enregistrerAppareil,
    mesAppareils,
    actionAppareil,
    publierClePublique,
    clePubliqueDe,
    creerPartage,
    partagesRecus,
    partagesEnvoyes,
    supprimerPartage,
    marquerPartageLu,
    motDePasseCompromis,
    drapeau,
  };
})();
