'use strict';
// The program itself, as the user meets it: one instance, a window that hides instead of
// closing, and the notification-area icon with its menu.

const test = require('node:test');
const assert = require('node:assert/strict');
const o = require('./outils.js');

test('la fenêtre, l\'instance unique et l\'icône de la zone de notification', async (t) => {
  const premier = o.lancer();
  t.after(() => o.arreter(premier));
  await o.icone();

  await t.test('un second lancement se termine avec 0 et montre la fenêtre en cours', async () => {
    const second = o.lancer(['--un-argument', 'sans effet']);
    const fin = await second.fin;
    assert.deepEqual(fin, { code: 0, signal: null });
    await o.attendreVisibilite(true, 'la fenêtre montrée par le second lancement');
    const fenetre = await o.fenetrePrincipaleVisible();
    await o.attendre(async () => await o.xdotool('getactivewindow') === fenetre.id, 'le focus sur la fenêtre');
    assert.equal(premier.processus.exitCode, null);
  });

  await t.test('la fenêtre s\'ouvre centrée, sans cadre du système, redimensionnable sans descendre sous 940 × 600', async () => {
    const fenetre = await o.fenetrePrincipaleVisible();
    assert.deepEqual([fenetre.largeur, fenetre.hauteur], [1180, 760]);
    const ecran = (await o.xdotool('getdisplaygeometry')).split(' ').map(Number);
    assert.deepEqual([fenetre.x, fenetre.y], [(ecran[0] - 1180) / 2, (ecran[1] - 760) / 2]);
    // Motif hints: flags 0x2 (decorations given), decorations 0x0.
    assert.match(await o.xprop(fenetre.id, '_MOTIF_WM_HINTS'), /= 0x2, 0x0, 0x0\b/);
    await o.xdotool('windowsize', '--sync', fenetre.id, '1300', '820');
    const agrandie = await o.fenetrePrincipaleVisible();
    assert.deepEqual([agrandie.largeur, agrandie.hauteur], [1300, 820]);
    await o.xdotool('windowsize', '--sync', fenetre.id, '700', '400');
    const reduite = await o.fenetrePrincipaleVisible();
    assert.deepEqual([reduite.largeur, reduite.hauteur], [940, 600]);
    await o.xdotool('windowsize', '--sync', fenetre.id, '1180', '760');
  });

  await t.test('une demande de fermeture masque la fenêtre et le programme continue', async () => {
    const fenetre = await o.demanderFermeture();
    assert.equal(premier.processus.exitCode, null);
    // Hidden, not destroyed: a second launch brings back the same window.
    assert.equal((await o.lancer().fin).code, 0);
    await o.attendreVisibilite(true, 'la même fenêtre, montrée à nouveau');
    assert.equal((await o.fenetrePrincipaleVisible()).id, fenetre.id);
  });

  await t.test('un clic gauche sur l\'icône bascule la fenêtre', async () => {
    await o.cliquerIcone(1);
    await o.attendreVisibilite(false, 'la fenêtre masquée par le clic');
    await o.cliquerIcone(1);
    await o.attendreVisibilite(true, 'la fenêtre montrée par le clic');
  });

  await t.test('la fenêtre réduite compte comme visible : le clic la masque, le suivant la rend', async () => {
    const fenetre = await o.fenetrePrincipaleVisible();
    await o.xdotool('windowminimize', '--sync', fenetre.id);
    // Had the first click taken the minimised window for hidden, it would show it and the
    // second would hide it.
    await o.cliquerIcone(1);
    await o.cliquerIcone(1);
    await o.attendreVisibilite(true, 'la fenêtre rendue');
  });

  await t.test('« Ouvrir Tavisen » montre la fenêtre masquée', async () => {
    await o.cliquerIcone(1);
    await o.attendreVisibilite(false, 'la fenêtre masquée');
    await o.choisirMenu(1);
    await o.attendreVisibilite(true, 'la fenêtre ouverte par le menu');
  });

  await t.test('« Verrouiller le coffre » ne montre ni ne masque la fenêtre', async () => {
    await o.cliquerIcone(1);
    await o.attendreVisibilite(false, 'la fenêtre masquée');
    await o.choisirMenu(2);
    // Events are handled in order: had the item shown the window, this click would hide it.
    await o.cliquerIcone(1);
    await o.attendreVisibilite(true, 'la fenêtre montrée par le clic qui suit');
  });

  await t.test('le menu s\'ouvre au relâchement du bouton droit, pas à l\'appui', async () => {
    const avant = new Set((await o.fenetresOuvertes()).map((f) => f.id));
    const menuOuvert = async () => (await o.fenetresOuvertes()).some((f) => !avant.has(f.id) && f.hauteur > 60);
    const i = await o.icone();
    await o.xdotool('mousemove', '--window', i.id, String(Math.floor(i.largeur / 2)), String(Math.floor(i.hauteur / 2)),
      'mousedown', '3');
    // The hand-over reaches the program after the press: once the second launch is done,
    // the press has been handled.
    assert.equal((await o.lancer().fin).code, 0);
    assert.equal(await menuOuvert(), false);
    await o.xdotool('mouseup', '3');
    await o.attendre(menuOuvert, 'le menu ouvert au relâchement');
    await o.xdotool('key', 'Escape');
    await o.attendre(async () => !(await menuOuvert()), 'le menu refermé sans effet');
    assert.equal(premier.processus.exitCode, null);
  });

  await t.test('« Quitter » termine le programme avec 0', async () => {
    await o.choisirMenu(4);
    assert.deepEqual(await premier.fin, { code: 0, signal: null });
  });
});

test('un lancement sans affichage échoue avec le message de démarrage', async () => {
  const env = { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '', XDG_RUNTIME_DIR: `${o.TEMP}/run` };
  delete env.DISPLAY;
  const lance = o.lancer([], env);
  const { code, signal } = await lance.fin;
  assert.notEqual(signal || code, 0);
  assert.match(lance.sortie(), /^démarrage de Tavisen impossible: /m);
});
