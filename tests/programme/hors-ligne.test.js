'use strict';
// Work done offline in the real program, as a user meets it: signed in once, the program quit,
// started again without the server, unlocked offline, an item created, quit; then started with
// the server back and signed in online. The item reaches the server with nothing more done, the
// indicator says up to date only once it has, and a sign-out while a change is not on the
// server says so before it wipes anything.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const o = require('./outils.js');
const { demarrer } = require('../serveur/serveur.js');
const { semerCompte, contenuServeur } = require('../serveur/comptes.js');

const IDENTIFIANT = 'nomade';
const MOT_DE_PASSE = 'cheval agrafe nomade';
const DOSSIER = path.join(process.env.XDG_DATA_HOME, 'Tavisen');

test('ce qui est fait hors ligne part au serveur à la connexion suivante, et la déconnexion le dit avant de l\'effacer', async (t) => {
  fs.rmSync(DOSSIER, { recursive: true, force: true });
  let serveur = await demarrer({ port: o.PORT_TEST });
  let pilote = null;
  t.after(async () => {
    if (pilote) await pilote.fermer();
    if (serveur) await serveur.arreter();
  });
  const cles = await semerCompte(serveur, IDENTIFIANT, MOT_DE_PASSE, { parametres: { categories: [] } });
  const noms = async () => [...(await contenuServeur(serveur, IDENTIFIANT, cles)).values()].map((x) => x.name).sort();

  async function ouvrir() {
    pilote = await o.Pilote.ouvrir();
    await o.attendreVisibilite(true, 'la fenêtre montrée au démarrage');
    const page = o.actionsPage(pilote);
    await page.suivreToasts();
    return page;
  }
  async function quitter() {
    await o.choisirMenu(4);
    await o.attendre(() => pilote.statut() !== null, 'la fin du programme');
    assert.equal(pilote.statut(), 0);
    await pilote.fermer();
    pilote = null;
  }
  async function creer(page, nom) {
    await page.cliquer('#btn-nouveau');
    await page.attendrePage(() => !!document.getElementById('form-entree'), "l'éditeur");
    await page.saisir('#ed-nom', nom);
    await page.cliquer('#ed-ok');
    await page.attendreToast('Élément créé');
  }
  const indicateur = (page) => page.evaluer(() => document.getElementById('bt-etat').textContent);

  let page = await ouvrir();
  await page.deverrouiller(IDENTIFIANT, MOT_DE_PASSE);
  await quitter();

  // The server goes away; what it holds comes back with it.
  const etatServeur = serveur.instantane();
  await serveur.arreter();
  serveur = null;
  page = await ouvrir();
  await page.deverrouiller(IDENTIFIANT, MOT_DE_PASSE);
  assert.equal(await page.evaluer(() => Etat.enLigne), false);
  await creer(page, 'Fait hors ligne');
  assert.equal(await indicateur(page), 'Hors ligne — modifications conservées');
  await quitter();

  serveur = await demarrer({ port: o.PORT_TEST });
  serveur.restaurer(etatServeur);
  assert.deepEqual(await noms(), []);
  const publication = serveur.retenir('sync_vault');
  page = await ouvrir();
  try {
    await page.deverrouiller(IDENTIFIANT, MOT_DE_PASSE);
    let partie = false;
    publication.arrivee.then(() => { partie = true; });
    await o.attendre(() => partie, 'la publication de ce qui a été fait hors ligne', 30000);
    assert.deepEqual(await page.evaluer(() => Etat.entrees.map((x) => x.name)), ['Fait hors ligne']);
    assert.equal(await indicateur(page), 'Synchronisation…');
  } finally {
    publication.relacher();
  }
  await o.attendre(async () => (await noms()).includes('Fait hors ligne'), "l'élément sur le serveur", 30000);
  await page.attendrePage(() => document.getElementById('bt-etat').textContent.startsWith('À jour · '), "l'indicateur à jour");

  // A change the server refuses: the sign-out warns, and wipes nothing unless told to.
  serveur.forcer('sync_vault', { statut: 500, corps: { error: 'Erreur interne' } });
  await creer(page, 'Refusé par le serveur');
  await page.attendrePage(() => document.getElementById('bt-etat').textContent === 'Hors ligne — modifications conservées', "l'indicateur hors ligne");
  await page.cliquer('[data-vue="reglages"]');
  await page.attendrePage(() => !!document.getElementById('rg-deconnecter'), 'les paramètres');
  await page.cliquer('#rg-deconnecter');
  await page.attendrePage(() => !!document.getElementById('dlg-synchroniser'), "l'avertissement");
  assert.match(await page.evaluer(() => document.querySelector('.dlg-corps').textContent), /n'ont pas encore été confirmées par le serveur/);
  await page.cliquer('#dlg-non');
  assert.equal(await page.evaluer(() => Etat.verrouille), false);
  assert.ok(fs.existsSync(path.join(DOSSIER, 'coffre.bin')));
  assert.deepEqual(await noms(), ['Fait hors ligne']);

  await page.cliquer('#rg-deconnecter');
  await page.attendrePage(() => !!document.getElementById('dlg-oui'), "l'avertissement");
  await page.cliquer('#dlg-oui');
  await page.attendreToast('Déconnecté — données locales effacées');
  assert.deepEqual(['coffre.bin', 'session.bin'].filter((f) => fs.existsSync(path.join(DOSSIER, f))), []);
  await quitter();
});
