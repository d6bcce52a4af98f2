'use strict';
// Sharing between two clients against the test server on the address the test build names: an
// account signed in in headless Chromium sends an item to an account signed in in the real
// program's window, which reads it in its sharing view and imports it into its vault.

const test = require('node:test');
const assert = require('node:assert/strict');
const o = require('./outils.js');
const { demarrer } = require('../serveur/serveur.js');
const { semerCompte, contenuServeur, nouvelId } = require('../serveur/comptes.js');
const { demarrer: demarrerNavigateur, scriptsDuDocument } = require('../navigateur/harnais.js');
const { PONT, connecter } = require('../navigateur/auth-outils.js');

const DESTINATAIRE = 'fenetre';
const MOT_DE_PASSE = 'cheval agrafe batterie';

test('un partage envoyé depuis le navigateur s’ouvre et s’importe dans le programme', async (t) => {
  const serveur = await demarrer({ port: o.PORT_TEST });
  t.after(() => serveur.arreter());
  const compte = await semerCompte(serveur, DESTINATAIRE, MOT_DE_PASSE, { parametres: { categories: [] } });
  const maintenant = Date.now();
  await semerCompte(serveur, 'navigateur', 'autre secret', {
    parametres: { categories: [] },
    entrees: [{ id: nouvelId(maintenant), type: 'wifi', name: 'Wi-Fi du bureau', fields: { ssid: 'Bureau', password: 'soleil-42' }, tags: [], notes: '', created: maintenant, updated: maintenant }],
  });

  const pilote = await o.Pilote.ouvrir();
  t.after(() => pilote.fermer());
  const { evaluer, attendrePage, saisir, cliquer, suivreToasts, attendreToast } = o.actionsPage(pilote);

  async function deverrouiller() {
    await attendrePage(() => !!document.getElementById('auth-identifiant'), "l'écran de connexion");
    await saisir('#auth-identifiant', DESTINATAIRE);
    await saisir('#auth-motdepasse', MOT_DE_PASSE);
    await cliquer('#auth-valider');
    await attendrePage(() => !!document.querySelector('#lateral .lat-item'), 'le coffre ouvert');
  }

  // The window's account signs in first: its key pair is made and published.
  await deverrouiller();
  await o.attendre(() => serveur.compte(DESTINATAIRE).clePublique, 'la clé publique du programme', 30000);

  // The other account, in Chromium, sends it an item.
  const navigateur = await demarrerNavigateur({ serveur: serveur.adresse, scripts: scriptsDuDocument() });
  t.after(() => navigateur.fermer());
  const { page } = await navigateur.ouvrir({ pont: PONT });
  await page.waitForSelector('#auth-identifiant');
  await connecter(page, 'navigateur', 'autre secret');
  await page.waitForSelector('#lateral');
  await page.click('#lateral [data-vue="partages"]');
  await page.waitForSelector('#pg-destinataire');
  await page.selectOption('#pg-entree', { label: 'Wi-Fi du bureau' });
  await page.fill('#pg-destinataire', DESTINATAIRE);
  await page.click('#pg-envoyer');
  // The send's outcome, success or failure, so that a failure says which; from every toast
  // shown, which the page may have taken off before this look.
  const issue = await page.waitForFunction(() => globalThis.__pontFactice.toasts
    .find(([c, x]) => x === 'Partage envoyé' || c.split(' ').includes('toast-erreur'))?.[1], null, { timeout: 60000 });
  assert.equal(await issue.jsonValue(), 'Partage envoyé');

  // Shares are loaded at each unlock: the window is locked and opened again, then reads the
  // share and imports it.
  await cliquer('#btn-verrouiller');
  await deverrouiller();
  await cliquer('#lateral [data-vue="partages"]');
  await attendrePage(() => !!document.querySelector('#contenu [data-importer]'), 'le partage reçu');
  assert.deepEqual(await evaluer(() => [...document.querySelectorAll('#contenu .pg-ligne .pg-texte')].map((x) => x.firstElementChild.textContent)),
    ['Wi-Fi du bureau']);
  await suivreToasts();
  await cliquer('#contenu [data-importer]');
  await attendreToast('Importé dans votre coffre');
  await o.attendre(async () => [...(await contenuServeur(serveur, DESTINATAIRE, compte)).values()].some((x) => x && x.name === 'Wi-Fi du bureau'),
    "l'élément importé sur le serveur", 30000);
  const [importe] = [...(await contenuServeur(serveur, DESTINATAIRE, compte)).values()];
  assert.deepEqual([importe.type, importe.fields], ['wifi', { ssid: 'Bureau', password: 'soleil-42' }]);
  await o.attendre(() => serveur.requetes('share_read').length === 1, 'le partage marqué lu', 30000);
});
