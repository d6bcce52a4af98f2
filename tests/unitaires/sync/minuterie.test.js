'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { creerPage } = require('./outils.js');

const vider = async () => {
  for (let i = 0; i < 20; i += 1) await new Promise(setImmediate);
};

// A page with a session on a fake server whose vault is empty; `chargements` counts the loads.
function pageMinutee(globaux) {
  const chargements = [];
  const p = creerPage({
    globaux,
    fetch: async (adresse) => {
      if (adresse.includes('action=load_vault')) chargements.push(adresse);
      return new Response('{"success":true,"entries":[],"logs":[],"differential":true}', { status: 200 });
    },
  });
  p.Etat.session = { username: 'alice', token: 'j', cleMaitre: null };
  p.Etat.verrouille = false;
  return { p, chargements };
}

test('periodic synchronisation: one full period after each start, only while unlocked', async (t) => {
  t.mock.timers.enable({ apis: ['setInterval', 'setTimeout'] });
  const { p, chargements } = pageMinutee();
  p.Etat.reglages.syncMinutes = 5;
  p.Sync.demarrerMinuterie();
  t.mock.timers.tick(5 * 60000 - 1);
  await vider();
  assert.equal(chargements.length, 0);
  t.mock.timers.tick(1);
  await vider();
  assert.equal(chargements.length, 1);

  // A new period restarts the count from now.
  t.mock.timers.tick(4 * 60000);
  p.Etat.reglages.syncMinutes = 1;
  p.Sync.demarrerMinuterie();
  t.mock.timers.tick(59999);
  await vider();
  assert.equal(chargements.length, 1);
  t.mock.timers.tick(1);
  await vider();
  assert.equal(chargements.length, 2);

  p.Etat.verrouille = true;
  t.mock.timers.tick(60000);
  await vider();
  assert.equal(chargements.length, 2);
  p.Etat.verrouille = false;
  p.Sync.arreterMinuterie();
  t.mock.timers.tick(10 * 60000);
  await vider();
  assert.equal(chargements.length, 2);
});

test('no tick and no resume while the web view reports being offline', async (t) => {
  t.mock.timers.enable({ apis: ['setInterval', 'setTimeout'] });
  const navigator = { onLine: false };
  const { p, chargements } = pageMinutee({ navigator });
  p.Sync.demarrerMinuterie();
  t.mock.timers.tick(5 * 60000);
  await p.Sync.reprendre();
  await vider();
  assert.equal(chargements.length, 0);
  navigator.onLine = true;
  await p.Sync.reprendre();
  assert.equal(chargements.length, 1);
  p.Sync.arreterMinuterie();
});
