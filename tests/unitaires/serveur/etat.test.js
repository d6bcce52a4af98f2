'use strict';
// The test server kept in a state file, as the demonstration runs it: started twice on one file,
// what was done in the first run is there in the second, a file it cannot read or could not
// have written is set aside and said, never written over, a change it cannot write is refused,
// not kept, and one the file holds is answered as kept.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Pair } = require('../../serveur/pair.js');
const { PairPartage, sceau } = require('../../serveur/pair-partage.js');
const { lancerServeur } = require('../../serveur/enfant.js');

const DEMO = ['demo', 'demo-tavisen'];
const AMI = ['ami', 'ami-tavisen'];

function dossierTemporaire(t) {
  const dossier = fs.mkdtempSync(path.join(os.tmpdir(), 'tavisen-etat-'));
  t.after(() => fs.rmSync(dossier, { recursive: true, force: true }));
  return dossier;
}

// One run of the server on `etat`, with the demonstration's two accounts.
const lancer = (t, etat) => lancerServeur(t, ['--compte', DEMO.join(':'), '--compte', AMI.join(':'), '--etat', etat]);

const noms = (pair) => pair.entrees.map((e) => e.name).sort();
const mode = (fichier) => fs.statSync(fichier).mode & 0o777;

test('a second run on the same state file holds what was done in the first', async (t) => {
  const etat = path.join(dossierTemporaire(t), 'serveur.etat');
  const premier = await lancer(t, etat);
  const demo = await new PairPartage(premier.adresse).connecter(...DEMO);
  const ami = await new PairPartage(premier.adresse).connecter(...AMI);
  const autre = await new Pair(premier.adresse).connecter(...DEMO);
  const parNom = (nom) => autre.entrees.find((e) => e.name === nom).id;
  const ajoute = autre.ajouter({ name: 'Ajouté en ligne', fields: { username: 'moi' } });
  autre.modifier(parNom('Messagerie'), { name: 'Messagerie renommée' });
  autre.supprimer(parNom('Wi-Fi maison'));
  autre.journal = [{ id: 'j1', ts: 1, action: 'ajout', entryId: ajoute.id }];
  await autre.synchroniser();
  await autre.appeler('device_register', { client_id: 'poste-1', name: 'Poste', browser: 'Tavisen', os: 'Linux' });
  const lus = await demo.lireParametres();
  await demo.appeler('sync_settings', {
    encrypted_settings: sceau(demo.maitre, { ...lus, categories: [...lus.categories, { id: 'f3', name: 'Nouveau dossier', parentId: null }] }),
  });
  // The seeded keys open, and shares sent on them are kept, with what was read.
  const clesAmi = await ami.creerCles();
  await demo.creerCles();
  const lu = await demo.envoyer('ami', { type: 'login', name: 'Lu', fields: { password: 'p' }, notes: '', tags: [] });
  await demo.envoyer('ami', { type: 'login', name: 'Pas lu', fields: {}, notes: '', tags: [] });
  await ami.appeler('share_read', { id: lu });
  const clePublique = await demo.clePubliqueDe('ami');
  await premier.arreter();
  assert.equal(mode(etat), 0o600);

  const second = await lancer(t, etat);
  const apres = await new Pair(second.adresse).connecter(...DEMO);
  assert.deepEqual(noms(apres), ['Ajouté en ligne', 'Banque en ligne', 'Carte Visa', 'Codes de secours', 'Messagerie renommée']);
  assert.deepEqual(apres.entrees.find((e) => e.id === ajoute.id).fields, { username: 'moi' });
  assert.deepEqual(apres.journal.map((j) => j.id), ['j1']);
  const demoApres = await new PairPartage(second.adresse).connecter(...DEMO);
  assert.deepEqual((await demoApres.lireParametres()).categories.map((c) => c.name), ['Personnel', 'Travail', 'Nouveau dossier']);
  // The first run's session goes on: a client signed in then is not sent back to sign-in.
  autre.adresse = second.adresse;
  assert.equal((await autre.charger()).items.length, 5);
  const { devices } = await autre.appeler('my_devices');
  assert.deepEqual(devices.map((d) => [d.clientId, d.name, d.status]), [['poste-1', 'Poste', 'active']]);

  const amiApres = await new PairPartage(second.adresse).connecter(...AMI);
  const cles = await amiApres.creerCles();
  assert.deepEqual(cles.record, clesAmi.record);
  assert.deepEqual(await amiApres.clePubliqueDe('ami'), clePublique);
  assert.deepEqual((await amiApres.recus()).map((p) => [p.from, p.objet && p.objet.name, p.read]), [['demo', 'Lu', true], ['demo', 'Pas lu', false]]);
  assert.equal(second.erreurs(), '');
  await second.arreter();
});

test('a change answered just before the server is killed is there at the next run', async (t) => {
  const etat = path.join(dossierTemporaire(t), 'serveur.etat');
  const premier = await lancer(t, etat);
  const autre = await new Pair(premier.adresse).connecter(...DEMO);
  autre.ajouter({ name: 'Juste avant la fin' });
  await autre.synchroniser();
  await premier.arreter('SIGKILL');
  // What a kill in the middle of a write would have left beside the file.
  const reste = path.join(path.dirname(etat), '.serveur.etat.4242.tmp');
  fs.writeFileSync(reste, '{"a moitié');

  const second = await lancer(t, etat);
  const apres = await new Pair(second.adresse).connecter(...DEMO);
  assert.ok(noms(apres).includes('Juste avant la fin'), noms(apres).join(', '));
  assert.deepEqual(fs.readdirSync(path.dirname(etat)), ['serveur.etat']);
  await second.arreter();
});

test('an account of the command line that the state file lacks is seeded beside those it holds', async (t) => {
  const etat = path.join(dossierTemporaire(t), 'serveur.etat');
  const premier = await lancerServeur(t, ['--compte', DEMO.join(':'), '--etat', etat]);
  const autre = await new Pair(premier.adresse).connecter(...DEMO);
  autre.ajouter({ name: 'Gardé' });
  await autre.synchroniser();
  await premier.arreter();

  const second = await lancer(t, etat);
  assert.ok(noms(await new Pair(second.adresse).connecter(...DEMO)).includes('Gardé'));
  assert.deepEqual(noms(await new Pair(second.adresse).connecter(...AMI)), ['Bienvenue']);
  await second.arreter();
});

// The file of a run, parsed, given to `changer`, and written back as text.
const modifie = (changer) => (entier) => {
  const etat = JSON.parse(entier);
  changer(etat, etat.comptes.find((c) => c.username === 'demo'));
  return JSON.stringify(etat);
};
// A share and a device as the server writes them, numbered from the file's next id.
const partage = (id) => ({ id, from: 'demo', to: 'ami', at: '2026-12-01T10:00:00.000Z', read: false, ciphertext: 'c', wrappedKey: 'w' });
const appareil = (id) => ({ id, clientId: `poste-${id}`, status: 'active', name: 'Poste', browser: 'Tavisen', os: 'Linux', lastSeen: '2026-12-01T10:00:00.000Z' });
const avecPartages = (etat, ...partages) => {
  etat.partages.push(...partages.map((p, i) => ({ ...partage(etat.prochainId + i), ...p })));
  etat.prochainId += partages.length;
};
// A text the serialiser cannot write, so built by hand: the demo account's key nested that deep.
const cleProfonde = (n) => (entier) => {
  const marque = '"__cle__"';
  const texte = modifie((etat, demo) => { demo.clePublique = { publicJwk: { kty: 'RSA', n: '__cle__' }, algo: 'RSA-OAEP-2048' }; })(entier);
  return texte.replace(marque, `${'['.repeat(n)}${']'.repeat(n)}`);
};

// What a state file may hold that the server cannot take, or could not have written.
const ILLISIBLES = [
  ['not JSON', () => 'pas du JSON'],
  ['cut short', (entier) => entier.slice(0, Math.floor(entier.length / 2))],
  ['empty', () => ''],
  // What the parser quotes of it must not act on the terminal the line reaches.
  ['beginning with control characters', () => '\x1b[2J\x1b[H\rpas\x07 du\x00 JSON\u009b'],
  ['JSON of another form', () => JSON.stringify({ version: 99, comptes: [] })],
  ['an account without its salt', modifie((etat) => { delete etat.comptes[0].salt; })],
  ['two shares with one id', modifie((etat) => {
    avecPartages(etat, {});
    etat.partages.push({ ...etat.partages[0], to: 'demo', from: 'ami' });
  }), /deux partages ont l'identifiant/],
  ['a share whose id is not below the next id', modifie((etat) => {
    avecPartages(etat, {});
    etat.prochainId = etat.partages[0].id;
  }), /prochainId \d+ n'est pas au-dessus de l'identifiant \d+/],
  ['a device whose id is not below the next id', modifie((etat, demo) => { demo.appareils.push(appareil(etat.prochainId + 5)); }), /prochainId/],
  ['two devices with one id', modifie((etat, demo) => {
    demo.appareils.push(appareil(etat.prochainId), { ...appareil(etat.prochainId), clientId: 'autre' });
    etat.prochainId += 1;
  }), /deux appareils/],
  ['two accounts with one user id', modifie((etat) => { etat.comptes[1].userId = etat.comptes[0].userId; }), /deux comptes/],
  ['two item rows with one id', modifie((etat, demo) => { demo.entrees.push({ ...demo.entrees[0] }); }), /deux lignes des entrées/],
  ['two log rows with one id, a number and its text', modifie((etat, demo) => {
    demo.journaux.push({ client_id: 7, encrypted_data: 'a' }, { client_id: '7', encrypted_data: 'b' });
  }), /deux lignes des journaux/],
  ['a row id JSON cannot hold', (entier) => modifie((etat, demo) => { demo.entrees[0].client_id = '__id__'; })(entier).replace('"__id__"', '1e999'), /ligne des entrées/],
  ['an empty published key', modifie((etat, demo) => { demo.clePublique = {}; }), /clé publique/],
  ['a published key without a member', modifie((etat, demo) => { demo.clePublique.publicJwk = {}; }), /clé publique/],
  ['a share dated by a number', modifie((etat) => avecPartages(etat, { at: 1764583200000 })), /partage/],
  ['a share whose read flag is text', modifie((etat) => avecPartages(etat, { read: 'non' })), /partage/],
  ['a device whose name is not text', modifie((etat, demo) => {
    demo.appareils.push({ ...appareil(etat.prochainId), name: { toString: 1 } });
    etat.prochainId += 1;
  }), /appareil/],
  ['a session on a revoked device', modifie((etat, demo) => {
    demo.appareils.push({ ...appareil(etat.prochainId), status: 'revoked' });
    etat.jetons.push({ jeton: 'j', username: 'demo', appareil: etat.prochainId });
    etat.prochainId += 1;
  }), /jeton/],
  ['a key nested deeper than the server writes back', cleProfonde(100000), /imbriqué sur plus de 512 niveaux/],
];

test('a state file holding a device, shares and sessions as the server writes them is taken', async (t) => {
  const dossier = dossierTemporaire(t);
  const etat = path.join(dossier, 'serveur.etat');
  await (await lancer(t, etat)).arreter();
  // The rows of the table below damage this file, each in one way.
  fs.writeFileSync(etat, modifie((e, demo) => {
    demo.appareils.push(appareil(e.prochainId));
    e.jetons.push({ jeton: 'jeton-du-poste', username: 'demo', appareil: e.prochainId });
    e.prochainId += 1;
    avecPartages(e, {}, { read: true });
    demo.clePublique.publicJwk.profond = JSON.parse(`${'['.repeat(500)}${']'.repeat(500)}`);
  })(fs.readFileSync(etat, 'utf8')));
  const serveur = await lancer(t, etat);
  const poste = new Pair(serveur.adresse);
  assert.equal(serveur.erreurs(), '');
  poste.jeton = 'jeton-du-poste';
  assert.deepEqual((await poste.appeler('my_devices')).devices.map((d) => d.name), ['Poste']);
  const ami = await new PairPartage(serveur.adresse).connecter(...AMI);
  assert.deepEqual((await ami.appeler('shares_inbox')).shares.map((p) => p.read), [false, true]);
  assert.ok((await ami.clePubliqueDe('demo')).profond);
  assert.equal(serveur.erreurs(), '');
  await serveur.arreter();
});

test('a state file the server cannot take is set aside, said, and the seed used', async (t) => {
  const dossier = dossierTemporaire(t);
  const etat = path.join(dossier, 'serveur.etat');
  // A whole file, as a run leaves it, for the rows that damage one.
  await (await lancer(t, etat)).arreter();
  const entier = fs.readFileSync(etat, 'utf8');

  for (const [cas, contenu, raison] of ILLISIBLES) {
    for (const f of fs.readdirSync(dossier)) fs.rmSync(path.join(dossier, f));
    const texte = contenu(entier);
    fs.writeFileSync(etat, texte);
    const serveur = await lancer(t, etat);
    // The seed, in a file of its own.
    const demo = await new Pair(serveur.adresse).connecter(...DEMO);
    assert.equal(demo.entrees.length, 5, cas);
    assert.equal(mode(etat), 0o600, cas);
    // Stopped first, so that all it said is in, and a file taken silently fails here.
    await serveur.arreter();
    const lignes = serveur.erreurs().split('\n').filter(Boolean);
    assert.equal(lignes.length, 1, `${cas} : ${serveur.erreurs()}`);
    const cotes = fs.readdirSync(dossier).filter((f) => f.startsWith('serveur.etat.illisible-'));
    assert.equal(cotes.length, 1, `${cas} : ${fs.readdirSync(dossier)}`);
    const cote = path.join(dossier, cotes[0]);
    assert.ok(lignes[0].includes(etat) && lignes[0].includes(cote), `${cas} : ${lignes[0]}`);
    assert.doesNotMatch(lignes[0], /\p{Cc}/u, cas);
    if (raison) assert.match(lignes[0], raison, cas);
    assert.equal(fs.readFileSync(cote, 'utf8'), texte, cas);
  }
});

test('a state file that cannot be written: what changes nothing is answered, a change refused and undone, then kept again', async (t) => {
  const etat = path.join(dossierTemporaire(t), 'serveur.etat');
  const serveur = await lancer(t, etat);
  const demo = await new PairPartage(serveur.adresse).connecter(...DEMO);
  await new PairPartage(serveur.adresse).connecter(...AMI).then((ami) => ami.creerCles());
  await demo.creerCles();
  // A rename over a directory fails, as a full disk or a removed folder makes every write fail.
  fs.rmSync(etat);
  fs.mkdirSync(etat);

  assert.equal((await demo.appeler('load_vault')).entries.length, 5);
  // The client publishes its key again at every load: the same key changes nothing.
  await demo.creerCles();
  const nouveau = await new Pair(serveur.adresse).connecter(...DEMO);
  assert.equal(nouveau.entrees.length, 5);
  assert.equal((await demo.recus()).length, 0);
  const refus = /: 500 Le serveur n'a pu enregistrer ce changement : il n'est pas gardé\.$/;
  nouveau.ajouter({ name: 'Pas gardé' });
  await assert.rejects(nouveau.synchroniser(), refus);
  await assert.rejects(demo.envoyer('ami', { type: 'login', name: 'Pas envoyé', fields: {}, notes: '', tags: [] }), refus);
  await assert.rejects(demo.appeler('sync_settings', { encrypted_settings: 'x' }), refus);
  const apres = await new Pair(serveur.adresse).connecter(...DEMO);
  assert.deepEqual(noms(apres), ['Banque en ligne', 'Carte Visa', 'Codes de secours', 'Messagerie', 'Wi-Fi maison']);
  assert.deepEqual(await demo.lireParametres().then((p) => p.categories.map((c) => c.name)), ['Personnel', 'Travail']);
  const ami = await new PairPartage(serveur.adresse).connecter(...AMI);
  assert.deepEqual(await ami.recus(), []);
  assert.equal(serveur.erreurs().split('\n').filter(Boolean).length, 1, serveur.erreurs());

  fs.rmdirSync(etat);
  apres.ajouter({ name: 'Gardé' });
  await apres.synchroniser();
  assert.ok(noms(await new Pair(serveur.adresse).connecter(...DEMO)).includes('Gardé'));
  const lignes = serveur.erreurs().split('\n').filter(Boolean);
  assert.equal(lignes.length, 2, serveur.erreurs());
  assert.match(lignes[0], new RegExp(`le fichier d'état ${etat} ne peut être écrit \\(EISDIR\\)`));
  assert.match(lignes[1], new RegExp(`le fichier d'état ${etat} s'écrit de nouveau`));
  // In the file: the entry, and the sessions opened while it could not be written.
  const ecrit = JSON.parse(fs.readFileSync(etat, 'utf8'));
  assert.equal(ecrit.comptes.find((c) => c.username === 'demo').entrees.length, 6);
  for (const p of [nouveau, apres, ami]) assert.ok(ecrit.jetons.some((j) => j.jeton === p.jeton));
  assert.equal(mode(etat), 0o600);
  await serveur.arreter();

  // What a client signed in meanwhile holds is what the next run holds.
  const second = await lancer(t, etat);
  nouveau.adresse = second.adresse;
  assert.deepEqual(noms({ entrees: (await nouveau.charger()).items }), ['Banque en ligne', 'Carte Visa', 'Codes de secours', 'Gardé', 'Messagerie', 'Wi-Fi maison']);
  await second.arreter();
});

// A folder its owner may write but not read: the file is renamed into it, then the folder cannot
// be opened to be synced. Root reads it all the same, so root runs the server without the
// capabilities that let it.
const SANS_LECTURE = process.getuid && process.getuid() === 0 ? ['setpriv', '--bounding-set=-dac_override,-dac_read_search'] : [];
function raisonDeSauter() {
  const dossier = fs.mkdtempSync(path.join(os.tmpdir(), 'tavisen-0300-'));
  try {
    fs.chmodSync(dossier, 0o300);
    const essai = spawnSync(SANS_LECTURE[0] || process.execPath, [...SANS_LECTURE.slice(1), ...(SANS_LECTURE.length ? [process.execPath] : []), '-e', `require('fs').openSync(${JSON.stringify(dossier)}, 'r')`]);
    if (essai.error) return `${SANS_LECTURE[0]} ne se lance pas (${essai.error.code})`;
    return /EACCES/.test(essai.stderr) ? null : `un dossier en 0300 s'ouvre encore ici : ${String(essai.stderr).trim() || 'ouvert'}`;
  } finally {
    fs.rmSync(dossier, { recursive: true, force: true });
  }
}

test('a folder that takes the file but cannot be synced: each change is kept, answered so and said once', async (t) => {
  const raison = raisonDeSauter();
  if (raison) {
    t.skip(raison);
    return;
  }
  const dossier = dossierTemporaire(t);
  const etat = path.join(dossier, 'serveur.etat');
  const serveur = await lancerServeur(t, ['--compte', DEMO.join(':'), '--compte', AMI.join(':'), '--etat', etat], 0, SANS_LECTURE);
  const demo = await new Pair(serveur.adresse).connecter(...DEMO);
  fs.chmodSync(dossier, 0o300);
  try {
    demo.ajouter({ name: 'Gardé sans synchro' });
    await demo.synchroniser();
    await demo.appeler('device_register', { client_id: 'poste-1', name: 'Poste', browser: 'Tavisen', os: 'Linux' });
    // The file holds what the client was told is kept.
    const ecrit = JSON.parse(fs.readFileSync(etat, 'utf8')).comptes.find((c) => c.username === 'demo');
    assert.equal(ecrit.entrees.length, 6);
    assert.deepEqual(ecrit.appareils.map((a) => a.clientId), ['poste-1']);
  } finally {
    // Its owner could not remove it otherwise.
    fs.chmodSync(dossier, 0o700);
  }
  demo.ajouter({ name: 'Gardé synchronisé' });
  await demo.synchroniser();
  await serveur.arreter();
  const lignes = serveur.erreurs().split('\n').filter(Boolean);
  assert.equal(lignes.length, 2, serveur.erreurs());
  assert.match(lignes[0], new RegExp(`le dossier du fichier d'état ${etat} ne peut être synchronisé \\(EACCES\\) : les changements sont gardés`));
  assert.match(lignes[1], /se synchronise de nouveau\.$/);

  const second = await lancer(t, etat);
  const apres = await new Pair(second.adresse).connecter(...DEMO);
  assert.ok(['Gardé sans synchro', 'Gardé synchronisé'].every((n) => noms(apres).includes(n)), noms(apres).join(', '));
  await second.arreter();
});
