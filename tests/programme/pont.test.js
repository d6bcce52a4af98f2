'use strict';
// The page's side of the bridge, reached from inside the real program's page through
// WebKitWebDriver: what the page may call, what it is refused, and what comes back to it.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const o = require('./outils.js');

const UI = path.join(__dirname, '..', '..', 'ui');
const SERVEUR_TEST = `http://127.0.0.1:${o.PORT_TEST}`;
// Travels through every door the page has to the host; must come out of none of them.
const SECRET = `secret-${crypto.randomBytes(8).toString('hex')}`;

function fichiersScripts(dossier) {
  const liste = [];
  for (const entree of fs.readdirSync(dossier, { withFileTypes: true })) {
    const chemin = path.join(dossier, entree.name);
    if (entree.isDirectory()) liste.push(...fichiersScripts(chemin));
    else if (entree.name.endsWith('.js')) liste.push(chemin);
  }
  return liste;
}

test('le pont de la page vers l\'hôte', async (t) => {
  const pilote = await o.Pilote.ouvrir();
  t.after(() => pilote.fermer());
  const evaluer = (f, ...a) => pilote.evaluer(f, ...a);

  await t.test('l\'objet du pont offre chaque facilité que la page utilise', async () => {
    const r = await evaluer(() => {
      const p = window.__TAVISEN__;
      return {
        core: typeof p.core.invoke, listen: typeof p.event.listen, theme: typeof p.window.getCurrentWindow().theme,
        presse: [typeof p.clipboardManager.writeText, typeof p.clipboardManager.readText],
        notif: [typeof p.notification.isPermissionGranted, typeof p.notification.requestPermission, typeof p.notification.sendNotification],
        raccourci: [typeof p.globalShortcut.register, typeof p.globalShortcut.unregister],
        ouvrir: typeof p.opener.openUrl,
        demarrage: [typeof p.autostart.isEnabled, typeof p.autostart.enable, typeof p.autostart.disable],
        http: typeof p.http.fetch,
        gele: Object.isFrozen(p),
      };
    });
    assert.deepEqual(r.ok, {
      core: 'function', listen: 'function', theme: 'function', presse: ['function', 'function'],
      notif: ['function', 'function', 'function'], raccourci: ['function', 'function'], ouvrir: 'function',
      demarrage: ['function', 'function', 'function'], http: 'function', gele: true,
    });
  });

  await t.test('les membres que la page n\'utilise pas passent eux aussi par la capacité', async () => {
    assert.deepEqual(await evaluer(() => window.__TAVISEN__.autostart.isEnabled()), { ok: false });
    assert.deepEqual(await evaluer((u) => window.__TAVISEN__.http.fetch(u), `${SERVEUR_TEST}/api.php`),
      { echec: 'commande plugin:http|fetch indisponible', genre: 'string' });
    assert.deepEqual(await evaluer(() => window.__TAVISEN__.http.fetch('https://evil.example/')),
      { echec: 'commande non autorisée : plugin:http|fetch', genre: 'string' });
  });

  await t.test('une commande de l\'hôte répond, un nom inconnu est refusé en texte simple', async () => {
    assert.deepEqual(await evaluer(() => window.__TAVISEN__.core.invoke('version_application')), { ok: '1.0.0' });
    for (const nom of ['Version_application', 'version_application ', 'n_existe_pas']) {
      const r = await evaluer((n) => window.__TAVISEN__.core.invoke(n, {}), nom);
      assert.equal(r.genre, 'string', nom);
      assert.match(r.echec, /introuvable/, nom);
      assert.ok(r.echec.includes(nom), nom);
    }
    const r = await evaluer(() => window.__TAVISEN__.core.invoke('local_lire', { nom: 42 }));
    assert.equal(r.genre, 'string');
  });

  await t.test('un message trop profond ou mal formé est refusé et l\'hôte tient', async () => {
    const r = await evaluer(async () => {
      const canal = window.webkit.messageHandlers.tavisen;
      const poster = (texte) => canal.postMessage(texte).then((v) => ({ ok: v }), (e) => ({ echec: e.message }));
      const crochets = (n) => '['.repeat(n) + ']'.repeat(n);
      const refus = [];
      for (const texte of [
        `{"cmd":"version_application","args":${crochets(1e6)}}`,
        `{"cmd":"local_lire","args":{"nom":${crochets(1e6)}}}`,
        '{"cmd":"version_application","args":[]}',
        '{"cmd":"version_application","args":"x"}',
        // A file's text sent beside the message: only as the pair [message, text].
        ['{"cmd":"local_ecrire","args":{"nom":"x.bin","contenu":"a"}}', 'b'],
        ['{"cmd":"local_ecrire","args":{"nom":"x.bin"}}', 5],
        ['{"cmd":"local_ecrire","args":{"nom":"x.bin"}}', 'a', 'b'],
        [5, 'a'],
      ]) refus.push(await poster(texte));
      // Wide and large passes: a 32 MiB text sealed and read back.
      const gros = 'x'.repeat(32 << 20);
      const p = window.__TAVISEN__.core;
      await p.invoke('local_ecrire', { nom: 'gros.bin', contenu: gros, bourre: new Array(1e5).fill(0) });
      const relu = await p.invoke('local_lire', { nom: 'gros.bin' });
      await p.invoke('local_supprimer', { nom: 'gros.bin' });
      return { refus, relu: relu === gros, version: await p.invoke('version_application') };
    });
    assert.deepEqual(r.ok, {
      refus: Array(8).fill({ echec: 'message du pont invalide' }), relu: true, version: '1.0.0',
    });
  });

  await t.test('les clés de facilités hors de la capacité sont refusées', async () => {
    const refusees = ['plugin:window|close', 'plugin:window|set_title', 'plugin:clipboard-manager|clear',
      'plugin:global-shortcut|is_registered', 'plugin:global-shortcut|unregister_all', 'plugin:shell|open'];
    for (const cle of refusees) {
      const r = await evaluer((c) => window.__TAVISEN__.core.invoke(c, { title: 'x' }), cle);
      assert.deepEqual(r, { echec: `commande non autorisée : ${cle}`, genre: 'string' });
    }
  });

  await t.test('la portée HTTP admet le serveur et refuse tout autre hôte ou schéma', async () => {
    const cas = [
      [`${SERVEUR_TEST}/api.php?action=login`, true],
      [`${SERVEUR_TEST}/range/ABCDE`, true],
      ['http://127.0.0.1:8766/api.php', false],
      [`https://127.0.0.1:${o.PORT_TEST}/api.php`, false],
      ['http://evil.example/api.php', false],
      [`http://user@127.0.0.1:${o.PORT_TEST}/`, false],
    ];
    for (const [url, admis] of cas) {
      const r = await evaluer((u) => window.__TAVISEN__.core.invoke('plugin:http|fetch', { url: u }), url);
      assert.equal(r.echec === 'commande non autorisée : plugin:http|fetch', !admis, url);
    }
  });

  await t.test('le thème du système et l\'écoute des événements', async () => {
    assert.deepEqual(await evaluer(() => window.__TAVISEN__.window.getCurrentWindow().theme()), { ok: 'light' });
    const r = await evaluer(async () => typeof (await window.__TAVISEN__.event.listen('tavisen://essai', () => {})));
    assert.deepEqual(r, { ok: 'function' });
  });

  await t.test('le presse-papiers garde le texte écrit', async () => {
    const r = await evaluer(async (texte) => {
      await window.__TAVISEN__.clipboardManager.writeText(texte);
      return window.__TAVISEN__.clipboardManager.readText();
    }, `${SECRET} é€ \u{1F511}`);
    assert.deepEqual(r, { ok: `${SECRET} é€ \u{1F511}` });
  });

  await t.test('sans service de notification, l\'envoi échoue vite au lieu d\'attendre', async () => {
    const r = await evaluer(async (texte) => {
      const n = window.__TAVISEN__.notification;
      const accordee = await n.isPermissionGranted();
      const envoi = await n.sendNotification({ title: 'Tavisen', body: texte }).then(() => 'envoyée', (e) => typeof e);
      return { accordee, envoi };
    }, SECRET);
    assert.equal(r.ok.accordee, true);
    assert.equal(r.ok.envoi, 'string');
  });

  await t.test('l\'ouvreur d\'adresses n\'ouvre que des adresses https absolues, en un argument', async () => {
    const refusees = ['http://exemple.test/', 'file:///etc/passwd', 'javascript:alert(1)', '//exemple.test/',
      'https:exemple.test', 'https://', 'https://a@exemple.test/', '-https://exemple.test/', 'https://exemple .test/',
      '/etc/passwd', 'mailto:a@b.test', `https://exemple.test/\n${SECRET}`];
    for (const adresse of refusees) {
      const r = await evaluer((a) => window.__TAVISEN__.opener.openUrl(a), adresse);
      assert.equal(r.genre, 'string', adresse);
    }
    const adresse = 'https://exemple.test/telechargements/windows/?v=1.0.1&x=$(id);`id`';
    assert.deepEqual(await evaluer((a) => window.__TAVISEN__.opener.openUrl(a), adresse), { ok: null });
    const lignes = await o.attendre(() => { const l = o.ouvertures(); return l.length > 0 && l; }, 'l\'ouvreur appelé');
    assert.deepEqual(lignes, [`1:${adresse}`]);
  });

  // A combination of its own: the page registers the user's shortcut at boot.
  await t.test('un raccourci global se pose, se déclenche et se retire ; un raccourci invalide est refusé', async () => {
    const pose = await evaluer(async () => {
      window.__pressions = 0;
      await window.__TAVISEN__.globalShortcut.register('CommandOrControl+Alt+Shift+F9', () => { window.__pressions += 1; });
      return 'posé';
    });
    assert.deepEqual(pose, { ok: 'posé' });
    const double = await evaluer(() => window.__TAVISEN__.globalShortcut.register('CommandOrControl+Alt+Shift+F9', () => {}));
    assert.equal(double.genre, 'string');
    for (const invalide of ['', 'Ctrl+', 'Ctrl+Shift', 'Ctrl+Ctrl+L', 'Hyper+L', 'Ctrl+Touche']) {
      const r = await evaluer((c) => window.__TAVISEN__.globalShortcut.register(c, () => {}), invalide);
      assert.equal(r.genre, 'string', invalide);
    }
    await o.xdotool('key', 'ctrl+alt+shift+F9');
    await o.attendre(async () => (await evaluer(() => window.__pressions)).ok === 1, 'le raccourci déclenché');
    assert.deepEqual(await evaluer(() => window.__TAVISEN__.globalShortcut.unregister('CommandOrControl+Alt+Shift+F9')), { ok: null });
    const encore = await evaluer(() => window.__TAVISEN__.globalShortcut.unregister('CommandOrControl+Alt+Shift+F9'));
    assert.equal(encore.genre, 'string');
  });

  await t.test('les éléments du menu atteignent les écouteurs de la page', async () => {
    await evaluer(async () => {
      window.__recus = [];
      const p = window.__TAVISEN__;
      for (const nom of ['tavisen://verrouiller', 'tavisen://generateur']) {
        await p.event.listen(nom, (e) => window.__recus.push([e.event, e.payload]));
      }
      const arreter = await p.event.listen('tavisen://verrouiller', () => window.__recus.push(['arrêté']));
      arreter();
    });
    await evaluer(() => window.__TAVISEN__.core.invoke('fenetre_masquer'));
    await o.attendreVisibilite(false, 'la fenêtre masquée');
    await o.choisirMenu(2);
    await o.attendre(async () => (await evaluer(() => window.__recus.length)).ok === 1, 'l\'événement de verrouillage');
    assert.equal(await o.fenetrePrincipaleVisible(), null);
    await o.choisirMenu(3);
    await o.attendreVisibilite(true, 'la fenêtre montrée par « Générer un mot de passe »');
    await o.attendre(async () => (await evaluer(() => window.__recus.length)).ok === 2, 'l\'événement du générateur');
    assert.deepEqual((await evaluer(() => window.__recus)).ok, [['tavisen://verrouiller', null], ['tavisen://generateur', null]]);
  });

  await t.test('la zone de glissement déplace la fenêtre ; un double appui l\'agrandit', async () => {
    await evaluer(() => window.__TAVISEN__.core.invoke('fenetre_afficher'));
    const avant = await o.attendre(() => o.fenetrePrincipaleVisible(), 'la fenêtre visible');
    // The page's own title bar when it is there; a marked element of our own otherwise.
    const zone = (await evaluer(() => {
      let e = document.querySelector('[data-zone-glisser]');
      if (!e) {
        e = document.createElement('div');
        e.setAttribute('data-zone-glisser', '');
        Object.assign(e.style, { position: 'fixed', left: '0', top: '0', width: '300px', height: '30px' });
        document.body.prepend(e);
      }
      const r = e.getBoundingClientRect();
      return { x: Math.round(r.left + 10), y: Math.round(r.top + 10) };
    })).ok;
    await o.xdotool('mousemove', '--window', avant.id, String(zone.x), String(zone.y));
    await o.xdotool('mousedown', '1');
    // The move starts at the first motion the page sees with the button held; the window
    // manager follows the pointer from then on.
    await o.attendre(async () => {
      await o.xdotool('mousemove_relative', '--sync', '5', '4');
      const f = await o.fenetrePrincipaleVisible();
      return f && (f.x !== avant.x || f.y !== avant.y);
    }, 'la fenêtre déplacée');
    await o.xdotool('mouseup', '1');
    const deplacee = await o.fenetrePrincipaleVisible();
    await o.xdotool('mousemove', '--window', deplacee.id, String(zone.x), String(zone.y),
      'click', '--repeat', '2', '--delay', '60', '1');
    await o.attendre(async () => {
      const f = await o.fenetrePrincipaleVisible();
      return f && f.largeur > avant.largeur;
    }, 'la fenêtre agrandie');
    await evaluer(() => window.__TAVISEN__.core.invoke('fenetre_agrandir'));
    await o.attendre(async () => (await o.fenetrePrincipaleVisible()).largeur === avant.largeur, 'la taille rendue');
  });

  await t.test('deux agrandissements de suite agrandissent puis rendent la taille', async () => {
    const avant = await o.attendre(() => o.fenetrePrincipaleVisible(), 'la fenêtre visible');
    // Held still, the window manager confirms neither request before the second is made.
    const gestionnaire = o.pidDe(process.env.BUREAU_VIRTUEL_GESTIONNAIRE);
    assert.ok(gestionnaire, 'le pid du gestionnaire de fenêtres (scripts/bureau-virtuel.sh)');
    process.kill(gestionnaire, 'SIGSTOP');
    try {
      await evaluer(async () => {
        const c = window.__TAVISEN__.core;
        await c.invoke('fenetre_agrandir');
        await c.invoke('fenetre_agrandir');
      });
    } finally {
      process.kill(gestionnaire, 'SIGCONT');
    }
    // The window manager takes requests in order: once it has carried out this move, it has
    // carried out both state changes before it. A maximised window would not move.
    await o.xdotool('windowmove', avant.id, String(avant.x + 7), String(avant.y));
    const apres = await o.attendre(async () => {
      const f = await o.fenetrePrincipaleVisible();
      return f && f.x !== avant.x && f;
    }, 'la fenêtre déplacée après les deux demandes');
    assert.deepEqual([apres.largeur, apres.hauteur], [avant.largeur, avant.hauteur]);
    assert.doesNotMatch(await o.xprop(avant.id, '_NET_WM_STATE'), /MAXIMIZED/);
    assert.deepEqual(await evaluer(() => window.__TAVISEN__.core.invoke('plugin:window|is_maximized')), { ok: false });
  });

  await t.test('après une demande de restauration sans effet, l\'agrandissement du gestionnaire de fenêtres est bien rapporté', async () => {
    const fenetre = await o.attendre(() => o.fenetrePrincipaleVisible(), 'la fenêtre visible');
    const agrandie = async () => (await evaluer(() => window.__TAVISEN__.core.invoke('plugin:window|is_maximized'))).ok;
    assert.equal(await agrandie(), false);
    // Nothing to restore: the window manager will confirm nothing.
    await evaluer(() => window.__TAVISEN__.core.invoke('plugin:window|unmaximize'));
    assert.equal(await agrandie(), false);

    // The window manager maximises the window itself, from its own window menu (Alt+Space).
    const visibles = async () => o.chercherFenetres('--onlyvisible', '');
    const avant = new Set(await visibles());
    await o.xdotool('windowactivate', '--sync', fenetre.id);
    await o.xdotool('key', 'alt+space');
    await o.attendre(async () => {
      for (const id of await visibles()) {
        if (!avant.has(id) && /POPUP_MENU/.test(await o.xprop(id, '_NET_WM_WINDOW_TYPE'))) return true;
      }
      return false;
    }, 'le menu de fenêtre du gestionnaire');
    await o.xdotool('key', 'x');
    const etatX = () => o.xprop(fenetre.id, '_NET_WM_STATE');
    await o.attendre(async () => /MAXIMIZED_VERT/.test(await etatX()) && /MAXIMIZED_HORZ/.test(await etatX()),
      'la fenêtre agrandie par le gestionnaire');
    await o.attendre(agrandie, 'l\'agrandissement rapporté par l\'hôte');

    // So one press of the page's button restores it.
    await evaluer(() => window.__TAVISEN__.core.invoke('fenetre_agrandir'));
    await o.attendre(async () => !/MAXIMIZED/.test(await etatX()), 'la fenêtre rendue à sa taille');
    await o.attendre(async () => await agrandie() === false, 'la taille rendue, rapportée par l\'hôte');
  });

  await t.test('la vue refuse les nouvelles fenêtres et les demandes de permission', async () => {
    const r = await evaluer(async () => ({
      fenetre: window.open('index.html', '_blank') === null,
      notifications: await Notification.requestPermission(),
    }));
    assert.deepEqual(r.ok, { fenetre: true, notifications: 'denied' });
  });

  await t.test('index.html est servi avec la politique exacte, un hachage par script', async () => {
    // The bytes as served: the build writes its server address into one of the scripts.
    const scripts = fichiersScripts(UI).map((f) => path.relative(UI, f).split(path.sep).join('/'));
    const r = await evaluer(async (chemins) => {
      const reponse = await fetch('index.html');
      const contenus = [];
      for (const chemin of chemins) {
        const octets = new Uint8Array(await (await fetch(chemin)).arrayBuffer());
        let binaire = '';
        for (const o of octets) binaire += String.fromCharCode(o);
        contenus.push(btoa(binaire));
      }
      return { csp: reponse.headers.get('content-security-policy'), type: reponse.headers.get('content-type'), contenus };
    }, scripts);
    const attendus = new Set(r.ok.contenus.map((b) =>
      `'sha256-${crypto.createHash('sha256').update(Buffer.from(b, 'base64')).digest('base64')}'`));
    const directives = r.ok.csp.split('; ');
    assert.equal(directives.length, 5);
    const [, , ...hachages] = directives[1].split(' ');
    assert.equal(directives[1].split(' ').slice(0, 2).join(' '), "script-src 'self'");
    assert.equal(hachages.length, attendus.size);
    assert.deepEqual(new Set(hachages), attendus);
    assert.deepEqual([directives[0], ...directives.slice(2)], [
      "default-src 'self'",
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' data:",
      `connect-src 'self' ipc: http://ipc.localhost ${SERVEUR_TEST} ${SERVEUR_TEST}`,
    ]);
    assert.match(r.ok.type, /^text\/html/);
  });

  await t.test('rien de ce que la page envoie n\'apparaît dans la sortie du programme', async () => {
    await evaluer(async (s) => {
      const p = window.__TAVISEN__;
      await p.core.invoke('local_ecrire', { nom: 'session.bin', contenu: `{"token":"${s}"}` });
      await p.core.invoke('local_lire', { nom: 'session.bin' });
      await p.core.invoke(`inconnue-${s}`, { contenu: s }).catch(() => {});
      await p.core.invoke('local_lire', { nom: `${s}/../x` }).catch(() => {});
      await p.core.invoke('plugin:window|close', { secret: s }).catch(() => {});
      await p.globalShortcut.register(`Ctrl+${s}`, () => {}).catch(() => {});
      await p.opener.openUrl(`file:///${s}`).catch(() => {});
      console.log(s);
      console.error(s);
    }, SECRET);
    assert.ok(!pilote.sortie().includes(SECRET), 'le secret sort du programme');
  });

  await t.test('la commande quitter termine le programme avec 0', async () => {
    await evaluer(() => { window.__TAVISEN__.core.invoke('quitter').catch(() => {}); });
    await o.attendre(() => pilote.statut() !== null, 'la fin du programme');
    assert.equal(pilote.statut(), 0);
    assert.ok(!pilote.sortie().includes(SECRET), 'le secret sort du programme');
  });
});
