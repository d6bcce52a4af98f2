// The item model shared with the service's other clients (web portal, browser extension): the
// declarative registry of item types and their fields, and the accessors that read an item
// through it. Type keys, field keys and kinds are stored inside users' encrypted items, and
// every client must read the same stored item the same way, so none of them may change.
//
// Every lookup keyed by user data goes through a Map or an own-property check: a field, type
// or icon called "__proto__" or "toString" must read as an ordinary unknown key.
const VaultModel = (() => {
  'use strict';

  const hasOwn = (objet, cle) => Object.prototype.hasOwnProperty.call(objet, cle);

  // Absent, null, false, 0 and the empty text all count as "not filled in".
  const present = (v) => v !== undefined && v !== null && v !== false && v !== 0 && v !== '';

  const estObjet = (v) => typeof v === 'object' && v !== null;

  // The one conversion of a stored value to text, for every client module that makes text of
  // one. A member may hold any JSON value (other clients wrote it, or another user shared it),
  // and String() throws on an object whose toString is not a function, or on an array holding
  // one. Text stays as it is, numbers and booleans read as usual; anything else is no text, or,
  // with `json`, its JSON text, where the user should see what is stored rather than nothing.
  function text(v, json = false) {
    if (typeof v === 'string') return v;
    if (typeof v === 'number' || typeof v === 'boolean' || typeof v === 'bigint') return String(v);
    if (json && estObjet(v)) {
      try {
        const j = JSON.stringify(v);
        return typeof j === 'string' ? j : '';
      } catch {
        return '';
      }
    }
    return '';
  }

  const JOUR_MS = 86400000;

  // ---------------------------------------------------------------------------------------
  // Palette

  const COLORS = Object.freeze(
    [
      ['slate', 'Ardoise', 222, 12],
      ['red', 'Rouge', 2, 78],
      ['orange', 'Orange', 24, 84],
      ['amber', 'Ambre', 42, 88],
      ['green', 'Vert', 150, 62],
      ['teal', 'Sarcelle', 178, 58],
      ['blue', 'Bleu', 212, 82],
      ['indigo', 'Indigo', 244, 76],
      ['violet', 'Violet', 268, 74],
      ['pink', 'Rose', 328, 74],
    ].map(([key, label, h, s]) => Object.freeze({ key, label, h, s })),
  );
  const COULEUR_PAR_CLE = new Map(COLORS.map((c) => [c.key, c]));

  function colorCss(cle, kind = 'solid') {
    const c = COULEUR_PAR_CLE.get(cle) || COULEUR_PAR_CLE.get('indigo');
    switch (kind) {
      case 'soft':
        return `hsl(${c.h} ${c.s}% 55% / 0.16)`;
      case 'border':
        return `hsl(${c.h} ${c.s}% 55% / 0.40)`;
      case 'text':
        return `hsl(${c.h} ${Math.min(c.s + 6, 92)}% 62%)`;
      default:
        return `hsl(${c.h} ${c.s}% 58%)`;
    }
  }

  // ---------------------------------------------------------------------------------------
  // Field descriptors

  // Optional members of a field, in the order every client lists them.
  const EXTRAS = ['copy', 'autofill', 'gen', 'strength', 'ph', 'mono', 'half', 'format', 'expiry', 'big', 'opts'];

  function champ(key, label, kind = 'text', extras = {}) {
    const f = { key, label, kind };
    for (const nom of EXTRAS) {
      if (hasOwn(extras, nom)) f[nom] = nom === 'opts' ? Object.freeze(extras.opts.slice()) : extras[nom];
    }
    return Object.freeze(f);
  }

  const SECRETS = new Set(['password', 'secret', 'pin', 'totp']);

  // Any 16 characters of the Base32 alphabet do as the example secret.
  const EXEMPLE_TOTP = 'JBSWY3DPEHPK3PXP';

  // The seven descriptors several types share, identical.
  const C = Object.freeze({
    username: champ('username', 'Identifiant', 'text', { copy: true, autofill: 'username' }),
    email: champ('email', 'Adresse e-mail', 'email', { copy: true }),
    password: champ('password', 'Mot de passe', 'password', { copy: true, gen: true, strength: true }),
    url: champ('url', 'Adresse du site', 'url', { copy: true }),
    totp: champ('totp', 'Clé 2FA (TOTP)', 'totp', { ph: EXEMPLE_TOTP }),
    host: champ('host', 'Hôte / IP', 'text', { copy: true, mono: true }),
    port: champ('port', 'Port', 'number', { half: true }),
  });

  // ---------------------------------------------------------------------------------------
  // Masks and cuts. Lengths count code points, so a character outside the Basic Multilingual
  // Plane is never split in half.

  const sansBlancs = (v) => Array.from(text(v).replace(/\s+/g, ''));

  function maskCard(n) {
    const c = sansBlancs(n);
    return c.length >= 4 ? '•••• ' + c.slice(-4).join('') : c.join('');
  }

  function maskTail(v, keep) {
    const c = sansBlancs(v);
    return c.length > keep ? '••• ' + c.slice(-keep).join('') : c.join('');
  }

  function firstLine(t) {
    if (!present(t)) return '';
    const ligne = Array.from(text(t).split('\n', 1)[0]);
    return ligne.length > 60 ? ligne.slice(0, 60).join('') + '…' : ligne.join('');
  }

  // ---------------------------------------------------------------------------------------
  // Types

  // Subtitle rules read the item's `fields` only, never the flat members of older items.
  const champDe = (e, cle) => {
    const f = e.fields;
    if (!estObjet(f) || !hasOwn(f, cle)) return '';
    return present(f[cle]) ? text(f[cle]) : '';
  };
  const premier = (e, ...cles) => {
    for (const cle of cles) {
      const v = champDe(e, cle);
      if (v !== '') return v;
    }
    return '';
  };
  const masque = (cle, keep) => (e) => {
    const v = champDe(e, cle);
    return v === '' ? '' : maskTail(v, keep);
  };

  const GROUP_ORDER = Object.freeze(['Connexions', 'Finance', 'Identité', 'Développeur', 'Notes']);

  function type(key, label, icon, color, group, fields, pw, sub, hint) {
    const t = { key, label, icon, color, group };
    if (hint !== undefined) t.hint = hint;
    t.fields = Object.freeze(fields);
    t.pw = pw;
    t.sub = sub;
    return Object.freeze(t);
  }

  const TYPES = Object.freeze([
    // Connexions
    type('login', 'Connexion', 'key', 'indigo', 'Connexions',
      [C.username, C.password, C.url, C.totp],
      'password', (e) => premier(e, 'username', 'email'), 'Site web ou application'),
    type('emailAccount', 'Compte e-mail', 'mail', 'blue', 'Connexions', [
      C.email,
      C.password,
      champ('imap', 'Serveur IMAP/POP', 'text', { mono: true }),
      champ('smtp', 'Serveur SMTP', 'text', { mono: true }),
      C.totp,
    ], 'password', (e) => champDe(e, 'email')),
    type('wifi', 'Wi-Fi', 'wifi', 'teal', 'Connexions', [
      champ('ssid', 'Nom du réseau (SSID)', 'text', { copy: true }),
      C.password,
      champ('security', 'Sécurité', 'select', { opts: ['WPA3', 'WPA2', 'WPA', 'WEP', 'Ouvert'] }),
    ], 'password', (e) => champDe(e, 'ssid')),
    type('router', 'Routeur', 'antenna', 'teal', 'Connexions', [
      C.host,
      C.username,
      C.password,
      champ('adminUrl', 'Interface admin', 'url', { copy: true }),
    ], 'password', (e) => champDe(e, 'host')),
    type('nas', 'NAS', 'hardDrive', 'slate', 'Connexions', [
      C.host,
      C.username,
      C.password,
      champ('shareUrl', "URL d'accès", 'url', { copy: true }),
    ], 'password', (e) => champDe(e, 'host')),
    type('vpn', 'VPN', 'shield', 'green', 'Connexions', [
      champ('server', 'Serveur', 'text', { copy: true, mono: true }),
      C.username,
      C.password,
      champ('protocol', 'Protocole', 'select', { opts: ['WireGuard', 'OpenVPN', 'IKEv2', 'L2TP', 'PPTP'] }),
    ], 'password', (e) => champDe(e, 'server')),
    type('server', 'Serveur', 'server', 'slate', 'Connexions', [
      C.host,
      C.port,
      C.username,
      C.password,
      champ('os', 'Système'),
    ], 'password', (e) => champDe(e, 'host')),
    type('database', 'Base de données', 'database', 'amber', 'Connexions', [
      champ('engine', 'Moteur', 'select', {
        opts: ['MySQL', 'PostgreSQL', 'MariaDB', 'MongoDB', 'Redis', 'SQLite', 'SQL Server', 'Oracle'],
      }),
      C.host,
      C.port,
      champ('dbname', 'Base', 'text', { copy: true }),
      C.username,
      C.password,
      champ('connString', 'Chaîne de connexion', 'secret'),
    ], 'password', (e) => (champDe(e, 'engine') + ' ' + champDe(e, 'host')).trim()),

    // Finance
    type('card', 'Carte bancaire', 'creditCard', 'violet', 'Finance', [
      champ('cardholder', 'Titulaire', 'text', { copy: true }),
      champ('number', 'Numéro de carte', 'text', { copy: true, mono: true, format: 'card' }),
      // A month, not the item's expiry: a card expires only through `expiresAt`.
      champ('expiry', 'Expiration', 'month', { half: true }),
      champ('cvv', 'CVV', 'pin', { copy: true, half: true }),
      champ('pin', 'Code PIN', 'pin', { copy: true, half: true }),
      champ('bank', 'Banque émettrice'),
    ], null, (e) => {
      const v = champDe(e, 'number');
      return v === '' ? '' : maskCard(v);
    }),
    type('bankAccount', 'Compte bancaire', 'landmark', 'green', 'Finance', [
      champ('bank', 'Banque'),
      champ('holder', 'Titulaire'),
      champ('iban', 'IBAN', 'text', { copy: true, mono: true }),
      champ('bic', 'BIC / SWIFT', 'text', { copy: true, mono: true }),
      champ('accountNumber', 'Numéro de compte', 'text', { copy: true, mono: true }),
    ], null, (e) => masque('iban', 4)(e) || champDe(e, 'bank')),
    type('crypto', 'Portefeuille crypto', 'coins', 'amber', 'Finance', [
      champ('coin', 'Actif / réseau', 'text', { ph: 'BTC, ETH…' }),
      champ('address', 'Adresse publique', 'text', { copy: true, mono: true }),
      champ('seed', 'Phrase de récupération (seed)', 'secret'),
      champ('privateKey', 'Clé privée', 'secret'),
      champ('wallet', 'Portefeuille'),
    ], null, (e) => champDe(e, 'coin')),

    // Identité
    type('identity', 'Identité', 'idCard', 'blue', 'Identité', [
      champ('fullName', 'Nom complet', 'text', { copy: true }),
      champ('birthDate', 'Date de naissance', 'date', { half: true }),
      champ('phone', 'Téléphone', 'tel', { copy: true, half: true }),
      C.email,
      champ('address', 'Adresse postale', 'textarea'),
    ], null, (e) => champDe(e, 'fullName')),
    type('passport', 'Passeport', 'passport', 'red', 'Identité', [
      champ('fullName', 'Nom complet'),
      champ('number', 'N° de passeport', 'text', { copy: true, mono: true }),
      champ('country', 'Pays émetteur', 'text', { half: true }),
      champ('nationality', 'Nationalité', 'text', { half: true }),
      champ('issue', 'Délivré le', 'date', { half: true }),
      champ('expiry', 'Expire le', 'date', { half: true, expiry: true }),
    ], null, (e) => masque('number', 3)(e) || champDe(e, 'fullName')),
    type('license', 'Permis de conduire', 'car', 'orange', 'Identité', [
      champ('fullName', 'Titulaire'),
      champ('number', 'N° de permis', 'text', { copy: true, mono: true }),
      champ('categories', 'Catégories', 'text', { half: true }),
      champ('country', 'Pays / État', 'text', { half: true }),
      champ('issue', 'Délivré le', 'date', { half: true }),
      champ('expiry', 'Expire le', 'date', { half: true, expiry: true }),
    ], null, masque('number', 3)),
    type('insurance', 'Assurance', 'umbrella', 'teal', 'Identité', [
      champ('company', 'Assureur'),
      champ('kind', 'Type', 'select', {
        opts: ['Santé', 'Auto', 'Habitation', 'Vie', 'Responsabilité civile', 'Voyage', 'Autre'],
      }),
      champ('policyNumber', 'N° de police', 'text', { copy: true, mono: true }),
      champ('phone', 'Téléphone assistance', 'tel', { copy: true }),
      champ('expiry', 'Échéance', 'date', { expiry: true }),
    ], null, (e) => champDe(e, 'company')),
    type('health', 'Santé', 'heartPulse', 'red', 'Identité', [
      champ('holder', 'Bénéficiaire'),
      champ('ssn', 'N° de sécurité sociale', 'text', { copy: true, mono: true }),
      champ('bloodType', 'Groupe sanguin', 'text', { half: true }),
      champ('allergies', 'Allergies', 'text', { half: true }),
      champ('doctor', 'Médecin traitant'),
      champ('notes2', 'Informations médicales', 'textarea'),
    ], null, (e) => champDe(e, 'holder')),

    // Développeur
    type('apiKey', 'Clé API', 'plug', 'green', 'Développeur', [
      champ('service', 'Service'),
      champ('key', 'Clé API', 'secret', { copy: true }),
      champ('secret', 'Secret / clé privée', 'secret', { copy: true }),
      champ('env', 'Environnement', 'select', { opts: ['Production', 'Staging', 'Développement', 'Test'] }),
      C.url,
    ], null, (e) => champDe(e, 'service')),
    type('token', 'Token / Jeton', 'ticket', 'orange', 'Développeur', [
      champ('service', 'Service'),
      champ('token', 'Jeton', 'secret', { copy: true }),
      champ('kind', 'Type', 'select', { opts: ['Bearer', 'OAuth', 'Personal Access', 'Refresh', 'JWT', 'Autre'] }),
      champ('scope', 'Portée / scopes'),
      champ('expiry', 'Expiration', 'date', { expiry: true }),
    ], null, (e) => champDe(e, 'service')),
    type('sshKey', 'Clé SSH', 'terminal', 'slate', 'Développeur', [
      champ('label2', 'Nom / hôte cible'),
      // Not the shared descriptor: an SSH user name is no form-filling role.
      champ('username', 'Utilisateur', 'text', { copy: true }),
      champ('publicKey', 'Clé publique', 'secret', { copy: true }),
      champ('privateKey', 'Clé privée', 'secret', { copy: true }),
      champ('passphrase', 'Phrase de passe', 'password'),
      champ('fingerprint', 'Empreinte', 'text', { mono: true }),
    ], null, (e) => premier(e, 'label2', 'username')),
    type('certificate', 'Certificat', 'scroll', 'amber', 'Développeur', [
      champ('domain', 'Domaine / CN', 'text', { copy: true }),
      champ('issuer', 'Émetteur (CA)'),
      champ('cert', 'Certificat (PEM)', 'secret', { copy: true }),
      champ('privateKey', 'Clé privée', 'secret', { copy: true }),
      champ('expiry', 'Expire le', 'date', { expiry: true }),
    ], null, (e) => champDe(e, 'domain')),
    type('softwareLicense', 'Licence logicielle', 'fileKey', 'violet', 'Développeur', [
      champ('product', 'Logiciel'),
      champ('licenseKey', 'Clé de licence', 'secret', { copy: true }),
      champ('version', 'Version', 'text', { half: true }),
      champ('seats', 'Postes', 'number', { half: true }),
      champ('owner', 'Enregistré au nom de'),
      champ('purchased', 'Acheté le', 'date', { half: true }),
      champ('expiry', 'Expire le', 'date', { half: true, expiry: true }),
    ], null, (e) => champDe(e, 'product')),

    // Notes
    type('secureNote', 'Note sécurisée', 'stickyNote', 'amber', 'Notes', [
      champ('body', 'Contenu', 'textarea', { big: true }),
    ], null, (e) => firstLine(champDe(e, 'body'))),
    type('document', 'Document sensible', 'fileText', 'blue', 'Notes', [
      champ('reference', 'Référence', 'text', { copy: true }),
      champ('issuer', 'Émetteur'),
      champ('content', 'Détails / contenu', 'textarea', { big: true }),
    ], null, (e) => champDe(e, 'reference')),
  ]);

  const TYPE_PAR_CLE = new Map(TYPES.map((t) => [t.key, t]));
  const LOGIN = TYPE_PAR_CLE.get('login');

  function get(typeKey) {
    return TYPE_PAR_CLE.get(typeKey) || LOGIN;
  }

  function all() {
    return TYPES.slice();
  }

  function groups() {
    return GROUP_ORDER.map((name) => ({ name, types: TYPES.filter((t) => t.group === name) }));
  }

  // ---------------------------------------------------------------------------------------
  // Accessors

  const typeDe = (e) => get(estObjet(e) ? e.type : undefined);

  function val(e, cle) {
    if (!estObjet(e)) return '';
    if (estObjet(e.fields) && hasOwn(e.fields, cle)) return e.fields[cle];
    if (hasOwn(e, cle)) return e[cle];
    return '';
  }

  // The accessors below give text, whatever the member holds.
  const valPresente = (e, cle) => {
    const v = val(e, cle);
    return present(v) ? text(v) : '';
  };

  function password(e) {
    const pw = typeDe(e).pw;
    return valPresente(e, pw === null ? 'password' : pw);
  }

  function username(e) {
    return valPresente(e, 'username') || valPresente(e, 'email');
  }

  const url = (e) => valPresente(e, 'url');
  const totp = (e) => valPresente(e, 'totp');

  // A password that is no text (an object another client stored) is not audited: it has no
  // text to score or to compare.
  function hasAuditPassword(e) {
    return auditPassword(e) !== '';
  }

  function auditPassword(e) {
    const pw = typeDe(e).pw;
    return pw === null ? '' : valPresente(e, pw);
  }

  function subtitle(e) {
    try {
      const s = typeDe(e).sub(e);
      return present(s) ? text(s) : '';
    } catch {
      return '';
    }
  }

  // Emoji that older items and folders stored as their icon, matched code point for code point
  // (the variation selector U+FE0F included where it is written).
  const LEGACY_ICONS = new Map([
    ['\u{1F511}', 'key'],
    ['\u2709\uFE0F', 'mail'],
    ['\u{1F4F6}', 'wifi'],
    ['\u{1F4E1}', 'antenna'],
    ['\u{1F5C4}\uFE0F', 'hardDrive'],
    ['\u{1F6E1}\uFE0F', 'shield'],
    ['\u{1F5A7}', 'server'],
    ['\u{1F4BE}', 'database'],
    ['\u{1F4B3}', 'creditCard'],
    ['\u{1F3E6}', 'landmark'],
    ['\u{1FA99}', 'coins'],
    ['\u{1FAAA}', 'idCard'],
    ['\u{1F6C2}', 'passport'],
    ['\u{1F697}', 'car'],
    ['\u2602\uFE0F', 'umbrella'],
    ['\u2695\uFE0F', 'heartPulse'],
    ['\u{1F50C}', 'plug'],
    ['\u{1F3AB}', 'ticket'],
    ['\u{1F510}', 'lock'],
    ['\u{1F4DC}', 'scroll'],
    ['\u{1F9FE}', 'fileKey'],
    ['\u{1F4DD}', 'stickyNote'],
    ['\u{1F4C4}', 'fileText'],
    ['\u{1F310}', 'globe'],
    ['\u{1F4F1}', 'smartphone'],
    ['\u{1F4BC}', 'briefcase'],
    ['\u{1F3AE}', 'gamepad'],
    ['\u{1F4E6}', 'box'],
    ['\u{1F4C1}', 'folder'],
    ['\u2B50', 'star'],
    ['\u{1F3E0}', 'home'],
    ['\u2764\uFE0F', 'heart'],
  ]);

  // The icon set is another module and may be missing (a client that draws no glyphs); it is
  // looked up at each call, never at load time.
  const jeuIcones = () =>
    typeof Icons !== 'undefined' && Icons !== null && typeof Icons.has === 'function' ? Icons : null;

  function iconNameFor(valeur, repli = 'folder') {
    if (!present(valeur)) return repli;
    const jeu = jeuIcones();
    if (jeu !== null && jeu.has(valeur)) return valeur;
    return LEGACY_ICONS.get(valeur) || repli;
  }

  function iconName(e) {
    const t = typeDe(e);
    return estObjet(e) && present(e.icon) ? iconNameFor(e.icon, t.icon) : t.icon;
  }

  function color(e) {
    return estObjet(e) && present(e.color) ? e.color : typeDe(e).color;
  }

  function searchText(e) {
    const t = typeDe(e);
    const morceaux = [
      estObjet(e) && present(e.name) ? text(e.name) : '',
      subtitle(e),
      estObjet(e) && Array.isArray(e.tags) ? e.tags.map((tag) => text(tag)).filter((tag) => tag !== '').join(' ') : '',
      t.label,
    ];
    // A value that is no text adds nothing, not even a space.
    const ajouter = (v) => {
      const morceau = present(v) ? text(v) : '';
      if (morceau !== '') morceaux.push(morceau);
    };
    for (const f of t.fields) {
      if (!SECRETS.has(f.kind)) ajouter(val(e, f.key));
    }
    if (estObjet(e)) ajouter(e.notes);
    return morceaux.join(' ').toLowerCase();
  }

  function copyables(e) {
    const liste = [];
    for (const f of typeDe(e).fields) {
      const v = val(e, f.key);
      if (!present(v)) continue;
      if (f.copy === true || f.kind === 'password' || f.kind === 'secret') {
        liste.push({
          key: f.key,
          label: f.label,
          value: v,
          secret: f.kind === 'password' || f.kind === 'secret' || f.kind === 'pin',
        });
      }
    }
    return liste;
  }

  // Expiry dates come from date inputs (YYYY-MM-DD); the other clients may also have written a
  // full ISO date-time or the French DD/MM/YYYY. Anything else is not read as a date: the
  // platform's lenient date parser reads the same text differently from one browser to another.
  const DATE_ISO = /^(\d{4})-(\d{2})-(\d{2})$/;
  const DATE_HEURE_ISO = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,3})?)?(Z|[+-]\d{2}:\d{2})$/;
  const DATE_FR = /^(\d{2})\/(\d{2})\/(\d{4})$/;

  function jourUtc(a, m, j) {
    const ts = Date.UTC(a, m - 1, j);
    const d = new Date(ts);
    // Date.UTC rolls 2026-02-30 over into March: such a text is no date.
    return d.getUTCFullYear() === a && d.getUTCMonth() === m - 1 && d.getUTCDate() === j ? ts : null;
  }

  function lireDate(v) {
    if (typeof v !== 'string') return null;
    const s = v.trim();
    let m = DATE_ISO.exec(s);
    if (m) return jourUtc(Number(m[1]), Number(m[2]), Number(m[3]));
    m = DATE_FR.exec(s);
    if (m) return jourUtc(Number(m[3]), Number(m[2]), Number(m[1]));
    if (DATE_HEURE_ISO.test(s)) {
      const ts = Date.parse(s);
      return Number.isFinite(ts) ? ts : null;
    }
    return null;
  }

  // A stored time is a number; other clients may have written it as digits or as a date text.
  // Anything else is no time: compared with the clock, an object would throw, or read as a date
  // it is not.
  function lireTemps(v) {
    if (typeof v === 'number') return Number.isFinite(v) ? v : null;
    if (typeof v !== 'string') return null;
    if (/^\s*\d+\s*$/.test(v)) return Number(v);
    return lireDate(v);
  }

  function expiryTs(e) {
    if (estObjet(e) && present(e.expiresAt)) {
      const ts = lireTemps(e.expiresAt);
      if (ts !== null) return ts;
    }
    for (const f of typeDe(e).fields) {
      if (f.expiry !== true) continue;
      const v = val(e, f.key);
      if (!present(v)) continue;
      const ts = lireDate(v);
      if (ts !== null) return ts;
    }
    return null;
  }

  function isExpired(e) {
    const ts = expiryTs(e);
    return ts !== null && ts < Date.now();
  }

  function expiresSoon(e, days = 30) {
    const ts = expiryTs(e);
    if (ts === null) return false;
    const maintenant = Date.now();
    return ts >= maintenant && ts < maintenant + days * JOUR_MS;
  }

  // ---------------------------------------------------------------------------------------
  // Constructors

  const MEMBRES_PLATS = ['username', 'password', 'url', 'totp'];

  // A shallow copy whose members are all own data members. Object.assign would turn a stored
  // "__proto__" member into the copy's prototype, so such an object is spread instead; the
  // others go through Object.assign because V8 makes a spread copy slow to extend, and
  // normalize extends every item of the vault.
  const copie = (objet) => (hasOwn(objet, '__proto__') ? { ...objet } : Object.assign({}, objet));

  function normalize(raw) {
    if (!estObjet(raw) || Array.isArray(raw)) throw new TypeError('élément illisible');
    const e = copie(raw);
    if (!present(e.fields) || !estObjet(e.fields)) e.fields = {};

    if (!present(e.type)) {
      e.type = 'login';
      // A copy: `fields` is shared with the stored object, which must not change.
      const fields = copie(e.fields);
      for (const cle of MEMBRES_PLATS) {
        if (hasOwn(e, cle) && e[cle] !== '' && !hasOwn(fields, cle)) {
          Object.defineProperty(fields, cle, { value: e[cle], enumerable: true, writable: true, configurable: true });
        }
      }
      e.fields = fields;
    }

    e.name = present(e.name) ? e.name : '';
    e.tags = Array.isArray(e.tags) ? e.tags : [];
    e.favourite = present(e.favourite);
    e.archived = present(e.archived);
    e.trashed = present(e.trashed);
    e.color = present(e.color) ? e.color : null;
    e.icon = present(e.icon) ? e.icon : null;
    e.expiresAt = present(e.expiresAt) ? e.expiresAt : null;
    e.passwordHistory = Array.isArray(e.passwordHistory) ? e.passwordHistory : [];
    e.created = present(e.created) ? e.created : Date.now();
    e.updated = present(e.updated) ? e.updated : e.created;

    if (!hasOwn(e, 'categoryId')) e.categoryId = present(e.folderId) ? e.folderId : null;
    return e;
  }

  function blank(typeKey, folderId = null) {
    return {
      type: typeKey,
      name: '',
      fields: {},
      tags: [],
      notes: '',
      categoryId: folderId === undefined ? null : folderId,
      favourite: false,
      archived: false,
      trashed: false,
      color: null,
      icon: null,
      expiresAt: null,
      passwordHistory: [],
    };
  }

  return Object.freeze({
    text,
    COLORS,
    colorCss,
    get,
    all,
    groups,
    val,
    password,
    username,
    url,
    totp,
    hasAuditPassword,
    auditPassword,
    subtitle,
    iconNameFor,
    iconName,
    color,
    searchText,
    copyables,
    expiryTs,
    isExpired,
    expiresSoon,
    normalize,
    blank,
    maskCard,
  });
})();
