// The password engine shared with the service's other clients: generation, strength, the
// offline breach check and the vault audit. A password made or scored here must follow the
// same rules as in the other clients, so the sets, lists and weights below are fixed.
const Passwords = (() => {
  'use strict';

  const UPPER = 'ABCDEFGHJKLMNPQRSTUVWXYZ';
  const LOWER = 'abcdefghjkmnpqrstuvwxyz';
  const DIGITS = '23456789';
  const SYMBOLS = '!@#$%^&*-_=+?';
  // What allowing ambiguous characters appends to each set. "L" is already in UPPER and "o"
  // comes back nowhere: the other clients draw exactly these, so this client does too.
  const UPPER_AMBIG = 'ILO';
  const LOWER_AMBIG = 'il';
  const DIGITS_AMBIG = '01';

  const WORDLIST = Object.freeze([
    'correct', 'horse', 'battery', 'staple', 'apple', 'orange', 'river', 'cloud', 'stone',
    'flame', 'tiger', 'ocean', 'forest', 'winter', 'silver', 'golden', 'rapid', 'quiet',
    'brave', 'sharp', 'magic', 'noble', 'solar', 'lunar', 'pixel', 'cyber', 'nova', 'atlas',
    'echo', 'frost', 'drift', 'bloom', 'spark', 'storm', 'crane', 'delta', 'ember', 'falcon',
    'gravel', 'harbor', 'ivory', 'jade', 'karma', 'lotus', 'marble', 'nexus', 'orbit',
    'pearl', 'quartz', 'realm', 'sable', 'tower', 'ultra', 'vapor', 'waltz', 'xenon', 'yield',
    'zenith',
  ]);

  // Passwords that show up first in every published leak; any password containing one of
  // them is flagged offline, before the breach service is asked.
  const COMMON = Object.freeze([
    '12345', 'password', 'qwerty', 'azerty', '111111', 'abc123', 'iloveyou', 'dragon',
    'monkey', 'letmein', 'football', 'sunshine', 'princess', 'baseball', 'welcome', 'shadow',
    'master', 'trustno1', 'superman', 'soleil',
  ]);

  const SEUIL_FAIBLE = 3;
  const JOURS_ANCIEN = 90;
  const JOUR_MS = 86400000;
  const POIDS = Object.freeze({ weak: 15, reused: 10, breached: 20, old: 3, expired: 4 });

  const NIVEAUX = Object.freeze([
    { max: 2, label: 'Très faible', color: '#e74c3c' },
    { max: 4, label: 'Faible', color: '#e17055' },
    { max: 5, label: 'Moyen', color: '#f39c12' },
    { max: 6, label: 'Fort', color: '#27ae60' },
    { max: 8, label: 'Très fort', color: '#00b894' },
  ]);

  // getRandomValues fills at most 65,536 bytes a call.
  const MAX_PAR_TIRAGE = 16384;

  function entiersAleatoires(n) {
    const c = typeof crypto !== 'undefined' ? crypto : undefined;
    if (!c || typeof c.getRandomValues !== 'function') {
      throw new Error('Source aléatoire du navigateur indisponible');
    }
    const sortie = new Uint32Array(n);
    for (let i = 0; i < n; i += MAX_PAR_TIRAGE) {
      c.getRandomValues(sortie.subarray(i, Math.min(n, i + MAX_PAR_TIRAGE)));
    }
    return sortie;
  }

  // Passwords come from items, which may hold any JSON value: the item model's one conversion
  // to text, looked up at each call; a client without the model scores text only.
  function texte(v) {
    if (typeof VaultModel !== 'undefined' && VaultModel && typeof VaultModel.text === 'function') return VaultModel.text(v);
    return typeof v === 'string' ? v : '';
  }

  // A stored time that is no number (an object another client wrote) is no time at all.
  function temps(v) {
    if (typeof v === 'number') return v;
    if (typeof v === 'string' && v.trim() !== '') return Number(v);
    return NaN;
  }

  const estObjet = (e) => typeof e === 'object' && e !== null;

  function modele() {
    if (typeof VaultModel === 'undefined') throw new Error('Modèle du coffre indisponible');
    return VaultModel;
  }

  function generatePassword(opts) {
    const o = opts || {};
    const ambigus = !o.noAmbig;
    const jeux = [];
    if (o.upper) jeux.push(ambigus ? UPPER + UPPER_AMBIG : UPPER);
    if (o.lower) jeux.push(ambigus ? LOWER + LOWER_AMBIG : LOWER);
    if (o.digits) jeux.push(ambigus ? DIGITS + DIGITS_AMBIG : DIGITS);
    if (o.symbols) jeux.push(SYMBOLS);
    if (jeux.length === 0) jeux.push(LOWER);
    const alphabet = jeux.join('');
    const demande = Math.floor(Number(o.length)) || 0;
    const longueur = Math.max(demande, jeux.length);

    const tirages = entiersAleatoires(longueur);
    const car = new Array(longueur);
    for (let i = 0; i < longueur; i += 1) {
      const jeu = i < jeux.length ? jeux[i] : alphabet;
      car[i] = jeu[tirages[i] % jeu.length];
    }
    // A separate batch, so that where the mandatory characters end up owes nothing to which
    // characters were drawn.
    const melange = entiersAleatoires(longueur);
    for (let i = longueur - 1; i > 0; i -= 1) {
      const j = melange[i] % (i + 1);
      const t = car[i];
      car[i] = car[j];
      car[j] = t;
    }
    return car.join('');
  }

  function generatePassphrase(words = 4) {
    const n = Math.max(0, Math.floor(Number(words)) || 0);
    const tirages = entiersAleatoires(n);
    const mots = new Array(n);
    for (let k = 0; k < n; k += 1) mots[k] = WORDLIST[tirages[k] % WORDLIST.length];
    return mots.join('-');
  }

  function strengthScore(pwd) {
    const p = texte(pwd);
    if (p === '') {
      return { score: 0, label: '—', color: 'var(--text3)' };
    }
    let score = 0;
    for (const seuil of [8, 12, 16, 20]) if (p.length >= seuil) score += 1;
    if (/[A-Z]/.test(p)) score += 1;
    if (/[a-z]/.test(p)) score += 1;
    if (/[0-9]/.test(p)) score += 1;
    if (/[^A-Za-z0-9]/.test(p)) score += 1;
    const niveau = NIVEAUX.find((x) => score <= x.max);
    return { score, label: niveau.label, color: niveau.color };
  }

  function entropy(pwd) {
    const p = texte(pwd);
    let pool = 0;
    if (/[a-z]/.test(p)) pool += 26;
    if (/[A-Z]/.test(p)) pool += 26;
    if (/[0-9]/.test(p)) pool += 10;
    if (/[^A-Za-z0-9]/.test(p)) pool += 32;
    if (pool === 0) return 0;
    return Math.round(p.length * Math.log2(pool));
  }

  function checkBreached(pwd) {
    const p = texte(pwd).toLowerCase();
    if (p === '') return false;
    return COMMON.some((entree) => p.includes(entree));
  }

  function isReused(pwd, entries, currentId) {
    const m = modele();
    return (entries || []).some((e) => estObjet(e) && e.id !== currentId && m.auditPassword(e) === pwd);
  }

  function daysSince(ts) {
    return Math.floor((Date.now() - temps(ts)) / JOUR_MS);
  }

  function auditVault(allEntries) {
    const m = modele();
    const entrees = (allEntries || []).filter(estObjet);
    const audites = [];
    const motsDePasse = [];
    // A Map, not an object: a password is user data and may be "__proto__" or "constructor".
    const comptes = new Map();
    for (const e of entrees) {
      if (e.trashed || !m.hasAuditPassword(e)) continue;
      const p = m.auditPassword(e);
      audites.push(e);
      motsDePasse.push(p);
      comptes.set(p, (comptes.get(p) || 0) + 1);
    }

    const weak = [];
    const reused = [];
    const breached = [];
    const old = [];
    const dernierReutilise = new Map();
    for (let i = 0; i < audites.length; i += 1) {
      const e = audites[i];
      const p = motsDePasse[i];
      if (strengthScore(p).score <= SEUIL_FAIBLE) weak.push(e);
      if (comptes.get(p) > 1) {
        reused.push(e);
        // Map keeps the first insertion's place, so the order is that of first occurrence
        // while the value ends as the last item with the password.
        dernierReutilise.set(p, e);
      }
      if (checkBreached(p)) breached.push(e);
      const depuis = e.updated || e.created;
      if (daysSince(depuis) > JOURS_ANCIEN) old.push(e);
    }
    const expired = entrees.filter((e) => !e.trashed && m.isExpired(e));

    const score = Math.max(
      0,
      100
        - POIDS.weak * weak.length
        - POIDS.reused * reused.length
        - POIDS.breached * breached.length
        - POIDS.old * old.length
        - POIDS.expired * expired.length,
    );
    // The other clients read counts as a plain record; without a prototype, a password
    // named like an Object member is an ordinary key.
    const counts = Object.create(null);
    for (const [p, n] of comptes) counts[p] = n;

    return {
      weak,
      reused,
      uniqueReused: [...dernierReutilise.values()],
      breached,
      old,
      expired,
      score,
      counts,
    };
  }

  return Object.freeze({
    UPPER,
    LOWER,
    DIGITS,
    SYMBOLS,
    WORDLIST,
    COMMON,
    generatePassword,
    generatePassphrase,
    strengthScore,
    checkBreached,
    isReused,
    daysSince,
    entropy,
    auditVault,
  });
})();
