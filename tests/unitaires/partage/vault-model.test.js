'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { charger, versHote } = require('../harnais.js');

const h = charger(['js/partage/icons.js', 'js/partage/vault-model.js']);
const VaultModel = h.obtenir('VaultModel');

const fixture = (nom) => fs.readFileSync(path.join(__dirname, 'fixtures', nom), 'utf8');
const JOUR = 86400000;

// The model with its clock fixed, for the rules that compare a time with now: with the real
// clock a millisecond that passes between building an item and reading it moves a boundary.
const MAINTENANT = Date.UTC(2026, 5, 15, 12, 0, 0);
const horloge = charger(['js/partage/icons.js', 'js/partage/vault-model.js']);
horloge.executer(`Date.now = () => ${MAINTENANT};`);
const ModeleFixe = horloge.obtenir('VaultModel');

function gelerEnProfondeur(v) {
  if (typeof v === 'object' && v !== null) {
    for (const k of Reflect.ownKeys(v)) gelerEnProfondeur(v[k]);
    Object.freeze(v);
  }
  return v;
}

// --- Registry ---------------------------------------------------------------------------

test('the 23 types keep their stored keys, labels, icons, colours, groups and audited field', () => {
  const TYPES = [
    ['login', 'Connexion', 'key', 'indigo', 'Connexions', 'password'],
    ['emailAccount', 'Compte e-mail', 'mail', 'blue', 'Connexions', 'password'],
    ['wifi', 'Wi-Fi', 'wifi', 'teal', 'Connexions', 'password'],
    ['router', 'Routeur', 'antenna', 'teal', 'Connexions', 'password'],
    ['nas', 'NAS', 'hardDrive', 'slate', 'Connexions', 'password'],
    ['vpn', 'VPN', 'shield', 'green', 'Connexions', 'password'],
    ['server', 'Serveur', 'server', 'slate', 'Connexions', 'password'],
    ['database', 'Base de données', 'database', 'amber', 'Connexions', 'password'],
    ['card', 'Carte bancaire', 'creditCard', 'violet', 'Finance', null],
    ['bankAccount', 'Compte bancaire', 'landmark', 'green', 'Finance', null],
    ['crypto', 'Portefeuille crypto', 'coins', 'amber', 'Finance', null],
    ['identity', 'Identité', 'idCard', 'blue', 'Identité', null],
    ['passport', 'Passeport', 'passport', 'red', 'Identité', null],
    ['license', 'Permis de conduire', 'car', 'orange', 'Identité', null],
    ['insurance', 'Assurance', 'umbrella', 'teal', 'Identité', null],
    ['health', 'Santé', 'heartPulse', 'red', 'Identité', null],
    ['apiKey', 'Clé API', 'plug', 'green', 'Développeur', null],
    ['token', 'Token / Jeton', 'ticket', 'orange', 'Développeur', null],
    ['sshKey', 'Clé SSH', 'terminal', 'slate', 'Développeur', null],
    ['certificate', 'Certificat', 'scroll', 'amber', 'Développeur', null],
    ['softwareLicense', 'Licence logicielle', 'fileKey', 'violet', 'Développeur', null],
    ['secureNote', 'Note sécurisée', 'stickyNote', 'amber', 'Notes', null],
    ['document', 'Document sensible', 'fileText', 'blue', 'Notes', null],
  ];
  const tous = VaultModel.all();
  assert.deepEqual(versHote(tous.map((t) => [t.key, t.label, t.icon, t.color, t.group, t.pw])), TYPES);
  for (const t of tous) {
    const membres = ['key', 'label', 'icon', 'color', 'group', ...(t.key === 'login' ? ['hint'] : []), 'fields', 'pw', 'sub'];
    assert.deepEqual(versHote(Object.keys(t)), membres, t.key);
    assert.equal(typeof t.sub, 'function');
  }
  assert.equal(VaultModel.get('login').hint, 'Site web ou application');
});

test('every field keeps its stored key and kind, its label and its flags, in display order', () => {
  const attendu = JSON.parse(fixture('champs-par-type.json'));
  const reel = VaultModel.all().map((t) => ({ type: t.key, fields: versHote(t.fields) }));
  for (const t of reel) {
    for (const f of t.fields) {
      if (f.kind !== 'totp') continue;
      // The example secret is free, but must look like one.
      assert.match(f.ph, /^[A-Z2-7]{16}$/);
      f.ph = '<base32>';
    }
  }
  // Key order too: the other clients list the members in this order.
  assert.equal(JSON.stringify(reel), JSON.stringify(attendu));
});

test('shared descriptors are one and the same object wherever they are reused', () => {
  const champ = (type, cle) => VaultModel.get(type).fields.find((f) => f.key === cle);
  assert.equal(champ('login', 'password'), champ('database', 'password'));
  assert.equal(champ('login', 'username'), champ('vpn', 'username'));
  assert.equal(champ('router', 'host'), champ('server', 'host'));
  assert.equal(champ('login', 'url'), champ('apiKey', 'url'));
  assert.notEqual(champ('sshKey', 'username'), champ('login', 'username'));
  assert.equal('autofill' in champ('sshKey', 'username'), false);
});

test('the registry cannot be changed through what it hands out', () => {
  const login = VaultModel.get('login');
  const refus = (err) => err.name === 'TypeError';
  assert.throws(() => { login.fields[0].kind = 'secret'; }, refus);
  assert.throws(() => { login.fields.push({}); }, refus);
  const liste = VaultModel.all();
  liste.pop();
  assert.equal(VaultModel.all().length, 23);
  VaultModel.groups()[0].types.length = 0;
  assert.equal(VaultModel.groups()[0].types.length, 8);
});

test('get falls back to login for an absent, empty, unknown or inherited key', () => {
  for (const cle of [undefined, null, '', 'inconnu', 'Login', '__proto__', 'toString', 'constructor', 0, {}]) {
    assert.equal(VaultModel.get(cle).key, 'login', String(cle));
  }
  assert.equal(VaultModel.get('card').key, 'card');
});

test('groups come in their fixed order, each with its types in registry order', () => {
  assert.deepEqual(
    versHote(VaultModel.groups().map((g) => [g.name, g.types.map((t) => t.key).join(' ')])),
    [
      ['Connexions', 'login emailAccount wifi router nas vpn server database'],
      ['Finance', 'card bankAccount crypto'],
      ['Identité', 'identity passport license insurance health'],
      ['Développeur', 'apiKey token sshKey certificate softwareLicense'],
      ['Notes', 'secureNote document'],
    ],
  );
});

test('the palette and its CSS tones', () => {
  assert.deepEqual(versHote(VaultModel.COLORS).map((c) => [c.key, c.label, c.h, c.s]), [
    ['slate', 'Ardoise', 222, 12], ['red', 'Rouge', 2, 78], ['orange', 'Orange', 24, 84],
    ['amber', 'Ambre', 42, 88], ['green', 'Vert', 150, 62], ['teal', 'Sarcelle', 178, 58],
    ['blue', 'Bleu', 212, 82], ['indigo', 'Indigo', 244, 76], ['violet', 'Violet', 268, 74],
    ['pink', 'Rose', 328, 74],
  ]);
  const cas = [
    [['green'], 'hsl(150 62% 58%)'],
    [['green', 'solid'], 'hsl(150 62% 58%)'],
    [['green', 'soft'], 'hsl(150 62% 55% / 0.16)'],
    [['green', 'border'], 'hsl(150 62% 55% / 0.40)'],
    [['amber', 'text'], 'hsl(42 92% 62%)'],
    [['slate', 'text'], 'hsl(222 18% 62%)'],
    [['green', 'pastel'], 'hsl(150 62% 58%)'],
    [[null], 'hsl(244 76% 58%)'],
    [['inconnu', 'soft'], 'hsl(244 76% 55% / 0.16)'],
    [['__proto__', 'text'], 'hsl(244 82% 62%)'],
  ];
  for (const [args, css] of cas) assert.equal(VaultModel.colorCss(...args), css, String(args));
});

// --- Accessors ----------------------------------------------------------------------------

test('val prefers fields, even an empty value there, then the flat member, then the empty text', () => {
  const e = { type: 'login', fields: { username: '', url: 'https://a.fr' }, username: 'ancien', password: 'plat' };
  assert.equal(VaultModel.val(e, 'username'), '');
  assert.equal(VaultModel.val(e, 'url'), 'https://a.fr');
  assert.equal(VaultModel.val(e, 'password'), 'plat');
  assert.equal(VaultModel.val(e, 'totp'), '');
  assert.equal(VaultModel.val({ fields: { pin: null } }, 'pin'), null);
  assert.equal(VaultModel.val(null, 'username'), '');
  // Inherited members are no values, but a stored member of any name is.
  assert.equal(VaultModel.val({ fields: {} }, 'toString'), '');
  assert.equal(VaultModel.val({ fields: {} }, 'constructor'), '');
  assert.deepEqual(versHote(VaultModel.val(JSON.parse('{"fields": {"__proto__": "x"}}'), '__proto__')), 'x');
});

test('password, user name, address and one-time secret read through the type', () => {
  const carte = { type: 'card', fields: { number: '4111 1111 1111 1111', pin: '1234' } };
  assert.equal(VaultModel.password(carte), '');
  assert.equal(VaultModel.password({ ...carte, password: 'plat' }), 'plat');
  const login = { type: 'login', fields: { email: 'a@b.fr', password: 'pw', url: 'u', totp: 'JBSW' } };
  assert.equal(VaultModel.password(login), 'pw');
  assert.equal(VaultModel.username(login), 'a@b.fr');
  assert.equal(VaultModel.username({ type: 'login', fields: { username: 'moi', email: 'a@b.fr' } }), 'moi');
  assert.equal(VaultModel.username({ type: 'login', fields: { username: 0 } }), '');
  assert.equal(VaultModel.url(login), 'u');
  assert.equal(VaultModel.totp(login), 'JBSW');
  assert.equal(VaultModel.totp({ type: 'login', fields: { totp: null } }), '');
});

test('the audited password exists only for the connection types', () => {
  const cas = [
    [{ type: 'wifi', fields: { password: 'abc' } }, true, 'abc'],
    [{ type: 'database', fields: { password: '' } }, false, ''],
    [{ type: 'login', fields: {}, password: 'plat' }, true, 'plat'],
    [{ type: 'sshKey', fields: { passphrase: 'phrase secrète' } }, false, ''],
    [{ type: 'card', fields: {}, password: 'plat' }, false, ''],
  ];
  for (const [e, a, pw] of cas) {
    assert.equal(VaultModel.hasAuditPassword(e), a, e.type);
    assert.equal(VaultModel.auditPassword(e), pw, e.type);
  }
});

test('subtitles follow each type rule and read fields only', () => {
  const cas = [
    ['login', { username: 'moi', email: 'a@b.fr' }, 'moi'],
    ['login', { username: '', email: 'a@b.fr' }, 'a@b.fr'],
    ['emailAccount', { email: 'a@b.fr' }, 'a@b.fr'],
    ['wifi', { ssid: 'Maison' }, 'Maison'],
    ['router', { host: '192.168.1.1' }, '192.168.1.1'],
    ['vpn', { server: 'vpn.exemple.fr', host: 'non' }, 'vpn.exemple.fr'],
    ['database', { engine: 'Redis', host: 'db.local' }, 'Redis db.local'],
    ['database', { host: 'db.local' }, 'db.local'],
    ['database', { engine: 'SQLite' }, 'SQLite'],
    ['database', {}, ''],
    ['card', { number: '4111 1111 1111 1234' }, '•••• 1234'],
    ['bankAccount', { iban: 'FR76 3000 6000 0112 3456 7890 189', bank: 'BNP' }, '••• 0189'],
    ['bankAccount', { bank: 'BNP' }, 'BNP'],
    ['crypto', { coin: 'BTC' }, 'BTC'],
    ['identity', { fullName: 'Jeanne Dupont' }, 'Jeanne Dupont'],
    ['passport', { number: '12AB34567', fullName: 'Jeanne' }, '••• 567'],
    ['passport', { fullName: 'Jeanne' }, 'Jeanne'],
    ['license', { number: '123' }, '123'],
    ['insurance', { company: 'MAIF' }, 'MAIF'],
    ['health', { holder: 'Léa' }, 'Léa'],
    ['apiKey', { service: 'Stripe', key: 'sk_live' }, 'Stripe'],
    ['token', { service: 'GitHub' }, 'GitHub'],
    ['sshKey', { username: 'root' }, 'root'],
    ['sshKey', { label2: 'prod', username: 'root' }, 'prod'],
    ['certificate', { domain: 'exemple.fr' }, 'exemple.fr'],
    ['softwareLicense', { product: 'Office' }, 'Office'],
    ['secureNote', { body: 'Première ligne\nseconde' }, 'Première ligne'],
    ['document', { reference: 'REF-1' }, 'REF-1'],
  ];
  for (const [type, fields, sous] of cas) {
    assert.equal(VaultModel.subtitle({ type, fields }), sous, `${type} ${JSON.stringify(fields)}`);
  }
  // Flat members of older items are no source of subtitles, and nothing here may fail.
  assert.equal(VaultModel.subtitle({ type: 'login', username: 'plat' }), '');
  assert.equal(VaultModel.subtitle({ type: 'wifi', fields: 'abîmé' }), '');
  assert.equal(VaultModel.subtitle(null), '');
  assert.equal(VaultModel.subtitle({ type: 'card', fields: { number: null } }), '');
});

test('masks and the first-line cut', () => {
  const cas = [
    ['4111 1111 1111 1234', '•••• 1234'],
    ['4111111111111234', '•••• 1234'],
    ['1234', '•••• 1234'],
    ['12 3', '123'],
    ['', ''],
    [4111111111111234, '•••• 1234'],
  ];
  for (const [v, m] of cas) assert.equal(VaultModel.maskCard(v), m, String(v));
  const tail = (iban) => VaultModel.subtitle({ type: 'bankAccount', fields: { iban } });
  assert.equal(tail('FR76 3000'), '••• 3000');
  assert.equal(tail('FR76'), 'FR76');
  // Characters outside the Basic Multilingual Plane count as one and are never split.
  assert.equal(VaultModel.maskCard('ab😀😀😀😀'), '•••• 😀😀😀😀');

  const note = (body) => VaultModel.subtitle({ type: 'secureNote', fields: { body } });
  assert.equal(note('a'.repeat(60)), 'a'.repeat(60));
  assert.equal(note('a'.repeat(61)), 'a'.repeat(60) + '…');
  assert.equal(note('😀'.repeat(60) + '\nsuite'), '😀'.repeat(60));
  assert.equal(note('\nseconde ligne'), '');
});

test('icon of an item: a stored name, an emoji of older clients, else the type icon', () => {
  const cas = [
    [{ type: 'card', icon: '\u{1F511}' }, 'key'],
    [{ type: 'card', icon: 'globe' }, 'globe'],
    [{ type: 'card', icon: 'inconnu' }, 'creditCard'],
    [{ type: 'card', icon: 'toString' }, 'creditCard'],
    [{ type: 'card', icon: '__proto__' }, 'creditCard'],
    // The variation selector is part of the stored text.
    [{ type: 'card', icon: '\u2709' }, 'creditCard'],
    [{ type: 'card', icon: '\u2709\uFE0F' }, 'mail'],
    [{ type: 'card', icon: null }, 'creditCard'],
    [{ type: 'vpn' }, 'shield'],
    [{}, 'key'],
  ];
  for (const [e, nom] of cas) assert.equal(VaultModel.iconName(e), nom, JSON.stringify(e));
  assert.equal(VaultModel.iconNameFor(''), 'folder');
  assert.equal(VaultModel.iconNameFor('\u{1F4C1}'), 'folder');
  assert.equal(VaultModel.iconNameFor('\u{1F3E0}', 'star'), 'home');
});

test('without the icon set only the emoji of older items are translated', () => {
  const seul = charger(['js/partage/vault-model.js']).obtenir('VaultModel');
  assert.equal(seul.iconNameFor('globe', 'folder'), 'folder');
  assert.equal(seul.iconNameFor('\u{1F310}', 'folder'), 'globe');
  assert.equal(seul.iconName({ type: 'card', icon: 'globe' }), 'creditCard');
});

test('colour of an item: its own if set, else its type colour, unchecked', () => {
  assert.equal(VaultModel.color({ type: 'card', color: 'pink' }), 'pink');
  assert.equal(VaultModel.color({ type: 'card', color: 'fuchsia' }), 'fuchsia');
  assert.equal(VaultModel.color({ type: 'card', color: '' }), 'violet');
  assert.equal(VaultModel.color({ type: 'nope' }), 'indigo');
});

test('the search text holds what can be searched, lower-cased, and never a secret', () => {
  const login = VaultModel.normalize({
    type: 'login',
    name: 'Élysée',
    fields: { username: 'Jeanne', password: 'MotDePasseSecret', url: 'https://Exemple.FR', totp: 'JBSWY3DPEHPK3PXP' },
    tags: ['Perso', 'Banque'],
    notes: 'Question SECRÈTE : chat',
  });
  const t = VaultModel.searchText(login);
  for (const attendu of ['élysée', 'jeanne', 'https://exemple.fr', 'perso banque', 'connexion', 'question secrète : chat']) {
    assert.ok(t.includes(attendu), attendu);
  }
  assert.ok(!t.includes('motdepassesecret'));
  assert.ok(!t.includes('jbswy3dp'));

  const carte = { type: 'card', name: 'Visa', fields: { cardholder: 'J D', number: '4111', cvv: '987', pin: '6543' }, tags: [] };
  const tc = VaultModel.searchText(carte);
  assert.ok(tc.includes('4111'));
  assert.ok(!tc.includes('987') && !tc.includes('6543'));

  // Flat members under keys that the type does not declare are not searched.
  const plat = { type: 'wifi', name: 'Box', fields: { ssid: 'Livebox' }, username: 'admin-plat', tags: [] };
  assert.ok(!VaultModel.searchText(plat).includes('admin-plat'));
  assert.equal(VaultModel.searchText({ type: 'crypto' }), '   portefeuille crypto');
});

test('quick copy lists the copyable and secret fields that are filled, in display order', () => {
  const carte = { type: 'card', fields: { cardholder: 'J D', number: '4111', expiry: '2030-01', cvv: '987', pin: '6543', bank: 'BNP' } };
  assert.deepEqual(versHote(VaultModel.copyables(carte)), [
    { key: 'cardholder', label: 'Titulaire', value: 'J D', secret: false },
    { key: 'number', label: 'Numéro de carte', value: '4111', secret: false },
    { key: 'cvv', label: 'CVV', value: '987', secret: true },
    { key: 'pin', label: 'Code PIN', value: '6543', secret: true },
  ]);
  const login = { type: 'login', fields: { username: 'moi', password: 'pw', totp: 'JBSW' } };
  assert.deepEqual(versHote(VaultModel.copyables(login)).map((c) => [c.key, c.secret]), [['username', false], ['password', true]]);
  // A secret field without the copy flag is still offered.
  const base = { type: 'database', fields: { connString: 'postgres://', os: 'x' } };
  assert.deepEqual(versHote(VaultModel.copyables(base)).map((c) => c.key), ['connString']);
});

test('expiry: the item date first, then the first expiry field that reads as a date', () => {
  const aujourdhui = new Date(MAINTENANT).toISOString().slice(0, 10);
  const plusTard = new Date(MAINTENANT + 400 * JOUR).toISOString().slice(0, 10);
  const cas = [
    [{ type: 'passport', fields: { expiry: '2031-05-04' } }, Date.UTC(2031, 4, 4)],
    [{ type: 'passport', fields: { expiry: '04/05/2031' } }, Date.UTC(2031, 4, 4)],
    [{ type: 'passport', fields: { expiry: '2031-05-04T10:00:00Z' } }, Date.UTC(2031, 4, 4, 10)],
    [{ type: 'passport', fields: { expiry: '2031-02-30' } }, null],
    [{ type: 'passport', fields: { expiry: 'bientôt' } }, null],
    [{ type: 'passport', fields: { issue: '2020-01-01' } }, null],
    [{ type: 'passport', fields: { expiry: '2031-05-04' }, expiresAt: 12345 }, 12345],
    // A card's month field is no expiry.
    [{ type: 'card', fields: { expiry: '2020-01' } }, null],
    [{ type: 'secureNote', fields: { body: '2020-01-01' } }, null],
  ];
  for (const [e, ts] of cas) assert.equal(VaultModel.expiryTs(e), ts, JSON.stringify(e));

  const passe = MAINTENANT - JOUR;
  assert.equal(ModeleFixe.isExpired({ type: 'passport', fields: { expiry: plusTard }, expiresAt: passe }), true);
  assert.equal(ModeleFixe.isExpired({ type: 'passport', fields: { expiry: aujourdhui } }), true);
  assert.equal(ModeleFixe.isExpired({ type: 'passport', fields: { expiry: plusTard } }), false);
  assert.equal(ModeleFixe.isExpired({ type: 'login', fields: {} }), false);
  // Expired means strictly earlier than now.
  assert.equal(ModeleFixe.isExpired({ type: 'login', fields: {}, expiresAt: MAINTENANT }), false);
  assert.equal(ModeleFixe.isExpired({ type: 'login', fields: {}, expiresAt: MAINTENANT - 1 }), true);
});

test('expiresSoon covers the coming days, not what is past nor the last instant', () => {
  const dans = (jours) => ({ type: 'login', fields: {}, expiresAt: MAINTENANT + jours * JOUR });
  assert.equal(ModeleFixe.expiresSoon(dans(-1)), false);
  assert.equal(ModeleFixe.expiresSoon(dans(0)), true);
  assert.equal(ModeleFixe.expiresSoon(dans(29)), true);
  assert.equal(ModeleFixe.expiresSoon(dans(30)), false);
  assert.equal(ModeleFixe.expiresSoon(dans(6), 7), true);
  assert.equal(ModeleFixe.expiresSoon(dans(8), 7), false);
  assert.equal(ModeleFixe.expiresSoon({ type: 'login', fields: {} }), false);
});

// --- Normalisation --------------------------------------------------------------------------

test('an old flat login becomes a login whose fields hold its non-empty values', () => {
  const brut = JSON.parse(fixture('element-ancien.json'));
  const avant = JSON.stringify(brut);
  const e = VaultModel.normalize(brut);
  assert.equal(JSON.stringify(brut), avant);
  assert.deepEqual(Object.keys(e), [
    ...Object.keys(brut),
    'fields', 'type', 'tags', 'favourite', 'archived', 'trashed', 'color', 'icon', 'expiresAt', 'passwordHistory', 'updated',
  ]);
  assert.deepEqual(versHote(e), {
    ...brut,
    fields: { username: 'jeanne.d', password: 'Tr0ub4dor&3', url: 'https://www.banquepopulaire.fr', totp: 'JBSWY3DPEHPK3PXP' },
    type: 'login',
    tags: [],
    favourite: false,
    archived: false,
    trashed: false,
    color: null,
    icon: null,
    expiresAt: null,
    passwordHistory: [],
    updated: 1617181920212,
  });
  assert.equal(VaultModel.password(e), 'Tr0ub4dor&3');
});

test('migration copies every flat value but the empty text and overwrites no field', () => {
  const e = VaultModel.normalize({ username: '', password: 0, url: null, totp: false, fields: { password: 'neuf' } });
  assert.deepEqual(versHote(e.fields), { password: 'neuf', url: null, totp: false });
  assert.equal(e.username, '');
  // Items with a type are never migrated.
  const typé = VaultModel.normalize({ type: 'wifi', password: 'plat', fields: {} });
  assert.deepEqual(versHote(typé.fields), {});
  assert.equal(typé.password, 'plat');
});

test('folders: categoryId from the legacy folderId only when categoryId is missing', () => {
  assert.equal(VaultModel.normalize({ type: 'login', folderId: 'f1' }).categoryId, 'f1');
  assert.equal(VaultModel.normalize({ type: 'login', folderId: 'f1', categoryId: null }).categoryId, null);
  assert.equal(VaultModel.normalize({ type: 'login', folderId: '', categoryId: 'c' }).categoryId, 'c');
  assert.equal(VaultModel.normalize({ type: 'login' }).categoryId, null);
  assert.equal(VaultModel.normalize({ type: 'login', folderId: 'f1' }).folderId, 'f1');
});

test('dates: updated defaults to created, and both to one current time', () => {
  const a = VaultModel.normalize({ type: 'login', created: 1000 });
  assert.equal(a.created, 1000);
  assert.equal(a.updated, 1000);
  const avant = Date.now();
  const b = VaultModel.normalize({ type: 'login' });
  assert.ok(b.created >= avant && b.created <= Date.now());
  assert.equal(b.updated, b.created);
  assert.equal(VaultModel.normalize({ type: 'login', created: 1000, updated: 2000 }).updated, 2000);
});

test('meta members are brought to their types without losing any member', () => {
  const brut = {
    type: 'card', id: 'x1', name: 0, fields: [], tags: 'pas une liste', favourite: 'oui', archived: 0, trashed: 1,
    trashedAt: 5, color: '', icon: 'globe', expiresAt: 0, passwordHistory: {}, created: 7, inconnu: { garde: true },
  };
  const e = versHote(VaultModel.normalize(brut));
  assert.deepEqual(e, {
    type: 'card', id: 'x1', name: '', fields: [], tags: [], favourite: true, archived: false, trashed: true,
    trashedAt: 5, color: null, icon: 'globe', expiresAt: null, passwordHistory: [], created: 7, inconnu: { garde: true },
    updated: 7, categoryId: null,
  });
  assert.deepEqual(versHote(VaultModel.normalize({ type: 'login', fields: 'texte' }).fields), {});
});

test('normalising twice gives the same item and the same JSON text', () => {
  for (const brut of [JSON.parse(fixture('element-ancien.json')), { type: 'wifi', fields: { ssid: 'a' } }, {}]) {
    const une = VaultModel.normalize(brut);
    const deux = VaultModel.normalize(une);
    assert.equal(JSON.stringify(deux), JSON.stringify(une));
    assert.equal(JSON.stringify(VaultModel.normalize(brut)).replace(/"created":\d+,"updated":\d+/, ''),
      JSON.stringify(une).replace(/"created":\d+,"updated":\d+/, ''));
  }
});

test('normalize never changes its argument, even deeply frozen', () => {
  const brut = gelerEnProfondeur(JSON.parse(fixture('element-ancien.json')));
  const avant = JSON.stringify(brut);
  const e = VaultModel.normalize(brut);
  assert.equal(JSON.stringify(brut), avant);
  assert.equal(e.fields.password, 'Tr0ub4dor&3');
  // The result belongs to the caller, who may change it.
  e.name = 'autre';
  e.fields.username = 'autre';
  assert.equal(brut.name, 'Banque Populaire');

  const avecChamps = gelerEnProfondeur({ name: 'x', password: 'plat', fields: { username: 'u' } });
  const f = VaultModel.normalize(avecChamps);
  assert.deepEqual(versHote(f.fields), { username: 'u', password: 'plat' });
  assert.deepEqual(versHote(avecChamps.fields), { username: 'u' });
});

test('a stored "__proto__" member stays a plain member and changes no prototype', () => {
  const brut = JSON.parse('{"type":"login","__proto__":{"trashed":true},"fields":{"__proto__":{"x":1}}}');
  const e = VaultModel.normalize(brut);
  assert.equal(Object.getPrototypeOf(e), h.executer('Object.prototype'));
  assert.equal(e.trashed, false);
  assert.ok(Object.prototype.hasOwnProperty.call(e, '__proto__'));
  assert.match(JSON.stringify(e), /^\{"type":"login","__proto__":\{"trashed":true\},"fields":\{"__proto__":\{"x":1\}\}/);

  // The same in an old flat login, whose fields are copied to take its flat values.
  const ancien = VaultModel.normalize(JSON.parse('{"__proto__":{"trashed":true},"fields":{"__proto__":{"x":1}},"password":"p"}'));
  assert.equal(Object.getPrototypeOf(ancien), h.executer('Object.prototype'));
  assert.equal(Object.getPrototypeOf(ancien.fields), h.executer('Object.prototype'));
  assert.equal(ancien.trashed, false);
  assert.equal(JSON.stringify(ancien.fields), '{"__proto__":{"x":1},"password":"p"}');
});

test('normalize refuses what is no item object rather than invent an item', () => {
  for (const v of [null, undefined, 'texte', 42, [], [{ name: 'x' }]]) {
    assert.throws(() => VaultModel.normalize(v), (err) => err.name === 'TypeError', String(v));
  }
});

test('normalize never assigns an id', () => {
  assert.equal('id' in VaultModel.normalize({ name: 'sans id' }), false);
});

test('blank gives an empty item of the type, without id or dates', () => {
  const attendu = (categoryId) => ({
    type: 'secureNote', name: '', fields: {}, tags: [], notes: '', categoryId, favourite: false, archived: false,
    trashed: false, color: null, icon: null, expiresAt: null, passwordHistory: [],
  });
  assert.equal(JSON.stringify(VaultModel.blank('secureNote')), JSON.stringify(attendu(null)));
  assert.equal(JSON.stringify(VaultModel.blank('secureNote', 'dossier-1')), JSON.stringify(attendu('dossier-1')));
  const a = VaultModel.blank('login');
  const b = VaultModel.blank('login');
  a.fields.username = 'x';
  a.tags.push('t');
  assert.deepEqual(versHote(b.fields), {});
  assert.deepEqual(versHote(b.tags), []);
});
