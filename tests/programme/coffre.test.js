'use strict';
// The vault in the real program, reached through WebKitWebDriver, against the test server on the
// address the test build names: sign in, create an item, edit it, lock, unlock and find it.

const test = require('node:test');
const assert = require('node:assert/strict');
const o = require('./outils.js');
const { demarrer } = require('../serveur/serveur.js');
const { semerCompte, contenuServeur } = require('../serveur/comptes.js');

const IDENTIFIANT = 'programme';
const MOT_DE_PASSE = 'cheval agrafe batterie';

test('le coffre dans le programme : créer, modifier, verrouiller, retrouver', async (t) => {
  const serveur = await demarrer({ port: o.PORT_TEST });
  t.after(() => serveur.arreter());
  const compte = await semerCompte(serveur, IDENTIFIANT, MOT_DE_PASSE, { parametres: { categories: [] } });
  const pilote = await o.Pilote.ouvrir();
  t.after(() => pilote.fermer());
  const { evaluer, attendrePage, saisir, cliquer, suivreToasts, attendreToast } = o.actionsPage(pilote);
  const surServeur = async () => [...(await contenuServeur(serveur, IDENTIFIANT, compte)).values()];

  async function deverrouiller() {
    await attendrePage(() => !!document.getElementById('auth-identifiant'), "l'écran de connexion");
    await saisir('#auth-identifiant', IDENTIFIANT);
    await saisir('#auth-motdepasse', MOT_DE_PASSE);
    await cliquer('#auth-valider');
    await attendrePage(() => !!document.querySelector('#lateral .lat-item') && !!document.querySelector('.volet-liste'), 'le coffre ouvert');
  }

  await deverrouiller();
  assert.equal(await evaluer(() => document.querySelector('.liste-vide p').textContent), 'Votre coffre est vide.');
  await suivreToasts();

  await cliquer('#btn-nouveau');
  await attendrePage(() => !!document.getElementById('form-entree'), "l'éditeur");
  await saisir('#ed-nom', 'Compte du programme');
  await saisir('#ed-champs [data-cle="username"]', 'prog@exemple.test');
  await cliquer('#ed-champs [data-generer="password"]');
  const motGenere = await evaluer(() => document.querySelector('#ed-champs [data-cle="password"]').value);
  assert.equal(motGenere.length, 20);
  await cliquer('#ed-ok');
  await attendreToast('Élément créé');
  await o.attendre(async () => (await surServeur()).some((x) => x.name === 'Compte du programme'), "l'élément sur le serveur", 30000);

  await cliquer('#volet-detail [data-action="modifier"]');
  await attendrePage(() => !!document.getElementById('form-entree'), "l'éditeur");
  assert.equal(await evaluer(() => document.getElementById('ed-type').disabled), true);
  await saisir('#ed-nom', 'Compte modifié');
  await cliquer('#ed-ok');
  await attendreToast('Élément mis à jour');
  await o.attendre(async () => (await surServeur()).some((x) => x.name === 'Compte modifié'), 'la modification sur le serveur', 30000);
  const stockes = await surServeur();
  assert.equal(stockes.length, 1);
  assert.deepEqual(stockes[0].fields, { username: 'prog@exemple.test', password: motGenere });

  await cliquer('#btn-verrouiller');
  await attendrePage(() => !!document.getElementById('form-auth'), "l'écran de verrouillage");
  assert.deepEqual(await evaluer(() => [Etat.entrees.length, Etat.selection, document.querySelectorAll('.volet-liste').length]), [0, null, 0]);

  await deverrouiller();
  await saisir('#recherche', 'MODIFIÉ');
  await attendrePage(() => document.querySelectorAll('#liste .entree').length === 1, 'le résultat de la recherche');
  await cliquer('#liste .entree');
  const detail = await evaluer(() => ({
    nom: document.querySelector('#volet-detail h2').textContent,
    champs: [...document.querySelectorAll('#volet-detail .cd-texte')].map((x) => x.textContent),
  }));
  assert.deepEqual(detail, { nom: 'Compte modifié', champs: ['prog@exemple.test', '••••••••••••'] });
});
