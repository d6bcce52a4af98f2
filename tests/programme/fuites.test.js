'use strict';
// The breach check in the real program against a range service that answers, as the public
// one does, with answers cacheable for a month: nothing of them may reach the web view's disk
// cache, where the prefix of a checked password and its answer would lie unsealed, and a
// second check asks the service again.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const o = require('./outils.js');
const { demarrer } = require('../serveur/serveur.js');

const CACHE = process.env.XDG_CACHE_HOME;

// Every file under the folder, as bytes.
function fichiers(dossier) {
  if (!fs.existsSync(dossier)) return [];
  return fs.readdirSync(dossier, { withFileTypes: true, recursive: true })
    .filter((f) => f.isFile())
    .map((f) => path.join(f.parentPath || f.path, f.name));
}
const contient = (texte) => fichiers(CACHE).filter((f) => {
  try {
    return fs.readFileSync(f).includes(texte);
  } catch {
    return false;
  }
});

test('les réponses du service de fuites ne sont gardées dans aucun cache', async (t) => {
  const pilote = await o.Pilote.ouvrir();
  t.after(() => pilote.fermer());
  const serveur = await demarrer({ port: o.PORT_TEST, plagesEnCache: true });
  t.after(() => serveur.arreter());
  const page = o.actionsPage(pilote);
  await page.attendrePage(() => typeof Api === 'object' && document.getElementById('form-auth') !== null, 'la page');

  const empreinte = crypto.createHash('sha1').update('password').digest('hex').toUpperCase();
  const suffixe = empreinte.slice(5);
  for (let i = 0; i < 2; i += 1) {
    assert.equal(await page.evaluer(() => Api.motDePasseCompromis('password')), 9659365);
  }
  // The second check is asked of the service again: nothing answered it from a cache.
  assert.deepEqual(serveur.plages(), [empreinte.slice(0, 5), empreinte.slice(0, 5)]);
  for (const requete of serveur.journal.filter((e) => e.chemin.startsWith('/range/'))) {
    assert.equal(requete.methode, 'GET', 'no preflight: the public service need not answer one');
  }

  // A witness: an answer as cacheable, fetched as the web view fetches by default, after the
  // checks. Once it is on disk, so would be theirs.
  const temoin = `temoin-${crypto.randomUUID()}`;
  serveur.reglages.miseAJour = { version: '1.0.0', notes: temoin };
  await page.evaluer(async () => (await fetch(`${REGLAGES_DEFAUT.serveur}/telechargements/windows/version.json`)).text());
  await o.attendre(() => contient(temoin).length > 0, 'le témoin dans le cache du web view', 30000);
  assert.deepEqual(contient(suffixe), []);
  assert.deepEqual(contient(`/range/${empreinte.slice(0, 5)}`), []);
});
