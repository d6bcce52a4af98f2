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

// `portes`: the build and the first client wait, each until the test creates its file in the
// tree (`construit`, `premier-client`), and say so by a file of their own (`construction`,
// `premier-client-attend`); the first client's end is written down in `premier-client-fini`.
function arbre({ portes = false } = {}) {
  const racine = fs.mkdtempSync(path.join(o.TEMP, 'demo-'));
  const bin = path.join(racine, 'bin');
  for (const d of ['scripts', 'tests', 'bin', 'build/demo/src']) fs.mkdirSync(path.join(racine, d), { recursive: true });
  fs.copyFileSync(path.join(RACINE, 'scripts', 'lancer.sh'), path.join(racine, 'scripts', 'lancer.sh'));
  // Installing and building are the real script's business; here the test build stands in.
  fs.writeFileSync(path.join(racine, 'scripts', 'installer.sh'), '#!/bin/sh\nexit 0\n');
  fs.symlinkSync(path.join(RACINE, 'tests', 'serveur'), path.join(racine, 'tests', 'serveur'));
  const client = path.join(racine, 'build', 'demo', 'src', 'tavisen');
  if (!portes) {
    fs.writeFileSync(path.join(bin, 'cmake'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
    fs.symlinkSync(o.PROGRAMME, client);
    return { racine, bin };
  }
  const attendre = (nom) => `while [ ! -e '${path.join(racine, nom)}' ]; do sleep 0.05; done`;
  fs.writeFileSync(path.join(bin, 'cmake'), ['#!/bin/sh', `: > '${path.join(racine, 'construction')}'`, attendre('construit'), ''].join('\n'),
    { mode: 0o755 });
  fs.writeFileSync(client, [
    '#!/bin/sh',
    `if mkdir '${path.join(racine, 'premier')}' 2>/dev/null; then`,
    `  : > '${path.join(racine, 'premier-client-attend')}'`,
    `  ${attendre('premier-client')}`,
    `  '${o.PROGRAMME}' "$@"`,
    '  statut=$?',
    `  echo "$statut" > '${path.join(racine, 'premier-client-fini')}'`,
    '  exit "$statut"',
    'fi',
    `exec '${o.PROGRAMME}' "$@"`,
    '',
  ].join('\n'), { mode: 0o755 });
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

// Started while the first is still building: the second waits, saying so, then both clients
// start at once. The first is slow to take the data folder, so the second's is the one that
// runs, and the first's hands over to it and ends: the first launch's server must serve the
// running client until it quits, and go then.
test('deux démonstrations lancées ensemble : le serveur reste tant que le client qui tourne tourne', async (t) => {
  const { racine, bin } = arbre({ portes: true });
  const port = await o.portLibre();
  const env = { ...process.env, PATH: `${bin}:${process.env.PATH}`, TAVISEN_DEMO_PORT: String(port) };
  const ouvrir = (nom) => fs.writeFileSync(path.join(racine, nom), '');
  const existe = (nom) => fs.existsSync(path.join(racine, nom));
  const repond = async () => {
    try {
      return (await fetch(`http://127.0.0.1:${port}/api.php?action=load_vault`)).status === 401;
    } catch {
      return false;
    }
  };

  const premiere = demo(t, racine, env);
  await o.attendre(() => existe('construction'), 'la première démonstration en construction');
  const seconde = demo(t, racine, env);
  await o.attendre(() => seconde.sortie().includes('en préparation'), "l'attente de la seconde dite");
  assert.equal(seconde.sortie(), "Une démonstration est en préparation : ce lancement attend qu'elle soit prête.\n");

  ouvrir('construit');
  await o.attendre(() => seconde.sortie().includes('déjà ouverte'), 'la seconde qui passe la main');
  assert.ok(premiere.sortie().includes('Identifiant : demo'), premiere.sortie());
  // The second's client has the data folder; the first's only then starts the program.
  await o.attendreVisibilite(true, 'la fenêtre du client de la seconde');
  await o.attendre(() => existe('premier-client-attend'), 'le premier client en attente');
  ouvrir('premier-client');
  await o.attendre(() => existe('premier-client-fini'), 'le premier client qui passe la main');
  assert.equal(fs.readFileSync(path.join(racine, 'premier-client-fini'), 'utf8').trim(), '0');

  // Its own client gone, the first launch still serves the one that runs.
  assert.equal(await repond(), true, premiere.sortie());
  assert.equal((await serveursDemo(port)).length, 1);

  await o.choisirMenu(4);
  assert.deepEqual(await seconde.fin, { code: 0, signal: null }, seconde.sortie());
  assert.deepEqual(await premiere.fin, { code: 0, signal: null }, premiere.sortie());
  assert.deepEqual(await serveursDemo(port), []);
  assert.equal(await repond(), false);
});
