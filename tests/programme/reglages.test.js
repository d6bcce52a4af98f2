'use strict';
// The settings view in the real program, reached through WebKitWebDriver, against the test
// server: start with Windows as the desktop's autostart entry, a theme that repaints at once,
// "Télécharger" handed to the desktop's URL opener (or its refusal said), and the vault locked on every way the
// window goes to the notification area.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const o = require('./outils.js');
const { demarrer, MISE_A_JOUR } = require('../serveur/serveur.js');
const { semerCompte } = require('../serveur/comptes.js');

const IDENTIFIANT = 'reglages';
const MOT_DE_PASSE = 'cheval agrafe pile';
const ENTREE_AUTOSTART = path.join(process.env.XDG_CONFIG_HOME, 'autostart', 'Tavisen.desktop');
const REGLAGES_BIN = path.join(process.env.XDG_DATA_HOME, 'Tavisen', 'reglages.bin');
const TELECHARGEMENT = 'https://exemple.test/telechargements/windows/Tavisen-9.0.0.exe';

test('les réglages dans le programme : démarrage, thème, mise à jour, verrouillage au masquage', async (t) => {
  fs.rmSync(ENTREE_AUTOSTART, { force: true });
  const serveur = await demarrer({ port: o.PORT_TEST, miseAJour: { version: '9.0.0', notes: 'Nouveautés', url: TELECHARGEMENT } });
  t.after(() => serveur.arreter());
  await semerCompte(serveur, IDENTIFIANT, MOT_DE_PASSE, { parametres: { categories: [] } });
  const pilote = await o.Pilote.ouvrir();
  t.after(() => pilote.fermer());
  const { evaluer, attendrePage, cliquer, suivreToasts, attendreToast } = o.actionsPage(pilote);
  const verrouille = () => evaluer(() => Etat.verrouille && Etat.session === null && !!document.getElementById('form-auth'));

  async function deverrouiller() {
    await attendrePage(() => !!document.getElementById('auth-identifiant'), "l'écran de connexion");
    await evaluer((id, mdp) => {
      document.getElementById('auth-identifiant').value = id;
      document.getElementById('auth-motdepasse').value = mdp;
      document.getElementById('form-auth').requestSubmit();
    }, IDENTIFIANT, MOT_DE_PASSE);
    await attendrePage(() => !!document.querySelector('#lateral'), 'le coffre ouvert').catch(async (err) => {
      throw new Error(`${err.message} : ${await evaluer(() => document.getElementById('racine').textContent)}`);
    });
    await cliquer('[data-vue="reglages"]');
    await attendrePage(() => !!document.getElementById('rg-maj'), 'la vue des réglages');
  }

  await o.attendreVisibilite(true, 'la fenêtre montrée au démarrage');
  await deverrouiller();

  await t.test('« Lancer au démarrage de Windows » pose et retire l\'entrée de démarrage, et le réglage est scellé', async () => {
    const scelle = async (valeur) => o.attendre(async () => (await evaluer(async () => (await Stockage.lireReglages()) || {}))
      .demarrageAuto === valeur, 'le réglage scellé');
    await cliquer('input[data-bascule="demarrageAuto"]');
    await o.attendre(() => fs.existsSync(ENTREE_AUTOSTART), "l'entrée de démarrage sur le disque");
    assert.match(fs.readFileSync(ENTREE_AUTOSTART, 'utf8'), /^Exec=.*tavisen/m);
    await scelle(true);
    assert.ok(fs.existsSync(REGLAGES_BIN));
    assert.equal(await evaluer(() => document.querySelector('input[data-bascule="demarrageAuto"]').checked), true);

    await cliquer('input[data-bascule="demarrageAuto"]');
    await o.attendre(() => !fs.existsSync(ENTREE_AUTOSTART), "l'entrée de démarrage retirée");
    await scelle(false);
    // Gone outside the program: switching off fails, and the switch goes back on.
    await cliquer('input[data-bascule="demarrageAuto"]');
    await scelle(true);
    fs.rmSync(ENTREE_AUTOSTART);
    await suivreToasts();
    await cliquer('input[data-bascule="demarrageAuto"]');
    await attendreToast('Modification du démarrage automatique impossible', 'erreur');
    assert.equal(await evaluer(() => document.querySelector('input[data-bascule="demarrageAuto"]').checked), true);
  });

  await t.test('un thème choisi repeint la fenêtre aussitôt', async () => {
    const fond = () => evaluer(() => getComputedStyle(document.body).backgroundColor);
    const clair = await fond();
    await evaluer(() => {
      const liste = document.querySelector('select[data-choix="theme"]');
      liste.value = 'sombre';
      liste.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await attendrePage(() => document.documentElement.dataset.theme === 'sombre', 'le thème sombre');
    const sombre = await fond();
    assert.notEqual(sombre, clair);
    const luminance = (c) => c.match(/\d+/g).slice(0, 3).reduce((s, x) => s + Number(x), 0);
    assert.ok(luminance(sombre) < luminance(clair), `${sombre} / ${clair}`);
  });

  await t.test('« Télécharger » remet l\'adresse https à l\'ouvreur du bureau', async () => {
    const avant = o.ouvertures().length;
    await cliquer('#rg-maj');
    await attendrePage(() => !!document.getElementById('maj-ouvrir'), 'le dialogue de mise à jour');
    assert.equal(await evaluer(() => document.querySelector('.dlg-corps strong').textContent), '9.0.0');
    await cliquer('#maj-ouvrir');
    const lignes = await o.attendre(() => { const l = o.ouvertures(); return l.length > avant && l; }, "l'ouvreur appelé");
    assert.deepEqual(lignes.slice(avant), [`1:${TELECHARGEMENT}`]);
  });

  // The test build's server is plain http, so its default download page is refused too: what
  // the host refuses ends in the page's message, and nothing reaches the desktop's opener.
  await t.test('une adresse que l\'hôte refuserait n\'est pas remise ; le refus de l\'hôte se dit', async () => {
    const avant = o.ouvertures().length;
    for (const url of ['https://ok.test\\@evil.test/', 'https:///nohost', 'https://@ok.test/', 'https://exémple.test/']) {
      serveur.reglages.miseAJour = { version: '9.0.1', url };
      await suivreToasts();
      await cliquer('#rg-maj');
      await attendrePage(() => !!document.getElementById('maj-ouvrir'), 'le dialogue de mise à jour');
      await cliquer('#maj-ouvrir');
      await attendreToast('Ouverture de la page de téléchargement impossible', 'erreur');
    }
    assert.deepEqual(o.ouvertures().slice(avant), []);
  });

  // The page has dealt with the answer once a task has run after its body was read: what
  // remains of the check runs in the microtasks before it.
  await t.test('une réponse de mise à jour arrivée après un verrouillage ne montre rien', async () => {
    serveur.reglages.miseAJour = { version: '9.0.2' };
    await evaluer(() => {
      globalThis.__majTraitee = false;
      const chercher = window.fetch;
      window.fetch = async (...args) => {
        const reponse = await chercher(...args);
        if (!String(args[0]).endsWith('/version.json')) return reponse;
        const lire = reponse.text.bind(reponse);
        reponse.text = async () => {
          const texte = await lire();
          setTimeout(() => { globalThis.__majTraitee = true; }, 0);
          return texte;
        };
        return reponse;
      };
    });
    const retenue = serveur.retenir(MISE_A_JOUR);
    await cliquer('#rg-maj');
    await retenue.arrivee;
    await o.choisirMenu(2);
    await o.attendre(verrouille, 'le coffre verrouillé par le menu');
    await suivreToasts();
    retenue.relacher();
    await attendrePage(() => globalThis.__majTraitee === true, 'la réponse lue');
    assert.deepEqual(await evaluer(() => [UI.dialogueOuvert(), globalThis.__toastsVus.length,
      !!document.getElementById('form-auth')]), [false, 0, true]);
    await deverrouiller();
  });

  await t.test('réglage actif, une demande de fermeture puis un clic sur l\'icône verrouillent en masquant', async () => {
    assert.equal(await evaluer(() => Etat.reglages.verrouillerAuMasquage), true);
    await o.demanderFermeture();
    await o.attendre(verrouille, 'le coffre verrouillé par la fermeture');

    await o.cliquerIcone(1);
    await o.attendreVisibilite(true, 'la fenêtre rendue');
    await deverrouiller();
    await o.cliquerIcone(1);
    await o.attendreVisibilite(false, 'la fenêtre masquée par l\'icône');
    await o.attendre(verrouille, 'le coffre verrouillé par le clic sur l\'icône');
  });
});
