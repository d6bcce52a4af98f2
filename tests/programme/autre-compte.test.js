'use strict';
// Two accounts on one machine, in the real program, as a user meets it: a change the server
// refuses, the vault locked with Ctrl+L, another account signed in on the lock screen. The
// program keeps one sealed cache, which that sign-in would replace: it says so first, and
// cancelling leaves every sealed file as it was, so that the change reaches the server at the
// first account's next sign-in; going on signs the other account in.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const o = require('./outils.js');
const { demarrer } = require('../serveur/serveur.js');
const { semerCompte, contenuServeur } = require('../serveur/comptes.js');

const DOSSIER = path.join(process.env.XDG_DATA_HOME, 'Tavisen');
const FICHIERS = ['coffre.bin', 'session.bin', 'reglages.bin'];
const COMPTES = { demo: 'demo-cheval-agrafe', ami: 'ami-pile-correcte' };

const scelles = () => Object.fromEntries(FICHIERS.filter((f) => fs.existsSync(path.join(DOSSIER, f)))
  .map((f) => [f, fs.readFileSync(path.join(DOSSIER, f)).toString('base64')]));

test("la connexion d'un autre compte prévient avant d'effacer ce que le serveur n'a pas confirmé", async (t) => {
  fs.rmSync(DOSSIER, { recursive: true, force: true });
  const serveur = await demarrer({ port: o.PORT_TEST });
  let pilote = null;
  t.after(async () => {
    if (pilote) await pilote.fermer();
    await serveur.arreter();
  });
  const cles = {};
  for (const [nom, mdp] of Object.entries(COMPTES)) {
    cles[nom] = await semerCompte(serveur, nom, mdp, { entrees: [], parametres: { categories: [] } });
  }
  const noms = async (nom) => [...(await contenuServeur(serveur, nom, cles[nom])).values()].map((x) => x.name).sort();

  pilote = await o.Pilote.ouvrir();
  await o.attendreVisibilite(true, 'la fenêtre montrée au démarrage');
  const page = o.actionsPage(pilote);
  await page.suivreToasts();
  async function creer(nom) {
    await page.cliquer('#btn-nouveau');
    await page.attendrePage(() => !!document.getElementById('form-entree'), "l'éditeur");
    await page.saisir('#ed-nom', nom);
    await page.cliquer('#ed-ok');
    await page.attendreToast('Élément créé');
    await page.attendrePage(() => document.getElementById('bt-etat').textContent === 'Hors ligne — modifications conservées',
      "l'indicateur hors ligne");
  }
  async function verrouiller() {
    await page.evaluer(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'l', ctrlKey: true, bubbles: true })));
    await page.attendrePage(() => !!document.getElementById('form-auth'), "l'écran de connexion");
    await page.evaluer(() => Sync.terminer());
  }
  async function connecterAmi() {
    await page.saisir('#auth-identifiant', 'ami');
    await page.saisir('#auth-motdepasse', COMPTES.ami);
    await page.cliquer('#auth-valider');
    await page.attendrePage(() => !!document.getElementById('dlg-oui'), "l'avertissement");
  }
  const connexionsAmi = () => serveur.requetes('login').filter((r) => r.corps && r.corps.username === 'ami').length;

  await page.deverrouiller('demo', COMPTES.demo);
  serveur.forcer('sync_vault', { statut: 500, corps: { error: 'Erreur interne' } });
  await creer('Refusé par le serveur');
  await verrouiller();
  serveur.forcer('sync_vault', null);
  const avant = scelles();
  assert.deepEqual(Object.keys(avant).sort(), ['coffre.bin', 'session.bin']);

  await connecterAmi();
  assert.match(await page.evaluer(() => document.querySelector('.dlg-corps').textContent),
    /^Des modifications faites sur ce poste avec le compte « \u2068demo\u2069 » n'ont pas encore été confirmées par le serveur\./);
  assert.equal(await page.evaluer(() => document.activeElement.id), 'dlg-non');
  await page.cliquer('#dlg-non');
  await page.evaluer(() => Sync.terminer());
  assert.deepEqual(scelles(), avant);
  assert.equal(connexionsAmi(), 0);

  await page.deverrouiller('demo', COMPTES.demo);
  await o.attendre(async () => (await noms('demo')).includes('Refusé par le serveur'), "l'élément sur le serveur", 30000);

  // Going on: the other account opens, and its cache replaces the first one's.
  serveur.forcer('sync_vault', { statut: 500, corps: { error: 'Erreur interne' } });
  await creer('Effacé par choix');
  await verrouiller();
  serveur.forcer('sync_vault', null);
  await connecterAmi();
  await page.cliquer('#dlg-oui');
  await page.attendrePage(() => !!document.querySelector('#lateral .lat-item') && Etat.session.username === 'ami', 'le coffre ouvert');
  assert.equal(connexionsAmi(), 1);
  assert.deepEqual(await noms('demo'), ['Refusé par le serveur']);
});
