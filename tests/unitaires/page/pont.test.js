'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { charger, versHote } = require('../harnais.js');

// A stand-in for the host's bridge object: answers by command name from `reponses` (a value,
// or a function of the arguments that may throw) and notes every call.
function fauxPont(reponses = {}, facilites = {}) {
  const appels = [];
  const pont = {
    core: {
      invoke: async (nom, args) => {
        appels.push([nom, versHote(args)]);
        if (!(nom in reponses)) throw `commande inconnue : ${nom}`;
        const r = reponses[nom];
        return typeof r === 'function' ? r(args) : r;
      },
    },
    ...facilites,
  };
  return { pont, appels };
}

const dehors = (globaux = {}) => charger(['js/pont.js'], globaux).obtenir('Pont');
const dedans = (pont, globaux = {}) => charger(['js/pont.js'], { __TAVISEN__: pont, ...globaux }).obtenir('Pont');
const sombre = (oui) => () => ({ matches: oui });

test('outside the client the local files live in memory only', async () => {
  const Pont = dehors();
  assert.equal(Pont.estNatif(), false);
  await Pont.ecrireLocal('reglages.bin', '{"theme":"sombre"}');
  await Pont.ecrireLocal('coffre.bin', 'x');
  assert.equal(await Pont.lireLocal('reglages.bin'), '{"theme":"sombre"}');
  assert.equal(await Pont.lireLocal('session.bin'), null);
  await Pont.supprimerLocal('coffre.bin');
  assert.equal(await Pont.lireLocal('coffre.bin'), null);
  await Pont.toutEffacerLocal();
  assert.equal(await Pont.lireLocal('reglages.bin'), null);
});

test('outside the client every other operation answers its fixed fallback', async () => {
  const Pont = dehors({ matchMedia: sombre(true) });
  await assert.rejects(Pont.invoquer('version_application'), { message: 'commande native indisponible hors du client' });
  assert.equal(await Pont.version(), '0.0.0-dev');
  for (const op of ['reduire', 'agrandir', 'masquer', 'afficher', 'quitter']) assert.equal(await Pont[op](), null, op);
  assert.equal(await Pont.notifier('t', 'c'), false);
  assert.equal(await Pont.demarrageAuto(), false);
  assert.equal(await Pont.definirDemarrageAuto(true), false);
  assert.equal(await Pont.poserRaccourci('CommandOrControl+Shift+L', () => {}), false);
  await Pont.retirerTousRaccourcis();
  const arreter = await Pont.ecouter('tavisen://verrouiller', () => {});
  assert.equal(typeof arreter, 'function');
  arreter();
  assert.equal(await Pont.themeSysteme(), 'sombre');
  assert.equal(await dehors({ matchMedia: sombre(false) }).themeSysteme(), 'clair');
  assert.equal(await dehors().themeSysteme(), 'clair');
});

test('outside the client the clipboard is the web platform\'s', async () => {
  let contenu = 'avant';
  const navigator = { clipboard: { writeText: async (t) => { contenu = t; }, readText: async () => contenu } };
  const Pont = dehors({ navigator });
  await Pont.copier('secret');
  assert.equal(contenu, 'secret');
  assert.equal(await Pont.lirePressePapiers(), 'secret');

  const refuse = dehors({ navigator: { clipboard: {
    writeText: async () => { throw new Error('refusé'); },
    readText: async () => { throw new Error('refusé'); },
  } } });
  await assert.rejects(refuse.copier('x'));
  assert.equal(await refuse.lirePressePapiers(), null);
  await assert.rejects(dehors().copier('x'));
  assert.equal(await dehors().lirePressePapiers(), null);
});

test('the bridge object is looked for once, when the module loads', async () => {
  const contexte = charger(['js/pont.js']);
  contexte.contexte.__TAVISEN__ = fauxPont({ version_application: '9.9.9' }).pont;
  const Pont = contexte.obtenir('Pont');
  assert.equal(Pont.estNatif(), false);
  assert.equal(await Pont.version(), '0.0.0-dev');
});

test('inside the client each operation is its native command', async () => {
  const { pont, appels } = fauxPont({
    local_lire: ({ nom }) => (nom === 'reglages.bin' ? '{}' : null),
    local_ecrire: null,
    local_supprimer: null,
    local_tout_effacer: null,
    fenetre_reduire: null,
    fenetre_agrandir: null,
    fenetre_masquer: null,
    fenetre_afficher: null,
    quitter: null,
    version_application: '1.0.0',
    demarrage_auto_actif: true,
    demarrage_auto_definir: null,
  });
  const Pont = dedans(pont);
  assert.equal(Pont.estNatif(), true);
  assert.equal(await Pont.lireLocal('reglages.bin'), '{}');
  assert.equal(await Pont.lireLocal('session.bin'), null);
  await Pont.ecrireLocal('coffre.bin', 'texte');
  await Pont.supprimerLocal('coffre.bin');
  await Pont.toutEffacerLocal();
  await Pont.reduire();
  await Pont.agrandir();
  await Pont.masquer();
  await Pont.afficher();
  await Pont.quitter();
  assert.equal(await Pont.version(), '1.0.0');
  assert.equal(await Pont.demarrageAuto(), true);
  assert.equal(await Pont.definirDemarrageAuto(false), true);
  assert.equal(await Pont.invoquer('version_application'), '1.0.0');
  assert.deepEqual(appels, [
    ['local_lire', { nom: 'reglages.bin' }],
    ['local_lire', { nom: 'session.bin' }],
    ['local_ecrire', { nom: 'coffre.bin', contenu: 'texte' }],
    ['local_supprimer', { nom: 'coffre.bin' }],
    ['local_tout_effacer', {}],
    ['fenetre_reduire', {}],
    ['fenetre_agrandir', {}],
    ['fenetre_masquer', {}],
    ['fenetre_afficher', {}],
    ['quitter', {}],
    ['version_application', {}],
    ['demarrage_auto_actif', {}],
    ['demarrage_auto_definir', { actif: false }],
    ['version_application', {}],
  ]);
});

test('inside the client the host\'s failures pass through or become the fallbacks', async () => {
  const echec = (texte) => () => { throw texte; };
  const { pont } = fauxPont({
    local_lire: echec('données locales illisibles (autre compte ou poste)'),
    local_ecrire: echec('écriture impossible : Permission non accordée (os error 13)'),
    local_tout_effacer: echec('suppression impossible : Ressource occupée (os error 16)'),
    version_application: echec('?'),
    demarrage_auto_actif: echec('?'),
    demarrage_auto_definir: echec('Aucun fichier ou dossier de ce type (os error 2)'),
  });
  const Pont = dedans(pont);
  await assert.rejects(Pont.lireLocal('coffre.bin'), (e) => e === 'données locales illisibles (autre compte ou poste)');
  await assert.rejects(Pont.ecrireLocal('coffre.bin', 'x'), (e) => e.startsWith('écriture impossible : '));
  await assert.rejects(Pont.toutEffacerLocal(), (e) => e.startsWith('suppression impossible : '));
  await assert.rejects(Pont.invoquer('commande_absente'), (e) => e.includes('commande_absente'));
  assert.equal(await Pont.version(), '0.0.0');
  assert.equal(await Pont.demarrageAuto(), false);
  assert.equal(await Pont.definirDemarrageAuto(false), false);
});

test('inside the client without a facility the fallbacks answer', async () => {
  const Pont = dedans({}, { matchMedia: sombre(true) });
  await assert.rejects(Pont.invoquer('version_application'), { message: 'commande native indisponible hors du client' });
  assert.equal(await Pont.notifier('t', 'c'), false);
  assert.equal(await Pont.poserRaccourci('Ctrl+L', () => {}), false);
  assert.equal(typeof await Pont.ecouter('tavisen://generateur', () => {}), 'function');
  assert.equal(await Pont.themeSysteme(), 'sombre');
  assert.equal(await Pont.lirePressePapiers(), null);
  await assert.rejects(Pont.copier('x'));
  // Without the shell's clipboard, the web platform's serves inside the client too.
  let contenu = '';
  const navigator = { clipboard: { writeText: async (t) => { contenu = t; }, readText: async () => contenu } };
  const sansPresse = dedans({ core: { invoke: async () => null } }, { navigator });
  await sansPresse.copier('Secret1!');
  assert.equal(contenu, 'Secret1!');
  assert.equal(await sansPresse.lirePressePapiers(), 'Secret1!');
});

test('the clipboard goes through the shell\'s facility when there is one', async () => {
  let contenu = '';
  const web = { clipboard: { writeText: async () => assert.fail('the web clipboard is not used'), readText: async () => 'web' } };
  const Pont = dedans({ clipboardManager: { writeText: async (t) => { contenu = t; }, readText: async () => contenu } }, { navigator: web });
  await Pont.copier('Secret1!');
  assert.equal(contenu, 'Secret1!');
  assert.equal(await Pont.lirePressePapiers(), 'Secret1!');
  const casse = dedans({ clipboardManager: {
    writeText: async () => { throw 'presse-papiers occupé'; },
    readText: async () => { throw 'presse-papiers occupé'; },
  } });
  await assert.rejects(casse.copier('x'));
  assert.equal(await casse.lirePressePapiers(), null);
});

// A notification facility whose answers come from the lists given, in order.
function fauxNotifications(accordes, demandes) {
  const journal = [];
  return {
    journal,
    notification: {
      isPermissionGranted: async () => {
        journal.push('question');
        const r = accordes.shift();
        if (r instanceof Error) throw r;
        return r;
      },
      requestPermission: async () => {
        journal.push('demande');
        const r = demandes.shift();
        if (r instanceof Error) throw r;
        return r;
      },
      sendNotification: (n) => { journal.push(['envoi', n.title, n.body]); },
    },
  };
}

test('a refused notification permission is never asked again', async () => {
  const f = fauxNotifications([false], ['denied']);
  const Pont = dedans({ notification: f.notification });
  assert.equal(await Pont.notifier('Tavisen', 'Coffre déverrouillé'), false);
  assert.equal(await Pont.notifier('Tavisen', 'encore'), false);
  assert.deepEqual(f.journal, ['question', 'demande']);
});

test('a granted permission is asked once and each notification is sent', async () => {
  const f = fauxNotifications([false], ['granted']);
  const Pont = dedans({ notification: f.notification });
  assert.equal(await Pont.notifier('A', 'un'), true);
  assert.equal(await Pont.notifier('B', 'deux'), true);
  assert.deepEqual(f.journal, ['question', 'demande', ['envoi', 'A', 'un'], ['envoi', 'B', 'deux']]);
});

test('a failed permission query is asked again at the next notification', async () => {
  const f = fauxNotifications([new Error('bus indisponible'), true], []);
  const Pont = dedans({ notification: f.notification });
  assert.equal(await Pont.notifier('A', 'un'), false);
  assert.equal(await Pont.notifier('A', 'deux'), true);
  assert.deepEqual(f.journal, ['question', 'question', ['envoi', 'A', 'deux']]);
});

test('a notification whose sending fails still counts as handed over', async () => {
  const Pont = dedans({ notification: {
    isPermissionGranted: async () => true,
    sendNotification: () => Promise.reject(new Error('pas de démon')),
  } });
  assert.equal(await Pont.notifier('A', 'un'), true);
});

test('the global shortcut is re-registered, refused or skipped as it should', async () => {
  const journal = [];
  let refuser = false;
  const globalShortcut = {
    register: async (c) => {
      journal.push(['pose', c]);
      if (refuser) throw 'refusé par la capacité';
    },
    unregister: async (c) => { journal.push(['retrait', c]); },
  };
  const Pont = dedans({ globalShortcut });
  const action = () => {};
  assert.equal(await Pont.poserRaccourci('', action), false);
  assert.deepEqual(journal, []);
  assert.equal(await Pont.poserRaccourci('CommandOrControl+Shift+L', action), true);
  assert.equal(await Pont.poserRaccourci('CommandOrControl+Shift+L', action), true);
  assert.deepEqual(journal, [['pose', 'CommandOrControl+Shift+L'], ['retrait', 'CommandOrControl+Shift+L'],
    ['pose', 'CommandOrControl+Shift+L']]);
  refuser = true;
  journal.length = 0;
  assert.equal(await Pont.poserRaccourci('Alt+K', action), false);
  // A refused combination is not ours: it is not unregistered later.
  await Pont.retirerTousRaccourcis();
  assert.deepEqual(journal, [['pose', 'Alt+K'], ['retrait', 'CommandOrControl+Shift+L']]);
  journal.length = 0;
  await Pont.retirerTousRaccourcis();
  assert.deepEqual(journal, []);
});

test('a failed unregistration keeps the combination; retirerTousRaccourcis empties the set anyway', async () => {
  const journal = [];
  const globalShortcut = {
    register: async (c) => { journal.push(['pose', c]); },
    unregister: async (c) => { journal.push(['retrait', c]); throw 'non'; },
  };
  const Pont = dedans({ globalShortcut });
  await Pont.poserRaccourci('Alt+K', () => {});
  assert.equal(await Pont.poserRaccourci('Alt+K', () => {}), false);
  await Pont.retirerTousRaccourcis();
  await Pont.retirerTousRaccourcis();
  assert.deepEqual(journal, [['pose', 'Alt+K'], ['retrait', 'Alt+K'], ['retrait', 'Alt+K']]);
});

test('host events are listened to through the bridge, failures give a do-nothing stop', async () => {
  const ecoutes = [];
  const arret = () => {};
  const Pont = dedans({ event: { listen: async (nom, action) => { ecoutes.push([nom, action]); return arret; } } });
  const action = () => {};
  assert.equal(await Pont.ecouter('tavisen://verrouiller', action), arret);
  assert.deepEqual(ecoutes, [['tavisen://verrouiller', action]]);
  const refuse = dedans({ event: { listen: async () => { throw 'non autorisé'; } } });
  const stop = await refuse.ecouter('tavisen://verrouiller', action);
  assert.equal(typeof stop, 'function');
});

test('the system theme comes from the window, else from the media query', async () => {
  const fenetre = (theme) => ({ window: { getCurrentWindow: () => ({ theme }) } });
  const cas = [
    ['dark window', async () => 'dark', false, 'sombre'],
    ['light window on a dark preference', async () => 'light', true, 'clair'],
    ['no answer', async () => null, true, 'sombre'],
    ['a failure', async () => { throw new Error('x'); }, false, 'clair'],
  ];
  for (const [nom, theme, prefere, attendu] of cas) {
    assert.equal(await dedans(fenetre(theme), { matchMedia: sombre(prefere) }).themeSysteme(), attendu, nom);
  }
});
