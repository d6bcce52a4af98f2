// The records of the three sealed local files. Only JSON text goes through here; what the
// records mean belongs to the modules that write and read them. The master password is written
// nowhere, and the offline cache keeps the server's envelopes as they are, still encrypted.
const Stockage = (() => {
  'use strict';

  const F_COFFRE = 'coffre.bin';
  const F_SESSION = 'session.bin';
  const F_REGLAGES = 'reglages.bin';

  // A file that cannot be read (another account or machine, damage, not JSON) counts as no
  // file, so the client starts clean instead of blocking its start-up.
  async function lireJson(nom) {
    try {
      const texte = await Pont.lireLocal(nom);
      if (texte === null || texte === undefined || texte === '') return null;
      return JSON.parse(texte);
    } catch {
      return null;
    }
  }

  async function ecrireJson(nom, valeur) {
    try {
      const texte = JSON.stringify(valeur);
      if (typeof texte !== 'string') return false;
      await Pont.ecrireLocal(nom, texte);
      return true;
    } catch {
      return false;
    }
  }

  // Offline, a cache that could not be written means the changes are not kept anywhere but in
  // memory: the sync indicator must not claim otherwise.
  function noterCache(ecrit) {
    if (typeof Etat === 'undefined' || Etat.echecCache === !ecrit) return;
    Etat.echecCache = !ecrit;
    if (typeof UI !== 'undefined' && UI && typeof UI.majEtatSync === 'function') UI.majEtatSync();
  }

  const lireReglages = () => lireJson(F_REGLAGES);

  const ecrireReglages = (reglages) => ecrireJson(F_REGLAGES, reglages);

  // Only what an offline unlock needs: never the master key, the sharing keys or the password.
  function ecrireSession(session) {
    const s = session || {};
    return ecrireJson(F_SESSION, {
      userId: s.userId,
      username: s.username,
      email: s.email,
      salt: s.salt,
      token: s.token,
      le: Date.now(),
    });
  }

  const lireSession = () => lireJson(F_SESSION);

  async function effacerSession() {
    await Pont.supprimerLocal(F_SESSION);
  }

  async function ecrireCoffre(champs) {
    const c = champs || {};
    const ecrit = await ecrireJson(F_COFFRE, {
      utilisateur: c.utilisateur,
      // Whether the rows hold changes that the server has not confirmed. Plain, beside the
      // owner: another account's sign-in, which would replace this file, cannot open the rows.
      ...(typeof c.nonConfirme === 'boolean' ? { nonConfirme: c.nonConfirme } : {}),
      entrees: c.entrees,
      journaux: c.journaux,
      parametres: c.parametres,
      le: c.le ? c.le : Date.now(),
      version: 1,
      // Optional: the identifiers last agreed with the server, so that changes never published
      // survive a lock or a restart (the synchronisation engine writes and reads it).
      ...(Array.isArray(c.baseServeur) ? { baseServeur: c.baseServeur } : {}),
      // Optional: the items seen on the server but held out of that base while a publish might
      // still purge them, so that one deleted here stays deleted after a lock or a restart.
      ...(Array.isArray(c.horsBase) ? { horsBase: c.horsBase } : {}),
      // Optional: a sharing key record the server has not accepted yet, in its own envelope.
      ...(typeof c.clesEnAttente === 'string' ? { clesEnAttente: c.clesEnAttente } : {}),
    });
    noterCache(ecrit);
    return ecrit;
  }

  async function lireCoffre(utilisateur) {
    const record = await lireJson(F_COFFRE);
    if (!record || typeof record !== 'object' || record.version !== 1) return null;
    // A cache that belongs to another account is never presented; letter case counts.
    if (typeof utilisateur === 'string' && utilisateur !== '' && record.utilisateur !== utilisateur) {
      return null;
    }
    return record;
  }

  async function effacerCoffre() {
    await Pont.supprimerLocal(F_COFFRE);
  }

  async function toutEffacer() {
    try {
      await Pont.toutEffacerLocal();
      noterCache(true);
      return true;
    } catch {
      return false;
    }
  }

  return {
    F_COFFRE,
    F_SESSION,
    F_REGLAGES,
    lireReglages,
    ecrireReglages,
    ecrireSession,
    lireSession,
    effacerSession,
    ecrireCoffre,
    lireCoffre,
    effacerCoffre,
    toutEffacer,
  };
})();
