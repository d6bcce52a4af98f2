'use strict';
// One program per data folder: the lock and the socket lie in the data folder's own `instance`
// folder, whatever XDG_RUNTIME_DIR says and whatever the length of the home's path. A second
// launch on that data folder hands over to the first and ends with 0; a launch on another data
// folder runs beside it.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const o = require('./outils.js');

const IDENTIFIANT = 'fr.tavisen.bureau';
const INSTANCE = path.join(process.env.XDG_DATA_HOME, 'Tavisen', 'instance');

const ENVIRONNEMENTS = {
  avec: () => ({ ...process.env }),
  sans: () => {
    const env = { ...process.env };
    delete env.XDG_RUNTIME_DIR;
    return env;
  },
};

// Starts the program and ends it after the test, whichever way the test goes.
function lancer(t, args, env) {
  const lance = o.lancer(args, env);
  t.after(() => o.arreter(lance));
  return lance;
}

// For a launch that must end by itself: one that stays (a second program) fails the test
// instead of hanging it.
async function attendreFin(lance, message) {
  await o.attendre(() => lance.processus.exitCode !== null || lance.processus.signalCode !== null, message);
  return lance.fin;
}

// The first launch's window, hidden, comes back through the second launch, which ends with 0.
async function lancerPuisTransmettre(t, envPremier, envSecond) {
  const premier = lancer(t, [], envPremier);
  await o.attendreVisibilite(true, 'la fenêtre du premier lancement');
  await o.demanderFermeture();
  const second = lancer(t, ['--second'], envSecond);
  assert.deepEqual(await attendreFin(second, 'la fin du second lancement'), { code: 0, signal: null }, second.sortie());
  await o.attendreVisibilite(true, 'la fenêtre montrée par le second lancement');
  assert.equal(premier.processus.exitCode, null, premier.sortie());
  return premier;
}

async function quitter(lance) {
  await o.choisirMenu(4);
  assert.deepEqual(await lance.fin, { code: 0, signal: null }, lance.sortie());
}

function assertSocketPrivee(dossier) {
  const etatDossier = fs.lstatSync(dossier);
  assert.ok(etatDossier.isDirectory(), dossier);
  assert.equal(etatDossier.mode & 0o777, 0o700, dossier);
  const socket = path.join(dossier, `${IDENTIFIANT}.socket`);
  const etat = fs.lstatSync(socket);
  assert.ok(etat.isSocket(), socket);
  assert.equal(etat.mode & 0o077, 0, socket);
  return socket;
}

for (const [premier, second] of [['avec', 'sans'], ['sans', 'avec']]) {
  test(`un lancement ${premier} XDG_RUNTIME_DIR puis un ${second} : un seul programme, le second montre la fenêtre du premier et finit avec 0`, async (t) => {
    const lance = await lancerPuisTransmettre(t, ENVIRONNEMENTS[premier](), ENVIRONNEMENTS[second]());
    assertSocketPrivee(INSTANCE);
    await quitter(lance);
  });
}

test('avec une maison au chemin de 100 caractères, le second lancement passe la main et finit avec 0', async (t) => {
  const debut = path.join(o.TEMP, 'maison-');
  const maison = debut + 'm'.repeat(100 - debut.length);
  assert.equal(maison.length, 100);
  fs.mkdirSync(maison, { recursive: true, mode: 0o700 });
  const env = { ...ENVIRONNEMENTS.sans(), HOME: maison };
  delete env.XDG_DATA_HOME;

  const premier = await lancerPuisTransmettre(t, env, env);
  const socket = assertSocketPrivee(path.join(maison, '.local', 'share', 'Tavisen', 'instance'));
  // Past what a socket's address can hold: reached otherwise than by this path.
  assert.ok(socket.length > 107, socket);
  await quitter(premier);
});

test('un lancement sur un autre dossier de données tourne à côté du premier', async (t) => {
  // Its own data and settings, as the demonstration has.
  const autre = path.join(o.TEMP, 'autre-lancement');
  const env = { ...process.env, XDG_DATA_HOME: path.join(autre, 'donnees'), XDG_CONFIG_HOME: path.join(autre, 'configuration') };
  fs.mkdirSync(env.XDG_DATA_HOME, { recursive: true });
  fs.mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });

  const premier = lancer(t, [], process.env);
  await o.attendreVisibilite(true, 'la fenêtre du premier lancement');
  const voisin = lancer(t, [], env);
  await o.attendre(async () => (await o.fenetresOuvertes()).filter((f) => f.largeur >= 900).length === 2,
    'les fenêtres des deux programmes');
  assert.equal(premier.processus.exitCode, null, premier.sortie());
  assert.equal(voisin.processus.exitCode, null, voisin.sortie());
  assertSocketPrivee(INSTANCE);
  assertSocketPrivee(path.join(env.XDG_DATA_HOME, 'Tavisen', 'instance'));
});

test('sans dossier de données, le démarrage échoue avec un message clair', async (t) => {
  const env = { ...process.env };
  delete env.HOME;
  delete env.XDG_DATA_HOME;
  const lance = lancer(t, [], env);
  const issue = await attendreFin(lance, 'la fin du lancement sans dossier de données');
  assert.notDeepEqual(issue, { code: 0, signal: null }, lance.sortie());
  assert.match(lance.sortie(), /^démarrage de Tavisen impossible: dossier de données requis par l'instance unique : /m);
});
