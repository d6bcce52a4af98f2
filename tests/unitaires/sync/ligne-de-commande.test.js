'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { creerPage, versHote } = require('./outils.js');

// The test server started on its own, as one tries the client by hand.
test('the command line starts a server with a seeded account the client opens', async (t) => {
  const enfant = spawn(process.execPath, [path.join(__dirname, '..', '..', 'serveur', 'serveur.js'),
    '--port', '0', '--compte', 'demo:motdepasse', '--mfa', '123456'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const fin = new Promise((r) => enfant.on('exit', (code) => r(code)));
  t.after(() => enfant.kill());
  const ligne = await new Promise((resoudre) => {
    let tampon = '';
    enfant.stdout.on('data', (d) => {
      tampon += d;
      if (tampon.includes('\n')) resoudre(tampon);
    });
  });
  const adresse = /http:\/\/127\.0\.0\.1:\d+/.exec(ligne)[0];
  assert.ok(!ligne.includes('motdepasse'));

  const p = creerPage();
  p.Etat.reglages.serveur = adresse;
  await assert.rejects(p.Api.connexion('demo', 'motdepasse'), (e) => e.status === 428);
  const login = await p.Api.connexion('demo', 'motdepasse', '123456');
  p.Etat.session = { userId: login.user_id, username: 'demo', email: login.email, salt: login.salt, token: login.token,
    cleMaitre: await p.CryptoLayer.deriveKey('motdepasse', login.salt) };
  assert.equal(versHote(await p.Sync.charger()).provenance, 'serveur');
  assert.equal(p.Etat.entrees.length, 5);
  assert.deepEqual(versHote(p.Etat.parametres.categories.map((c) => c.name)), ['Personnel', 'Travail']);
  assert.ok(p.Etat.entrees.every((e) => typeof e.id === 'string' && e.created > 0));

  enfant.kill('SIGTERM');
  assert.equal(await fin, 0);
});
