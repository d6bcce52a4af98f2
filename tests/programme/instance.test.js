'use strict';
// The single instance without the user's runtime folder: the lock and the socket go to a folder
// of their own in the cache folder, this account's alone, whatever the length of the home's
// path; a second launch still hands over to the first and ends with 0.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const o = require('./outils.js');

const IDENTIFIANT = 'fr.tavisen.bureau';

function sansDossierExecution(autres = {}) {
  const env = { ...process.env, ...autres };
  delete env.XDG_RUNTIME_DIR;
  return env;
}

// The first launch's window, hidden, comes back through the second launch, which ends with 0.
async function lancerPuisTransmettre(env) {
  const premier = o.lancer([], env);
  await o.attendreVisibilite(true, 'la fenêtre du premier lancement');
  await o.demanderFermeture();
  const second = o.lancer(['--second'], env);
  assert.deepEqual(await second.fin, { code: 0, signal: null }, second.sortie());
  await o.attendreVisibilite(true, 'la fenêtre montrée par le second lancement');
  assert.equal(premier.processus.exitCode, null, premier.sortie());
  return premier;
}

async function quitter(lance) {
  await o.choisirMenu(4);
  assert.deepEqual(await lance.fin, { code: 0, signal: null }, lance.sortie());
}

function assertSocketPrivee(dossier) {
  assert.equal(fs.statSync(dossier).mode & 0o777, 0o700);
  const socket = path.join(dossier, `${IDENTIFIANT}.socket`);
  const etat = fs.lstatSync(socket);
  assert.ok(etat.isSocket(), socket);
  assert.equal(etat.mode & 0o077, 0, socket);
  return socket;
}

test('sans XDG_RUNTIME_DIR après un lancement ordinaire, le programme démarre et un second lancement lui passe la main', async () => {
  const ordinaire = o.lancer();
  await o.attendreVisibilite(true, 'la fenêtre du lancement ordinaire');
  await quitter(ordinaire);
  // The web view's own cache folder, named after the identifier, is open to others: it is
  // not the one the lock and the socket go to.
  const cacheVue = path.join(process.env.XDG_CACHE_HOME, IDENTIFIANT);
  assert.notEqual(fs.statSync(cacheVue).mode & 0o077, 0);

  const env = sansDossierExecution();
  const premier = await lancerPuisTransmettre(env);
  assertSocketPrivee(path.join(process.env.XDG_CACHE_HOME, `${IDENTIFIANT}-instance`));
  await quitter(premier);
});

test('avec une maison au chemin de 100 caractères et sans XDG_RUNTIME_DIR, le second lancement passe la main et finit avec 0', async () => {
  const debut = path.join(o.TEMP, 'maison-');
  const maison = debut + 'm'.repeat(100 - debut.length);
  assert.equal(maison.length, 100);
  fs.mkdirSync(maison, { recursive: true, mode: 0o700 });
  const env = sansDossierExecution({ HOME: maison });
  delete env.XDG_CACHE_HOME;

  const premier = await lancerPuisTransmettre(env);
  const socket = assertSocketPrivee(path.join(maison, '.cache', `${IDENTIFIANT}-instance`));
  // Past what a socket's address can hold: reached otherwise than by this path.
  assert.ok(socket.length > 107, socket);
  await quitter(premier);
});
