'use strict';
// The sealed local files through the real program's bridge: what the page writes comes back
// whole, and never lies on the disk in clear.

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const o = require('./outils.js');

const DONNEES = process.env.XDG_DATA_HOME;
const CONFIGURATION = process.env.XDG_CONFIG_HOME;
const DOSSIER = path.join(DONNEES, 'Tavisen');
const MARQUEUR = `marqueur-${crypto.randomBytes(8).toString('hex')}`;
// Not one of the page's three files: the other tests of the program may leave those behind.
const NOM = 'aller-retour.bin';

function fichiers(dossier) {
  if (!fs.existsSync(dossier)) return [];
  const liste = [];
  for (const entree of fs.readdirSync(dossier, { withFileTypes: true })) {
    const chemin = path.join(dossier, entree.name);
    if (entree.isDirectory()) liste.push(...fichiers(chemin));
    else if (entree.isFile()) liste.push(chemin);
  }
  return liste;
}

test('les fichiers locaux scellés, par le pont du programme', async (t) => {
  const pilote = await o.Pilote.ouvrir();
  t.after(() => pilote.fermer());
  const invoquer = (commande, args) =>
    pilote.evaluer((c, a) => window.__TAVISEN__.core.invoke(c, a), commande, args);

  await t.test('local_ecrire puis local_lire rendent le texte exact, jamais en clair sur le disque', async () => {
    const texte = JSON.stringify({ token: MARQUEUR, nom: 'Élodie Ærø — « ünï »', emoji: '🔐🦊👩🏽‍💻' });
    assert.deepEqual(await invoquer('local_lire', { nom: NOM }), { ok: null });
    assert.deepEqual(await invoquer('local_ecrire', { nom: NOM, contenu: texte }), { ok: null });
    assert.deepEqual(await invoquer('local_lire', { nom: NOM }), { ok: texte });

    assert.ok(fs.existsSync(path.join(DOSSIER, NOM)));
    assert.ok(!fs.existsSync(path.join(DOSSIER, 'aller-retour.tmp')));
    assert.equal(fs.statSync(DOSSIER).mode & 0o777, 0o700);
    assert.equal(fs.statSync(path.join(DOSSIER, NOM)).mode & 0o777, 0o600);
    // Neither the sealed file nor anything else the program keeps holds the text.
    for (const fichier of [...fichiers(DONNEES), ...fichiers(CONFIGURATION)]) {
      const octets = fs.readFileSync(fichier);
      assert.ok(!octets.includes(MARQUEUR), fichier);
      assert.ok(!octets.includes(Buffer.from(MARQUEUR, 'utf16le')), fichier);
    }
  });

  await t.test('les refus arrivent à la page en texte simple', async () => {
    assert.deepEqual(await invoquer('local_lire', { nom: 42 }), {
      echec: 'argument invalide pour la commande local_lire : clé « nom » absente ou de mauvais type',
      genre: 'string',
    });
    assert.deepEqual(await invoquer('local_ecrire', { nom: '../session.bin', contenu: MARQUEUR }), {
      echec: 'nom de fichier local invalide',
      genre: 'string',
    });
    // A text that is not Unicode is refused, never sealed cut short; the file stays as it was.
    const avant = await invoquer('local_lire', { nom: NOM });
    const r = await pilote.evaluer((nom) => window.__TAVISEN__.core.invoke('local_ecrire',
      { nom, contenu: `ab${String.fromCharCode(0xd800)}cd` }), NOM);
    assert.deepEqual(r, { echec: 'contenu invalide : le texte contient une demi-paire UTF-16 isolée', genre: 'string' });
    assert.deepEqual(await invoquer('local_lire', { nom: NOM }), avant);
  });

  await t.test('les commandes répondent dans l\'ordre des appels et le texte traverse tel quel', async () => {
    // Sent at once, without waiting: the file commands run away from the window's loop, but
    // still one after the other, each answer in its turn; the text keeps every character.
    const r = await pilote.evaluer(async (nom) => {
      const p = window.__TAVISEN__.core;
      const gros = `{"a":"\\"\\\\\u0000\u2028é🔐"}`.repeat(1 << 18);
      const ordre = [];
      const appels = [
        p.invoke('local_ecrire', { nom, contenu: gros }),
        p.invoke('local_lire', { nom }),
        p.invoke('version_application'),
        p.invoke('local_ecrire', { nom, contenu: '' }),
        p.invoke('local_lire', { nom }),
        p.invoke('local_supprimer', { nom }),
        p.invoke('local_lire', { nom }),
      ].map((promesse, i) => promesse.then((v) => { ordre.push(i); return v; }));
      const valeurs = await Promise.all(appels);
      return { ordre, relu: valeurs[1] === gros, vide: valeurs[4], efface: valeurs[6], version: valeurs[2] };
    }, 'ordre.bin');
    assert.deepEqual(r.ok, { ordre: [0, 1, 2, 3, 4, 5, 6], relu: true, vide: '', efface: null, version: '1.0.0' });
  });

  await t.test('un long texte relu après un long silence du pont revient entier', async () => {
    // WebKit hands the bridge's messages a new context once it has been idle for a while; each
    // answer must be made in the context of its own message, whatever came before.
    const salve = (nom) => pilote.evaluer(async (n) => {
      const p = window.__TAVISEN__.core;
      if (window.__texte === undefined) {
        window.__texte = JSON.stringify({ e: Array.from({ length: 10000 }, (_, i) => ({ id: i, v: `${'x'.repeat(560)}${i}` })) });
        await p.invoke('local_ecrire', { nom: n, contenu: window.__texte });
      }
      const relus = [];
      for (let k = 0; k < 3; k += 1) {
        await p.invoke('local_ecrire', { nom: 'silence-petit.bin', contenu: `{"k":${k}}` });
        relus.push((await p.invoke('local_lire', { nom: n })) === window.__texte);
      }
      return relus;
    }, nom);
    for (let i = 0; i < 3; i += 1) {
      if (i > 0) await new Promise((r) => setTimeout(r, 12000));
      assert.deepEqual(await salve('silence.bin'), { ok: [true, true, true] }, `salve ${i}`);
    }
    assert.deepEqual(await invoquer('local_supprimer', { nom: 'silence.bin' }), { ok: null });
    assert.deepEqual(await invoquer('local_supprimer', { nom: 'silence-petit.bin' }), { ok: null });
  });

  await t.test('ce qui n\'est pas un fichier ordinaire est refusé sans bloquer l\'hôte ; un second lancement finit avec 0', async () => {
    fs.mkdirSync(DOSSIER, { recursive: true });
    const tube = path.join(DOSSIER, 'tube.bin');
    const zero = path.join(DOSSIER, 'zero.bin');
    execFileSync('mkfifo', [tube]);
    fs.symlinkSync('/dev/zero', zero);
    try {
      for (const nom of ['tube.bin', 'zero.bin']) {
        const r = await invoquer('local_lire', { nom });
        assert.equal(r.genre, 'string', nom);
        assert.match(r.echec, /^lecture impossible : .+ \(os error \d+\)$/, nom);
      }
      // The main thread is free: the next command answers, and a second launch hands over.
      assert.deepEqual(await invoquer('version_application', {}), { ok: '1.0.0' });
      assert.deepEqual(await o.lancer().fin, { code: 0, signal: null });
    } finally {
      fs.rmSync(tube, { force: true });
      fs.rmSync(zero, { force: true });
    }
  });

  await t.test('local_tout_effacer supprime les trois fichiers de la page et eux seuls', async () => {
    assert.deepEqual(await invoquer('local_ecrire', { nom: 'reglages.bin', contenu: '{}' }), { ok: null });
    assert.deepEqual(await invoquer('local_tout_effacer', {}), { ok: null });
    // What stays beside the other file is the running program's own instance folder, its
    // socket untouched.
    assert.deepEqual(fs.readdirSync(DOSSIER).sort(), [NOM, 'instance']);
    assert.ok(fs.lstatSync(path.join(DOSSIER, 'instance', 'fr.tavisen.bureau.socket')).isSocket());
    assert.deepEqual(await invoquer('local_lire', { nom: 'reglages.bin' }), { ok: null });
  });
});
