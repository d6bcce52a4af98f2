'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createHash } = require('node:crypto');
const { RACINE_UI } = require('../harnais.js');
const { demarrer } = require('../../serveur/serveur.js');
const { semerCompte, clesDe } = require('../../serveur/comptes.js');
const { creerPage, versHote } = require('./outils.js');

// A fetch that answers one fixed answer and records what was asked.
function fetchFixe(statut, texte) {
  const appels = [];
  const f = async (adresse, options) => {
    appels.push({ adresse, options });
    return new Response(texte, { status: statut });
  };
  f.appels = appels;
  return f;
}

function pageAvec(fetch) {
  const p = creerPage({ fetch });
  p.Etat.reglages.serveur = 'https://serveur.exemple.test';
  p.Etat.session = { username: 'alice', token: 'jeton-1' };
  return p;
}

async function echec(promesse) {
  try {
    await promesse;
  } catch (e) {
    return { message: e.message, status: e.status, horsLigne: e.horsLigne, mfaRequise: e.mfaRequise };
  }
  assert.fail('la requête devait échouer');
}

test('the error object, by status and kind of body', async () => {
  const cas = [
    // statut, corps, attendu (null: success)
    [200, '{"success":true}', null],
    [200, '{"error":"ignorée en 2xx"}', null],
    [200, 'pas du JSON', { message: 'Erreur serveur (200)', status: 200 }],
    [200, 'null', { message: 'Erreur serveur (200)', status: 200 }],
    [200, '', { message: 'Erreur serveur (200)', status: 200 }],
    [500, '{"error":"Base indisponible"}', { message: 'Base indisponible', status: 500 }],
    [500, '<html>Erreur</html>', { message: 'Erreur serveur (500)', status: 500 }],
    [500, '{"error":""}', { message: 'Erreur serveur (500)', status: 500 }],
    [403, '{"error":"Compte suspendu"}', { message: 'Compte suspendu', status: 403 }],
    [401, '{"success":false}', { message: 'Erreur serveur (401)', status: 401 }],
    [404, '[1,2]', { message: 'Erreur serveur (404)', status: 404 }],
    [302, '{"ok":true}', { message: 'Erreur serveur (302)', status: 302 }],
  ];
  for (const [statut, corps, attendu] of cas) {
    const p = pageAvec(fetchFixe(statut, corps));
    const appel = p.Api.requete('device_register', { methode: 'POST', corps: { a: 1 }, auth: true });
    if (attendu === null) {
      assert.deepEqual(versHote(await appel), JSON.parse(corps), `${statut} ${corps}`);
    } else {
      assert.deepEqual(await echec(appel), { ...attendu, horsLigne: undefined, mfaRequise: undefined }, `${statut} ${corps}`);
    }
  }
});

test('no answer, a time-out or an answer cut half-way is an unreachable server', async (t) => {
  const reseau = pageAvec(async () => { throw new TypeError('fetch failed'); });
  assert.deepEqual(await echec(reseau.Api.chargerCoffre()),
    { message: 'Serveur injoignable.', status: 0, horsLigne: true, mfaRequise: undefined });

  const coupe = pageAvec(async () => ({ status: 200, text: async () => { throw new TypeError('terminated'); } }));
  assert.equal((await echec(coupe.Api.chargerCoffre())).status, 0);

  t.mock.timers.enable({ apis: ['setTimeout'] });
  let signal;
  const suspendue = pageAvec((adresse, options) => {
    signal = options.signal;
    return new Promise((_, rejeter) => options.signal.addEventListener('abort', () => rejeter(new Error('abandon'))));
  });
  const attente = echec(suspendue.Api.chargerCoffre());
  await new Promise(setImmediate);
  t.mock.timers.tick(29999);
  assert.equal(signal.aborted, false);
  t.mock.timers.tick(1);
  assert.deepEqual(await attente, { message: 'Serveur injoignable.', status: 0, horsLigne: true, mfaRequise: undefined });
});

test('the delay runs while nothing moves: a large body earns its own time, each part of the answer restarts it', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const tick = async (ms) => {
    await new Promise(setImmediate);
    t.mock.timers.tick(ms);
    await new Promise(setImmediate);
  };
  // A publish of 6 MB on a line slow enough that its upload alone takes minutes.
  const signaux = [];
  const lente = pageAvec((adresse, options) => {
    signaux.push(options.signal);
    return new Promise((_, rejeter) => options.signal.addEventListener('abort', () => rejeter(new Error('abandon'))));
  });
  const gros = { entrees: [{ id: 'e', data: 'A'.repeat(6000000) }], journaux: [], tousIdsEntrees: ['e'], tousIdsJournaux: [] };
  const envoi = echec(lente.Api.pousserCoffre(gros));
  await tick(5 * 60000);
  assert.equal(signaux[0].aborted, false);
  await tick(10 * 60000);
  assert.equal((await envoi).status, 0);

  // An answer that comes slowly, a part every 25 s for two minutes, then one that stalls.
  let parties;
  const goutte = pageAvec(async (adresse, options) => {
    const corps = new ReadableStream({ start(c) { parties = c; } });
    options.signal.addEventListener('abort', () => parties.error(new Error('abandon')));
    return new Response(corps, { status: 200 });
  });
  const texte = '{"success":true,"entries":[]}';
  const lecture = goutte.Api.chargerCoffre();
  for (let i = 0; i < texte.length; i += 6) {
    await tick(25000);
    parties.enqueue(new TextEncoder().encode(texte.slice(i, i + 6)));
  }
  parties.close();
  assert.deepEqual(versHote(await lecture), JSON.parse(texte));
  const calee = echec(goutte.Api.chargerCoffre());
  await tick(25000);
  parties.enqueue(new TextEncoder().encode('{"succ'));
  await tick(29999);
  await tick(1);
  assert.deepEqual(await calee, { message: 'Serveur injoignable.', status: 0, horsLigne: true, mfaRequise: undefined });
});

test('flags of the answers count as set only for true, 1, "1" and "true"', async () => {
  const cas = [[true, true], [1, true], ['1', true], ['true', true],
    ['0', false], [0, false], [false, false], ['', false], [null, false], ['false', false], ['oui', false]];
  for (const [valeur, leve] of cas) {
    const p = pageAvec(fetchFixe(200, JSON.stringify({ mfa_required: valeur, token: 't', salt: 's' })));
    p.Etat.session = null;
    const r = await p.Api.connexion('alice', 'secret').then(() => 'ouverte', (e) => e.status);
    assert.equal(r, leve ? 428 : 'ouverte', JSON.stringify(valeur));
  }
});

test('request form: address, headers, body, no caching', async () => {
  const f = fetchFixe(200, '{"success":true}');
  const p = pageAvec(f);
  for (const [serveur, base] of [
    ['https://s.exemple.test', 'https://s.exemple.test/api.php'],
    ['https://s.exemple.test///', 'https://s.exemple.test/api.php'],
    ['', `${p.obtenir('REGLAGES_DEFAUT').serveur}/api.php`],
  ]) {
    p.Etat.reglages.serveur = serveur;
    assert.equal(p.Api.base(), base);
  }
  p.Etat.reglages.serveur = 'https://s.exemple.test/';
  await p.Api.pousserParametres('ENV');
  await p.Api.chargerCoffre();
  const [post, get] = f.appels;
  assert.equal(post.adresse, 'https://s.exemple.test/api.php?action=sync_settings');
  assert.equal(post.options.method, 'POST');
  assert.deepEqual(versHote(post.options.headers), { 'Content-Type': 'application/json', Authorization: 'Bearer jeton-1' });
  assert.equal(post.options.body, '{"encrypted_settings":"ENV"}');
  assert.equal(post.options.cache, 'no-store');
  assert.equal(get.options.method, 'GET');
  assert.equal(get.options.body, undefined);
  assert.deepEqual(versHote(get.options.headers), { Authorization: 'Bearer jeton-1' });
  assert.equal(get.options.cache, 'no-store');
  await p.Api.clePubliqueDe('b&ob=é x');
  assert.equal(f.appels[2].adresse, 'https://s.exemple.test/api.php?action=get_public_key&username=b%26ob%3D%C3%A9%20x');
  assert.deepEqual(versHote(await p.Api.partagesRecus()), []);
  assert.deepEqual(versHote(await p.Api.partagesEnvoyes()), []);
  await p.Api.actionAppareil(4, 'revoke', { motif: 'perdu' });
  assert.deepEqual(JSON.parse(f.appels.at(-1).options.body), { id: 4, action: 'revoke', motif: 'perdu' });
});

test('an authenticated request without a session or a token sends nothing', async () => {
  for (const session of [null, { username: 'alice' }, { username: 'alice', token: '' }]) {
    const f = fetchFixe(200, '{}');
    const p = pageAvec(f);
    p.Etat.session = session;
    assert.deepEqual(await echec(p.Api.mesAppareils()), { message: 'Session absente.', status: 401, horsLigne: undefined, mfaRequise: undefined });
    assert.equal(f.appels.length, 0);
  }
});

test('login: the hash, the code only on the second call, the code step', async () => {
  const f = fetchFixe(200, '{"mfa_required":true,"user_id":3}');
  const p = pageAvec(f);
  p.Etat.session = null;
  assert.deepEqual(await echec(p.Api.connexion('alice', 'secret')),
    { message: 'Code de vérification requis.', status: 428, horsLigne: undefined, mfaRequise: true });
  await echec(p.Api.connexion('alice', 'secret', '123456'));
  const [premier, second] = f.appels.map((a) => JSON.parse(a.options.body));
  const attendu = await p.CryptoLayer.hashPassword('secretalice');
  assert.deepEqual(premier, { username: 'alice', verify_hash: attendu });
  assert.deepEqual(second, { username: 'alice', verify_hash: attendu, totp: '123456' });
  assert.equal(f.appels[0].options.headers.Authorization, undefined);
});

test('the breached-password range query', async () => {
  const hex = createHash('sha1').update('motdepasse').digest('hex').toUpperCase();
  const suffixe = hex.slice(5);
  const cas = [
    [`0000000000000000000000000000000000A:3\n${suffixe}:12`, 12],
    [`${suffixe}:12\r\nFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF:1\r\n`, 12],
    [`${suffixe}:0`, 1],
    [`${suffixe}`, 1],
    [`${suffixe.toLowerCase()}:12`, 0],
    ['', 0],
  ];
  for (const [corps, attendu] of cas) {
    const f = fetchFixe(200, corps);
    const p = pageAvec(f);
    assert.equal(await p.Api.motDePasseCompromis('motdepasse'), attendu, corps);
    assert.equal(f.appels[0].adresse, `https://api.pwnedpasswords.com/range/${hex.slice(0, 5)}`);
    assert.equal(f.appels[0].options.headers, undefined);
    // Out of every cache; a mode, not a header: the real program shows it needs no preflight.
    assert.equal(f.appels[0].options.cache, 'no-store');
  }
  const indisponible = pageAvec(fetchFixe(503, 'non'));
  const e = await echec(indisponible.Api.motDePasseCompromis('x'));
  assert.deepEqual(e, { message: 'service indisponible', status: undefined, horsLigne: undefined, mfaRequise: undefined });
});

test('the fourteen actions against the test server', async (t) => {
  const serveur = await demarrer();
  t.after(() => serveur.arreter());
  await semerCompte(serveur, 'alice', 'secret', { codeMfa: '654321' });
  await semerCompte(serveur, 'bob', 'autre', {});
  const p = creerPage();
  p.Etat.reglages.serveur = serveur.adresse + '/';

  assert.equal((await echec(p.Api.connexion('alice', 'faux', '654321'))).status, 401);
  assert.equal((await echec(p.Api.connexion('alice', 'secret'))).status, 428);
  assert.equal((await echec(p.Api.connexion('alice', 'secret', '000000'))).status, 401);
  const login = await p.Api.connexion('alice', 'secret', '654321');
  assert.equal(typeof login.token, 'string');
  assert.equal(typeof login.salt, 'string');
  p.Etat.session = { username: 'alice', token: login.token };

  const vide = await p.Api.chargerCoffre();
  assert.deepEqual(versHote(vide), { success: true, entries: [], logs: [], settings: '', must_reset: false });
  const differentiel = await p.Api.pousserCoffre({
    entrees: [{ id: 'e1', data: 'AAAA' }], journaux: [{ id: 'j1', data: 'BBBB' }], tousIdsEntrees: ['e1'], tousIdsJournaux: ['j1'],
  });
  assert.equal(differentiel.differential, true);
  assert.deepEqual(versHote((await p.Api.chargerCoffre()).entries), [{ client_id: 'e1', encrypted_data: 'AAAA' }]);
  await p.Api.pousserParametres('PARAM');
  assert.equal((await p.Api.chargerCoffre()).settings, 'PARAM');

  await p.Api.enregistrerAppareil({ client_id: 'bureau-windows', name: 'Client Windows', browser: 'Tavisen Desktop', os: 'Windows 11' });
  const { devices } = await p.Api.mesAppareils();
  assert.equal(devices.length, 1);
  assert.equal(devices[0].clientId, 'bureau-windows');
  assert.equal(devices[0].status, 'active');

  const jwk = { kty: 'RSA', n: 'abc', e: 'AQAB', alg: 'RSA-OAEP-256', ext: true, key_ops: ['encrypt'] };
  await p.Api.publierClePublique(jwk);
  assert.deepEqual(versHote((await p.Api.clePubliqueDe('alice')).publicJwk), jwk);
  assert.equal((await echec(p.Api.clePubliqueDe('bob'))).status, 404);
  assert.equal((await echec(p.Api.clePubliqueDe('b&ob=é x'))).status, 404);
  assert.equal(serveur.journal.at(-1).chemin, '/api.php');
  assert.equal(serveur.requetes('get_public_key').at(-1).action, 'get_public_key');

  await p.Api.creerPartage({ to_username: 'bob', ciphertext: '{"iv":"a","ct":"b"}', wrapped_key: 'K' });
  assert.equal((await echec(p.Api.creerPartage({ to_username: 'personne', ciphertext: 'c', wrapped_key: 'k' }))).status, 404);
  const envoyes = await p.Api.partagesEnvoyes();
  assert.equal(envoyes.length, 1);
  assert.deepEqual(Object.keys(envoyes[0]).sort(), ['at', 'id', 'read', 'to']);
  assert.deepEqual(versHote(await p.Api.partagesRecus()), []);

  const loginBob = await p.Api.connexion('bob', 'autre');
  p.Etat.session = { username: 'bob', token: loginBob.token };
  const [recu] = await p.Api.partagesRecus();
  assert.deepEqual({ from: recu.from, read: recu.read, ciphertext: recu.ciphertext, wrappedKey: recu.wrappedKey },
    { from: 'alice', read: false, ciphertext: '{"iv":"a","ct":"b"}', wrappedKey: 'K' });
  await p.Api.marquerPartageLu(String(recu.id));
  assert.equal((await p.Api.partagesRecus())[0].read, true);
  await p.Api.supprimerPartage(Number(recu.id));
  assert.deepEqual(versHote(await p.Api.partagesRecus()), []);

  // Revoking a device signs it out.
  p.Etat.session = { username: 'alice', token: login.token };
  await p.Api.actionAppareil(devices[0].id, 'revoke');
  assert.equal((await echec(p.Api.mesAppareils())).status, 401);

  // Preflight and CORS on every answer, errors included.
  const options = await fetch(`${serveur.adresse}/api.php?action=load_vault`, { method: 'OPTIONS' });
  assert.equal(options.status, 204);
  assert.match(options.headers.get('access-control-allow-headers'), /Authorization/);
  const refus = await fetch(`${serveur.adresse}/api.php?action=load_vault`);
  assert.equal(refus.status, 401);
  assert.equal(refus.headers.get('access-control-allow-origin'), '*');
  assert.equal(refus.headers.get('cache-control'), 'no-store');
});

test('the test server: update file, range service and its knobs', async (t) => {
  const serveur = await demarrer({ miseAJour: { version: '1.2.0', notes: 'Corrections', url: 'https://x.test/' } });
  t.after(() => serveur.arreter());
  const version = await fetch(`${serveur.adresse}/telechargements/windows/version.json`);
  assert.deepEqual(await version.json(), { version: '1.2.0', notes: 'Corrections', url: 'https://x.test/' });
  serveur.reglages.miseAJour = null;
  assert.equal((await fetch(`${serveur.adresse}/telechargements/windows/version.json`)).status, 404);

  // The range service's address is the build's: a second copy of the module points at the server.
  const p = creerPage();
  const source = fs.readFileSync(path.join(RACINE_UI, 'js', 'api.js'), 'utf8')
    .replace('"https://api.pwnedpasswords.com"', JSON.stringify(serveur.adresse))
    .replace('const Api =', 'globalThis.ApiLocal =');
  p.executer(source);
  const ApiLocal = p.obtenir('ApiLocal');
  assert.equal(await ApiLocal.motDePasseCompromis('motdepasse'), 52);
  assert.equal(await ApiLocal.motDePasseCompromis('une phrase de passe peu commune'), 0);

  const cles = await clesDe('carol', 'mdp', 'sel');
  serveur.ajouterCompte({ username: 'carol', verifyHash: cles.verifyHash, salt: 'sel' });
  p.Etat.reglages.serveur = serveur.adresse;
  p.Etat.session = { username: 'carol', token: serveur.jetonPour('carol') };
  serveur.forcer('load_vault', { statut: 503, corps: { error: 'Maintenance' }, fois: 1 });
  assert.deepEqual(await echec(p.Api.chargerCoffre()), { message: 'Maintenance', status: 503, horsLigne: undefined, mfaRequise: undefined });
  serveur.forcer('load_vault', { statut: 200, texte: '<html>' });
  assert.equal((await echec(p.Api.chargerCoffre())).message, 'Erreur serveur (200)');
  serveur.forcer('load_vault', null);
  serveur.couper('load_vault');
  assert.equal((await echec(p.Api.chargerCoffre())).status, 0);
  assert.equal((await p.Api.chargerCoffre()).success, true);
  serveur.revoquerJeton(p.Etat.session.token);
  assert.equal((await echec(p.Api.chargerCoffre())).status, 401);
});
