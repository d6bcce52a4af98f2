'use strict';
// The generator in the real program: the tray item "Générer un mot de passe" brings the hidden
// window back on the generator, and copying puts the value on the desktop's clipboard, where
// another program reads it, until the clearing delay takes it off again.

const test = require('node:test');
const assert = require('node:assert/strict');
const o = require('./outils.js');
const { demarrer } = require('../serveur/serveur.js');
const { semerCompte } = require('../serveur/comptes.js');

const IDENTIFIANT = 'generateur';
const MOT_DE_PASSE = 'cheval agrafe batterie';
const RANG_GENERER = 3;

// What another program of the desktop gets from the clipboard; nothing when it holds no text.
async function pressePapiers() {
  const r = await o.executer('xclip', ['-o', '-selection', 'clipboard']);
  return r.code === 0 ? r.sortie : '';
}

test('le générateur depuis la zone de notification, et la copie dans le presse-papiers du bureau', async (t) => {
  const serveur = await demarrer({ port: o.PORT_TEST });
  t.after(() => serveur.arreter());
  await semerCompte(serveur, IDENTIFIANT, MOT_DE_PASSE, { parametres: { categories: [] } });
  const pilote = await o.Pilote.ouvrir();
  t.after(() => pilote.fermer());
  const { evaluer, attendrePage, saisir, suivreToasts, attendreToast } = o.actionsPage(pilote);

  await attendrePage(() => !!document.getElementById('auth-identifiant'), "l'écran de connexion");
  await saisir('#auth-identifiant', IDENTIFIANT);
  await saisir('#auth-motdepasse', MOT_DE_PASSE);
  await evaluer(() => document.getElementById('auth-valider').click());
  await attendrePage(() => !!document.querySelector('.volet-liste'), 'le coffre ouvert');

  await evaluer(() => window.__TAVISEN__.core.invoke('fenetre_masquer'));
  await o.attendreVisibilite(false, 'la fenêtre masquée');
  await o.choisirMenu(RANG_GENERER);
  await o.attendreVisibilite(true, 'la fenêtre montrée par « Générer un mot de passe »');
  await attendrePage(() => !!document.getElementById('page-generateur'), 'le générateur');
  const valeur = await evaluer(() => document.getElementById('gen-valeur').textContent);
  assert.equal(valeur.length, 20);

  // A short delay, so that the clearing comes within the test; when it comes, it reads the
  // clipboard only once the test has seen the value there, however late the test looks.
  await evaluer(() => {
    Etat.reglages.effacerPressePapiersSecondes = 2;
    const lire = Pont.lirePressePapiers;
    const vu = new Promise((r) => { globalThis.__valeurVue = r; });
    Pont.lirePressePapiers = async () => { await vu; return lire(); };
  });
  await suivreToasts();
  await evaluer(() => document.getElementById('gen-copier').click());
  await attendreToast('Valeur générée copié — effacé dans 2 s');
  await o.attendre(async () => (await pressePapiers()) === valeur, 'la valeur dans le presse-papiers du bureau');
  await evaluer(() => globalThis.__valeurVue());
  await o.attendre(async () => (await pressePapiers()) === '', 'le presse-papiers effacé', 20000);
  assert.equal(await evaluer(() => document.getElementById('gen-valeur').textContent), valeur, 'the value stays on screen');
});
