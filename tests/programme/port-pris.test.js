'use strict';
// A real-program test file whose test server cannot listen, another program holding its port
// (the demonstration, say), fails at once and says why in one line; and it ends what it had
// started, its program and its WebDriver, instead of waiting on them for ever.

const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const path = require('node:path');
const { spawn } = require('node:child_process');
const o = require('./outils.js');

// Far beyond what the file needs to fail, even on a busy machine: only a hang reaches it.
const BORNE_MS = 180000;

// The pids of the processes running this program or a WebDriver.
async function restants() {
  const { sortie } = await o.executer('ps', ['-eo', 'pid=,args=']);
  return sortie.split('\n').map((l) => l.trim()).filter((l) => {
    const args = l.slice(l.indexOf(' ') + 1);
    return args.startsWith(`${o.PROGRAMME} `) || args === o.PROGRAMME || args.startsWith('WebKitWebDriver');
  });
}

test('un fichier dont le port du serveur de test est pris échoue en le disant et ne laisse rien derrière lui', async (t) => {
  // What the file before ended may take a moment to go.
  await o.attendre(async () => (await restants()).length === 0, 'la fin des programmes du fichier précédent');
  const occupant = net.createServer();
  await new Promise((resolve, reject) => {
    occupant.once('error', reject);
    occupant.listen(o.PORT_TEST, '127.0.0.1', resolve);
  });
  t.after(() => new Promise((r) => occupant.close(r)));

  // A run of its own, as lancer.sh makes one, not a part of this one.
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;
  const { processus: enfant, fin, sortie } = o.observer(
    spawn(process.execPath, ['--test', path.join(__dirname, 'fuites.test.js')], { env, stdio: ['ignore', 'pipe', 'pipe'] }));
  let borne;
  t.after(() => {
    clearTimeout(borne);
    if (enfant.exitCode === null) enfant.kill('SIGTERM');
    return fin;
  });
  const issue = await Promise.race([fin, new Promise((r) => { borne = setTimeout(() => r('pendu'), BORNE_MS); })]);
  assert.notEqual(issue, 'pendu', `le fichier ne finit pas :\n${sortie()}`);
  assert.equal(issue.code, 1, sortie());
  assert.match(sortie(), new RegExp(`le port ${o.PORT_TEST} du serveur de test est déjà pris par un autre programme`));
  await o.attendre(async () => (await restants()).length === 0, 'la fin du programme et de son WebDriver');
});
