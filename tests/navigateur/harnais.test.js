'use strict';
// The harness itself: the policy it sends is the host's, and the server address can be set.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { demarrer, politique, pontFactice } = require('./harnais.js');

test('the policy has the five directives, one hash per script and the given origins', () => {
  assert.equal(politique({ hachages: ['sha256-AAA=', 'sha256-BBB='], serveur: 'http://127.0.0.1:8765/', fuites: 'http://127.0.0.1:8766' }),
    "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'unsafe-inline'; "
    + "img-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:8765 http://127.0.0.1:8766");
});

test('the page gets the server address it is served with, under a policy that names it', async () => {
  const session = await demarrer({ scripts: ['js/pont.js', 'js/etat.js'], serveur: 'http://127.0.0.1:9' });
  try {
    const { page, erreurs } = await session.ouvrir({ pont: pontFactice });
    assert.deepEqual(await page.evaluate(() => [REGLAGES_DEFAUT.serveur, Etat.reglages.serveur, Pont.estNatif()]),
      ['http://127.0.0.1:9', 'http://127.0.0.1:9', true]);
    const reponse = await page.request.get(`${session.origine}/js/etat.js`);
    const hachage = `'sha256-${crypto.createHash('sha256').update(await reponse.body()).digest('base64')}'`;
    const entete = reponse.headers()['content-security-policy'];
    assert.ok(entete.includes(hachage));
    assert.match(entete, /connect-src 'self' ipc: http:\/\/ipc\.localhost http:\/\/127\.0\.0\.1:9 https:\/\/api\.pwnedpasswords\.com$/);
    // Scripts left out are served empty, so nothing of them runs.
    assert.equal(await page.evaluate(() => typeof UI), 'undefined');
    assert.deepEqual(erreurs, []);
  } finally {
    await session.fermer();
  }
});

test('the fake bridge delivers host events and global shortcuts to what the page registered', async () => {
  const session = await demarrer({ scripts: ['js/pont.js'] });
  try {
    const { page } = await session.ouvrir({ pont: pontFactice });
    const recu = await page.evaluate(async () => {
      const vu = [];
      const arreter = await Pont.ecouter('tavisen://verrouiller', (e) => vu.push(e.event));
      await Pont.poserRaccourci('CommandOrControl+Shift+L', () => vu.push('raccourci'));
      __pontFactice.emettre('tavisen://verrouiller');
      __pontFactice.emettre('tavisen://generateur');
      __pontFactice.presser('CommandOrControl+Shift+L');
      arreter();
      __pontFactice.emettre('tavisen://verrouiller');
      return vu;
    });
    assert.deepEqual(recu, ['tavisen://verrouiller', 'raccourci']);
  } finally {
    await session.fermer();
  }
});
