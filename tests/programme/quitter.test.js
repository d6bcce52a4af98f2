'use strict';
// "Quitter" with a publish still on the wire: the program gives the page a moment to settle it,
// the window hidden. Meanwhile nothing brings the window back (the bridge's show, the tray's
// "Ouvrir Tavisen", a click on the icon, the global shortcut): shown, it would let the user
// start an edit that the end then cuts off. The program ends with 0, on its own bound. A copy
// still waiting for its clearing is cleared before the page lets the program end: a clipboard
// keeper of the desktop, or Windows, would keep it for good. So it is when the system ends the
// program with a signal.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const o = require('./outils.js');
const { demarrer } = require('../serveur/serveur.js');
const { semerCompte } = require('../serveur/comptes.js');

const COMPTE = 'quitte';
const MOT_DE_PASSE = 'cheval agrafe pile';
const DOSSIER = path.join(process.env.XDG_DATA_HOME, 'Tavisen');

test('après « Quitter », rien ne remontre la fenêtre et le programme finit avec 0', async (t) => {
  const serveur = await demarrer({ port: o.PORT_TEST });
  t.after(() => serveur.arreter());
  await semerCompte(serveur, COMPTE, MOT_DE_PASSE, { demonstration: true });
  const pilote = await o.Pilote.ouvrir();
  t.after(() => pilote.fermer());
  // The end leaves this account's cache holding a change the server never confirmed: the next
  // file's sign-in with another account would rightly stop at the warning that it erases it.
  t.after(() => fs.rmSync(DOSSIER, { recursive: true, force: true }));
  const { evaluer, deverrouiller } = o.actionsPage(pilote);
  await deverrouiller(COMPTE, MOT_DE_PASSE);
  await o.attendreVisibilite(true, 'la fenêtre du coffre');

  // A save whose publish the server holds, and never answers before the end.
  const retenue = serveur.retenir('sync_vault');
  t.after(() => retenue.relacher());
  await evaluer(() => {
    const maintenant = Date.now();
    Etat.entrees = [...Etat.entrees, VaultModel.normalize({ id: `${maintenant}fin`, type: 'login', name: 'Juste avant', created: maintenant, updated: maintenant })];
    Sync.enregistrer();
  });
  await retenue.arrivee;

  await o.choisirMenu(4);
  await o.attendreVisibilite(false, 'la fenêtre masquée par « Quitter »');
  // The host's bound may run out before all are tried; each one tried must fail to show it.
  // (A second launch is left to the host's own tests: one made after the end would be a new
  // program, rightly shown.) First the bridge's own show, which the page could call: the host
  // answers it as every window operation, and shows nothing. Asked next through the same
  // bridge, the window's own state says so at once, whatever the display has drawn yet (the
  // icon's click below would hide a window shown here).
  assert.deepEqual(await evaluer(async () => {
    const invoquer = async (commande) => {
      try {
        return { ok: await window.__TAVISEN__.core.invoke(commande) };
      } catch (e) {
        return { echec: String(e) };
      }
    };
    return [await invoquer('plugin:window|show'), await invoquer('plugin:window|is_visible')];
  }), [{ ok: null }, { ok: false }]);
  await o.choisirMenu(1);
  if (pilote.statut() === null) await o.cliquerIcone(1);
  if (pilote.statut() === null) await o.xdotool('key', 'ctrl+shift+l');

  // Watched until the program has ended: the window is never seen again.
  await o.attendre(async () => {
    assert.equal(await o.fenetrePrincipaleVisible(), null, 'la fenêtre remontrée pendant la fin');
    return pilote.statut() !== null;
  }, 'la fin du programme', 30000);
  assert.equal(pilote.statut(), 0, pilote.sortie());
});

// What another program of the desktop gets from the clipboard; nothing when it holds no text.
async function pressePapiers() {
  const r = await o.executer('xclip', ['-o', '-selection', 'clipboard']);
  return r.code === 0 ? r.sortie : '';
}

// Another program's copy: xclip holds the clipboard in the foreground until it is ended.
async function copierAilleurs(t, texte) {
  const xclip = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
  const fin = new Promise((r) => xclip.on('exit', r));
  const suivi = o.suivre(xclip.pid);
  t.after(async () => {
    suivi.signaler('SIGKILL');
    await fin;
    suivi();
  });
  xclip.stdin.end(texte);
  await o.attendre(async () => (await pressePapiers()) === texte, 'le texte copié ailleurs');
}

// The ways the program is asked to end: the tray's "Quitter", and the signals by which the
// system asks it (a session's end or a service manager, Ctrl+C in its terminal, that terminal
// closed), each of which takes the same path.
const FINS = [
  { nom: '« Quitter »', finir: () => o.choisirMenu(4) },
  ...['SIGTERM', 'SIGINT', 'SIGHUP'].map((signal) => ({ nom: signal, signal })),
];

test('une fin avant le délai efface la copie, et laisse ce qui a été copié ailleurs', async (t) => {
  for (const fin of FINS) {
    for (const ailleurs of [null, 'copié ailleurs entre-temps']) {
      await t.test(`${fin.nom}, ${ailleurs ? 'un autre texte copié depuis' : 'la copie toujours là'}`, async (t2) => {
        const pilote = await o.Pilote.ouvrir();
        t2.after(() => pilote.fermer());
        const { evaluer, attendrePage } = o.actionsPage(pilote);
        const signaler = () => assert.equal(pilote.suivreProgramme().signaler(fin.signal), true, `${fin.signal} envoyé`);
        await attendrePage(() => !!document.getElementById('auth-identifiant'), "l'écran de connexion");
        // The end waits for the test: the clipboard is read while the program still serves it,
        // once the page has done all it does before it ends.
        await evaluer(() => {
          Etat.reglages.effacerPressePapiersSecondes = 300;
          const quitter = Pont.quitter;
          const fin = new Promise((r) => { globalThis.__finir = r; });
          Pont.quitter = async () => {
            globalThis.__finDemandee = true;
            await fin;
            return quitter();
          };
        });
        await evaluer(() => UI.copier('secret-à-ne-pas-garder', 'Mot de passe'));
        await o.attendre(async () => (await pressePapiers()) === 'secret-à-ne-pas-garder', 'la copie dans le presse-papiers du bureau');
        if (ailleurs) await copierAilleurs(t2, ailleurs);

        await (fin.finir ?? signaler)();
        await o.attendre(() => evaluer(() => globalThis.__finDemandee === true), 'la page prête à finir');
        assert.equal(await pressePapiers(), ailleurs ?? '');
        // A second signal while the page finishes does not cut the end short.
        if (fin.signal) signaler();
        await pilote.evaluer(() => globalThis.__finir());
        await o.attendre(() => pilote.statut() !== null, 'la fin du programme', 30000);
        assert.equal(pilote.statut(), 0, pilote.sortie());
      });
    }
  }
});
