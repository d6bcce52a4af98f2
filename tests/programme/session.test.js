'use strict';
// A whole session in the real program against the test server: sign in, lock from the tray
// menu while the window is hidden, look at the sealed files on disk, quit, then start again with
// the server gone and unlock offline.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const o = require('./outils.js');
const { demarrer } = require('../serveur/serveur.js');
const { semerCompte } = require('../serveur/comptes.js');

const IDENTIFIANT = 'alice';
const MOT_DE_PASSE = 'cheval agrafe correct';
const DOSSIER = path.join(process.env.XDG_DATA_HOME, 'Tavisen');

// The program's server address is built in: the test server listens where the build points.
async function adresseDuProgramme(pilote) {
  return (await pilote.evaluer(() => REGLAGES_DEFAUT.serveur)).ok;
}

async function seConnecter(pilote) {
  await o.attendre(async () => (await pilote.evaluer(() => document.getElementById('form-auth') !== null)).ok, 'l\'écran de connexion');
  await pilote.evaluer((id, mdp) => {
    document.getElementById('auth-identifiant').value = id;
    document.getElementById('auth-motdepasse').value = mdp;
    document.getElementById('form-auth').requestSubmit();
  }, IDENTIFIANT, MOT_DE_PASSE);
  await o.attendre(async () => (await pilote.evaluer(() => document.getElementById('lateral') !== null)).ok, 'le coffre ouvert');
}

const etat = async (pilote) => (await pilote.evaluer(() => ({
  verrouille: Etat.verrouille,
  session: Etat.session !== null,
  entrees: Etat.entrees.length,
  enLigne: Etat.enLigne,
  identifiant: document.getElementById('auth-identifiant') ? document.getElementById('auth-identifiant').value : null,
}))).ok;

test('une session complète : connexion, verrouillage depuis la zone de notification, déverrouillage hors ligne', async (t) => {
  fs.rmSync(DOSSIER, { recursive: true, force: true });
  let pilote = await o.Pilote.ouvrir();
  let serveur = null;
  t.after(async () => {
    if (pilote) await pilote.fermer();
    if (serveur) await serveur.arreter();
  });
  await o.attendreVisibilite(true, 'la fenêtre montrée au démarrage');
  const adresse = new URL(await adresseDuProgramme(pilote));
  serveur = await demarrer({ port: Number(adresse.port) });
  await semerCompte(serveur, IDENTIFIANT, MOT_DE_PASSE, { demonstration: true });

  await t.test('la connexion ouvre le coffre du serveur', async () => {
    await seConnecter(pilote);
    const e = await etat(pilote);
    assert.deepEqual([e.verrouille, e.entrees, e.enLigne], [false, 5, true]);
    await o.attendre(() => serveur.requetes('device_register').length === 1, 'l\'appareil enregistré');
    // The steps below hide the window from the tray and look at what else locks; folding away
    // locks by itself otherwise (reglages.test.js).
    await pilote.evaluer(() => { Etat.reglages.verrouillerAuMasquage = false; });
  });

  await t.test('le raccourci global posé au démarrage montre la fenêtre masquée', async () => {
    await o.cliquerIcone(1);
    await o.attendreVisibilite(false, 'la fenêtre masquée');
    await o.xdotool('key', 'ctrl+shift+l');
    await o.attendreVisibilite(true, 'la fenêtre montrée par le raccourci');
    assert.equal((await etat(pilote)).verrouille, false, 'the combination does not reach the page');
  });

  await t.test('« Verrouiller le coffre » verrouille la fenêtre masquée sans la montrer', async () => {
    await o.cliquerIcone(1);
    await o.attendreVisibilite(false, 'la fenêtre masquée');
    assert.equal((await etat(pilote)).verrouille, false, 'with the setting off, hiding from the tray does not lock');
    await o.choisirMenu(2);
    await o.attendre(async () => (await etat(pilote)).verrouille, 'le coffre verrouillé');
    const e = await etat(pilote);
    assert.deepEqual([e.session, e.entrees, e.identifiant], [false, 0, '']);
    assert.equal(await o.fenetrePrincipaleVisible(), null);
  });

  await t.test('les fichiers scellés ne contiennent aucun secret en clair', async () => {
    const jeton = serveur.requetes('load_vault').at(-1).jeton;
    const { salt } = serveur.compte(IDENTIFIANT);
    assert.ok(jeton);
    for (const nom of ['coffre.bin', 'session.bin']) {
      const octets = fs.readFileSync(path.join(DOSSIER, nom));
      const texte = octets.toString('latin1');
      for (const secret of [MOT_DE_PASSE, jeton, salt, IDENTIFIANT, 'Banque en ligne', 'encrypted_data']) {
        assert.ok(!texte.includes(secret), `${nom} holds ${secret} in clear`);
        assert.ok(!octets.toString('utf16le').includes(secret), `${nom} holds ${secret} in UTF-16`);
      }
    }
  });

  await t.test('« Quitter » termine le programme avec 0', async () => {
    await o.choisirMenu(4);
    await o.attendre(() => pilote.statut() !== null, 'la fin du programme');
    assert.equal(pilote.statut(), 0);
    await pilote.fermer();
    pilote = null;
  });

  await t.test('sans serveur, le programme relancé se déverrouille hors ligne', async () => {
    await serveur.arreter();
    serveur = null;
    pilote = await o.Pilote.ouvrir();
    await o.attendreVisibilite(true, 'la fenêtre montrée au démarrage');
    await o.attendre(async () => (await etat(pilote)).identifiant === IDENTIFIANT, 'l\'identifiant retenu');
    const { suivreToasts, evaluer } = o.actionsPage(pilote);
    await suivreToasts();
    await seConnecter(pilote);
    const e = await etat(pilote);
    assert.deepEqual([e.verrouille, e.entrees, e.enLigne], [false, 5, false]);
    const toasts = await evaluer(() => globalThis.__toastsVus.map(([, x]) => x));
    assert.ok(toasts.some((x) => x.startsWith('Mode hors ligne — données du ')), JSON.stringify(toasts));
    // The title bar's close button locks before it hides, as the settings ask by default.
    await pilote.evaluer(() => document.getElementById('bt-fermer').click());
    await o.attendreVisibilite(false, 'la fenêtre masquée par le bouton de fermeture');
    assert.equal((await etat(pilote)).verrouille, true);
    await pilote.evaluer(() => { window.__TAVISEN__.core.invoke('quitter').catch(() => {}); });
    await o.attendre(() => pilote.statut() !== null, 'la fin du programme');
    assert.equal(pilote.statut(), 0);
  });
});
