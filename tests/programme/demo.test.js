'use strict';
// The demonstration script (scripts/lancer.sh --demo) started twice: the second brings the
// first's client window back and ends with 0, starting no server of its own and printing no
// error. The script runs from a copy of the tree whose build steps do nothing and whose demo
// client is the test build, on a port of its own.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const o = require('./outils.js');

const RACINE = path.join(__dirname, '..', '..');

function arbre() {
  const racine = fs.mkdtempSync(path.join(o.TEMP, 'demo-'));
  const bin = path.join(racine, 'bin');
  for (const d of ['scripts', 'tests', 'bin', 'build/demo/src']) fs.mkdirSync(path.join(racine, d), { recursive: true });
  fs.copyFileSync(path.join(RACINE, 'scripts', 'lancer.sh'), path.join(racine, 'scripts', 'lancer.sh'));
  // Installing and building are the real script's business; here the test build stands in.
  fs.writeFileSync(path.join(racine, 'scripts', 'installer.sh'), '#!/bin/sh\nexit 0\n');
  fs.writeFileSync(path.join(bin, 'cmake'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  fs.symlinkSync(path.join(RACINE, 'tests', 'serveur'), path.join(racine, 'tests', 'serveur'));
  fs.symlinkSync(o.PROGRAMME, path.join(racine, 'build', 'demo', 'src', 'tavisen'));
  return { racine, bin };
}

// The script in a process group of its own, ended with the test: its server and its client too.
function demo(t, racine, env) {
  const processus = spawn('bash', [path.join(racine, 'scripts', 'lancer.sh'), '--demo'], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  const oublier = o.suivre(processus.pid, { groupe: true });
  const lance = o.observer(processus);
  t.after(async () => {
    try { process.kill(-processus.pid, 'SIGTERM'); } catch { /* already gone */ }
    await lance.fin;
    oublier();
  });
  return lance;
}

async function serveursDemo(port) {
  const { sortie } = await o.executer('ps', ['-eo', 'args=']);
  return sortie.split('\n').filter((l) => l.includes('tests/serveur/serveur.js') && l.includes(`--port ${port}`));
}

test('une seconde démonstration ramène la fenêtre de la première, sans second serveur ni erreur', async (t) => {
  const { racine, bin } = arbre();
  const port = await o.portLibre();
  const env = { ...process.env, PATH: `${bin}:${process.env.PATH}`, TAVISEN_DEMO_PORT: String(port) };

  const premiere = demo(t, racine, env);
  await o.attendre(() => premiere.sortie().includes('Identifiant : demo'), 'la première démonstration prête');
  await o.attendreVisibilite(true, 'la fenêtre de la démonstration');
  await o.demanderFermeture();

  const seconde = demo(t, racine, env);
  assert.deepEqual(await seconde.fin, { code: 0, signal: null }, seconde.sortie());
  assert.equal(seconde.sortie(), 'La démonstration est déjà ouverte : sa fenêtre revient.\n');
  await o.attendreVisibilite(true, 'la fenêtre ramenée par la seconde démonstration');
  assert.equal((await serveursDemo(port)).length, 1);

  // Quitting the client ends the first demonstration, its server with it.
  await o.choisirMenu(4);
  assert.deepEqual(await premiere.fin, { code: 0, signal: null }, premiere.sortie());
  assert.deepEqual(await serveursDemo(port), []);
});
