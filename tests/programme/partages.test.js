'use strict';
// Sharing against the test server on the address the test build names: between two clients (an
// account signed in in headless Chromium sends an item to an account signed in in the real
// program's window, which reads it in its sharing view and imports it into its vault), and
// between the demonstration's two accounts in one window.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const o = require('./outils.js');
const { demarrer } = require('../serveur/serveur.js');
const { semerCompte, contenuServeur, nouvelId } = require('../serveur/comptes.js');
const { demarrer: demarrerNavigateur, scriptsDuDocument } = require('../navigateur/harnais.js');
const { PONT, connecter } = require('../navigateur/auth-outils.js');
const { lancerServeur } = require('../serveur/enfant.js');

// In the sharing view, the one share received, by its item's name, imported.
async function importerLeRecu({ evaluer, attendrePage, cliquer, suivreToasts, attendreToast }, nom) {
  await cliquer('#lateral [data-vue="partages"]');
  await attendrePage(() => !!document.querySelector('#contenu [data-importer]'), 'le partage reçu');
  assert.deepEqual(await evaluer(() => [...document.querySelectorAll('#contenu .pg-ligne .pg-texte')].map((x) => x.firstElementChild.textContent)),
    [nom]);
  await suivreToasts();
  await cliquer('#contenu [data-importer]');
  await attendreToast('Importé dans votre coffre');
}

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
  const actions = o.actionsPage(pilote);
  const { attendrePage, saisir, cliquer } = actions;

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
  await importerLeRecu(actions, 'Wi-Fi du bureau');
  await o.attendre(async () => [...(await contenuServeur(serveur, DESTINATAIRE, compte)).values()].some((x) => x && x.name === 'Wi-Fi du bureau'),
    "l'élément importé sur le serveur", 30000);
  const [importe] = [...(await contenuServeur(serveur, DESTINATAIRE, compte)).values()];
  assert.deepEqual([importe.type, importe.fields], ['wifi', { ssid: 'Bureau', password: 'soleil-42' }]);
  await o.attendre(() => serveur.requetes('share_read').length === 1, 'le partage marqué lu', 30000);
});

// The demonstration's server as scripts/serveur-demo.sh starts it, its two accounts seeded from
// the command line: the user sends an item from the first to the second, signs out, signs in as
// the second and opens the share, all in the one window.
test('dans la démonstration, un partage de demo vers ami s’ouvre chez ami', async (t) => {
  const etat = path.join(fs.mkdtempSync(path.join(o.TEMP, 'partage-demo-')), 'serveur.etat');
  await lancerServeur(t, ['--compte', 'demo:demo-tavisen', '--compte', 'ami:ami-tavisen', '--etat', etat], o.PORT_TEST);

  const pilote = await o.Pilote.ouvrir();
  t.after(() => pilote.fermer());
  const page = o.actionsPage(pilote);
  const { evaluer, attendrePage, saisir, cliquer, suivreToasts, attendreToast } = page;

  await page.deverrouiller('demo', 'demo-tavisen');
  await cliquer('#lateral [data-vue="partages"]');
  await attendrePage(() => !!document.querySelector('#pg-destinataire'), "l'envoi d'un partage");
  await evaluer(() => {
    const choix = document.querySelector('#pg-entree');
    choix.value = [...choix.options].find((x) => x.textContent === 'Messagerie').value;
  });
  await saisir('#pg-destinataire', 'ami');
  await suivreToasts();
  await cliquer('#pg-envoyer');
  // The send's outcome, success or failure, so that a failure says which.
  const issue = await o.attendre(() => evaluer(() => (globalThis.__toastsVus.some(([, x]) => x === 'Partage envoyé') ? 'Partage envoyé'
    : document.querySelector('#pg-resultat .erreur')?.textContent)), "l'issue de l'envoi", 60000);
  assert.equal(issue, 'Partage envoyé');

  await cliquer('#lateral [data-vue="reglages"]');
  await attendrePage(() => !!document.querySelector('#rg-deconnecter'), 'les paramètres');
  await cliquer('#rg-deconnecter');
  await attendrePage(() => !!document.querySelector('#dlg-oui'), 'la confirmation');
  await suivreToasts();
  await cliquer('#dlg-oui');
  // The sign-in screen is drawn again once the local files are wiped: typed into before, the
  // identifier would be lost.
  await attendreToast('Déconnecté — données locales effacées');
  await page.deverrouiller('ami', 'ami-tavisen');
  await importerLeRecu(page, 'Messagerie');
  const detail = await o.attendre(() => evaluer(() => {
    const e = Etat.entrees.find((x) => x.name === 'Messagerie');
    return e && [e.fields.username, e.fields.password];
  }), "l'élément importé dans le coffre d'ami", 30000);
  assert.deepEqual(detail, ['demo@exemple.test', 'motdepasse']);
});
