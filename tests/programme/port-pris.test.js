'use strict';
// A real-program test file whose test server cannot listen, another program holding its port
// (the demonstration, say), fails at once and says why in one line; and it ends what it had
// started, its program and its WebDriver, instead of waiting on them for ever. It ends nothing
// else: a WebDriver of someone else's runs beside it and is still there afterwards.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { spawn } = require('node:child_process');
const o = require('./outils.js');

// Far beyond what the file needs to fail, even on a busy machine: only a hang reaches it.
const BORNE_MS = 180000;

// What still runs of a session: its processes' command lines. The run is started in a session
// of its own, which everything it starts stays in: only that is counted.
async function restants(session) {
  const { sortie } = await o.executer('ps', ['-eo', 'sid=,args=']);
  return sortie.split('\n').map((l) => /^\s*(\d+)\s+(.*)$/.exec(l)).filter((m) => m && Number(m[1]) === session)
    .map((m) => m[2]);
}

// Started here and ended here: a process that only goes by WebDriver's name, as another test
// run's or a developer's own would.
function autreWebDriver(t) {
  const { processus, fin } = o.observer(spawn('bash', ['-c', 'exec -a WebKitWebDriver sleep 3600'], { stdio: ['ignore', 'pipe', 'pipe'] }));
  processus.on('exit', o.suivre(processus.pid));
  t.after(() => {
    processus.kill('SIGKILL');
    return fin;
  });
  return processus;
}

test('un fichier dont le port du serveur de test est pris échoue en le disant et ne laisse rien derrière lui', async (t) => {
  const etranger = autreWebDriver(t);
  await o.attendre(async () => {
    const { sortie } = await o.executer('ps', ['-o', 'args=', '-p', String(etranger.pid)]);
    return sortie.startsWith('WebKitWebDriver');
  }, "l'autre WebDriver");

  const occupant = net.createServer();
  await new Promise((resolve, reject) => {
    occupant.once('error', reject);
    occupant.listen(o.PORT_TEST, '127.0.0.1', resolve);
  });
  t.after(() => new Promise((r) => occupant.close(r)));

  // A run of its own, as lancer.sh makes one, not a part of this one; with data folders of its
  // own, so that no program still ending from the file before holds its single instance.
  const dossiers = fs.mkdtempSync(path.join(o.TEMP, 'port-pris-'));
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;
  for (const nom of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME']) {
    env[nom] = path.join(dossiers, nom);
    fs.mkdirSync(env[nom]);
  }
  const { processus: enfant, fin, sortie } = o.observer(spawn(process.execPath,
    ['--test', path.join(__dirname, 'fuites.test.js')], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] }));
  const suivi = o.suivre(enfant.pid, { groupe: true });
  let borne;
  t.after(async () => {
    clearTimeout(borne);
    suivi.signaler('SIGTERM');
    await fin;
    suivi();
  });
  const issue = await Promise.race([fin, new Promise((r) => { borne = setTimeout(() => r('pendu'), BORNE_MS); })]);
  assert.notEqual(issue, 'pendu', `le fichier ne finit pas :\n${sortie()}`);
  assert.equal(issue.code, 1, sortie());
  assert.match(sortie(), new RegExp(`le port ${o.PORT_TEST} du serveur de test est déjà pris par un autre programme`));
  const session = enfant.pid;
  await o.attendre(async () => (await restants(session)).length === 0, 'la fin du programme et de son WebDriver');
  assert.equal(etranger.exitCode, null, "l'autre WebDriver arrêté par le fichier");
  assert.equal(etranger.signalCode, null, "l'autre WebDriver arrêté par le fichier");
});
