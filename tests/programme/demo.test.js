'use strict';
// The demonstration script (scripts/lancer.sh --demo), run from a copy of the tree whose
// installing and building do nothing, whose server is the real test server and whose client is
// the test build, on a port of its own. Its server must answer for as long as a client runs on
// the demonstration's data folder, whichever launch started that client or none, whatever
// becomes of the launches; once no client runs, nothing it started is left running, and the
// next launch says only what is true.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { spawn } = require('node:child_process');
const o = require('./outils.js');

const RACINE = path.join(__dirname, '..', '..');

const IDENTIFIANTS = 'Identifiant : demo — mot de passe maître : demo-tavisen ; second compte, pour essayer un partage : ami — ami-tavisen';
const PREPARATION = "Une démonstration est en préparation : ce lancement attend qu'elle soit prête.";
const OUVERTE = 'La démonstration est déjà ouverte : sa fenêtre revient.';
const ARRET = "Une démonstration s'arrête : ce lancement attend que son serveur soit arrêté.";

// What a test started is known by a mark in the environment, which everything started from it
// inherits: the launches and their clients, and what leaves their process group and session,
// the server's watcher and its server. Whatever is left of it goes with the file, however the
// file ends.
const marques = new Set();
function processusMarques(marque) {
  const liste = [];
  for (const nom of fs.readdirSync('/proc')) {
    if (!/^[1-9][0-9]*$/.test(nom)) continue;
    try {
      if (!fs.readFileSync(`/proc/${nom}/environ`, 'utf8').split('\0').includes(marque)) continue;
      const stat = o.lireStat(nom);
      if (stat === null) continue;
      liste.push({
        pid: Number(nom),
        groupe: stat.groupe,
        args: fs.readFileSync(`/proc/${nom}/cmdline`, 'utf8').split('\0').filter(Boolean),
      });
    } catch { /* gone meanwhile */ }
  }
  return liste;
}
function toutTuer(marque) {
  for (const { pid } of processusMarques(marque)) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
  }
}
process.on('exit', () => { for (const marque of marques) toutTuer(marque); });

// The tree: the real scripts, the test server, and stand-ins that each pass a gate on their way
// (building: `construction`; the server, before it starts: `serveur`, and once asked to stop:
// `arret`; a launch's client: `client-<the launch's pid>`). A gate is closed while its file is in
// `portes`; a stand-in says it has come by a file of the same name in `arrivees`, and a client
// its end by `client-<pid>-fini`, holding its status.
function arbre() {
  const racine = fs.mkdtempSync(path.join(o.TEMP, 'demo-'));
  for (const d of ['scripts', 'tests', 'bin', 'build/demo/src', 'portes', 'arrivees']) fs.mkdirSync(path.join(racine, d), { recursive: true });
  for (const nom of fs.readdirSync(path.join(RACINE, 'scripts')).filter((n) => n.endsWith('.sh'))) {
    fs.copyFileSync(path.join(RACINE, 'scripts', nom), path.join(racine, 'scripts', nom));
  }
  fs.writeFileSync(path.join(racine, 'scripts', 'installer.sh'), '#!/bin/sh\nexit 0\n');
  fs.symlinkSync(path.join(RACINE, 'tests', 'serveur'), path.join(racine, 'tests', 'serveur'));
  const passer = [
    'passer() {',
    `  : > '${racine}/arrivees/'"$1"`,
    `  while [ -e '${racine}/portes/'"$1" ]; do sleep 0.05; done`,
    '}',
  ];
  const script = (fichier, interprete, lignes) => fs.writeFileSync(path.join(racine, fichier),
    [`#!${interprete}`, ...passer, ...lignes, ''].join('\n'), { mode: 0o755 });
  script('bin/cmake', '/bin/sh', ['passer construction']);
  script('bin/node', '/bin/bash', [
    'passer serveur',
    `'${process.execPath}' "$@" &`,
    'enfant=$!',
    'trap \'passer arret; kill -TERM "$enfant"\' TERM',
    'while :; do wait "$enfant"; statut=$?; kill -0 "$enfant" 2>/dev/null || break; done',
    'exit "$statut"',
  ]);
  // Its parent is the launch that started it.
  script('build/demo/src/tavisen', '/bin/sh', [
    'lancement=$PPID',
    'passer "client-$lancement"',
    `'${o.PROGRAMME}' "$@"`,
    'statut=$?',
    `echo "$statut" > '${racine}/arrivees/client-'"$lancement"-fini`,
    'exit "$statut"',
  ]);
  return racine;
}

// A tree, a port and a mark of their own; whatever the test started ends with it.
async function demonstration(t) {
  const racine = arbre();
  const port = await o.portLibre();
  const valeur = crypto.randomUUID();
  const marque = `TAVISEN_ESSAI_DEMO=${valeur}`;
  marques.add(marque);
  const env = { ...process.env, PATH: `${path.join(racine, 'bin')}:${process.env.PATH}`, TAVISEN_DEMO_PORT: String(port), TAVISEN_ESSAI_DEMO: valeur };
  const lances = [];
  const restants = () => processusMarques(marque);
  t.after(async () => {
    toutTuer(marque);
    await o.attendre(() => restants().length === 0, 'la fin de ce que le test a lancé');
    await Promise.all(lances.map((l) => l.fin.catch(() => {})));
    for (const l of lances) l.oublier();
    marques.delete(marque);
  });
  const fichier = (dossier, nom) => path.join(racine, dossier, nom);
  return {
    racine, port, restants,
    // A launch in a process group and session of its own, as from a terminal of its own.
    lancer() {
      const processus = spawn('bash', [path.join(racine, 'scripts', 'lancer.sh'), '--demo'], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
      const lance = { ...o.observer(processus), oublier: o.suivre(processus.pid, { groupe: true }) };
      lance.fini = () => processus.exitCode !== null || processus.signalCode !== null;
      lances.push(lance);
      return lance;
    },
    // The client started by hand on the demonstration's data folder, as the README says.
    lancerClient() {
      const lance = o.lancer([], {
        ...env, XDG_DATA_HOME: path.join(racine, 'build/demo/donnees'), XDG_CONFIG_HOME: path.join(racine, 'build/demo/configuration'),
      });
      lances.push({ fin: lance.fin, oublier: () => {} });
      return lance;
    },
    fermer: (nom) => fs.writeFileSync(fichier('portes', nom), ''),
    ouvrir: (nom) => fs.rmSync(fichier('portes', nom), { force: true }),
    toutOuvrir: () => { for (const nom of fs.readdirSync(path.join(racine, 'portes'))) fs.rmSync(fichier('portes', nom)); },
    arrivee: (nom) => o.attendre(() => fs.existsSync(fichier('arrivees', nom)), `l'arrivée à « ${nom} »`),
    lire: (nom) => fs.readFileSync(fichier('arrivees', nom), 'utf8').trim(),
    arrivees: () => fs.readdirSync(path.join(racine, 'arrivees')),
    // The server's processes: the test server under the real node, the stand-in's child.
    serveurs: () => restants().filter((p) => p.args[0] === process.execPath && p.args.includes('--port') && p.args.includes(String(port))),
    async repond() {
      try {
        return (await fetch(`http://127.0.0.1:${port}/api.php?action=load_vault`)).status === 401;
      } catch {
        return false;
      }
    },
  };
}

// How a launch ended: bounded, so that a launch that stays fails the test instead of hanging it.
async function finir(lance, quoi) {
  await o.attendre(() => lance.fini(), `la fin ${quoi}`);
  return lance.fin;
}

const attendreLigne = (lance, ligne) => o.attendre(() => lance.sortie().split('\n').includes(ligne), `« ${ligne} »`);
// All that a launch said, line by line, against `attendu`: at each place a line, or the lines
// any one of which may stand there. The server's own line on starting is not the launch's.
function assertDit(lance, attendu, message = '') {
  const lignes = lance.sortie().split('\n').filter((l) => l && !l.startsWith('Serveur de test sur '));
  assert.ok(lignes.length === attendu.length && attendu.every((a, i) => [a].flat().includes(lignes[i])),
    `${message} ${JSON.stringify(lance.sortie())}`);
}

async function rienQuiReste(d) {
  await o.attendre(() => d.restants().length === 0, 'rien de lancé qui reste').catch((e) => {
    throw new Error(`${e.message} : ${d.restants().map((p) => p.args.join(' ')).join(' ; ')}`);
  });
}

// Once no client runs: nothing the test started is left, and the port answers no more.
async function toutFini(d) {
  await rienQuiReste(d);
  assert.equal(await d.repond(), false);
}

// A second launch while the first is held at `porte` (its build, or its server's start), waiting
// for it.
async function enPreparation(d, porte) {
  d.fermer(porte);
  const a = d.lancer();
  await d.arrivee(porte);
  const b = d.lancer();
  await attendreLigne(b, PREPARATION);
  return { a, b };
}

// Opens `porte`, then waits until the launch has said one of these lines.
async function rouvrir(d, porte, lance, ...lignes) {
  d.ouvrir(porte);
  await o.attendre(() => lance.sortie().split('\n').some((l) => lignes.includes(l)), `« ${lignes.join(' » ou « ')} »`);
}

// The first launch's client, held at its gate, is the later to start: the second's takes the
// data folder, and the first's hands over to it and ends.
async function deuxClients(d) {
  const { a, b } = await enPreparation(d, 'construction');
  d.fermer(`client-${a.processus.pid}`);
  d.ouvrir('construction');
  await attendreLigne(b, OUVERTE);
  assert.ok(a.sortie().includes(IDENTIFIANTS), a.sortie());
  await o.attendreVisibilite(true, 'la fenêtre du client de la seconde');
  await d.arrivee(`client-${a.processus.pid}`);
  d.ouvrir(`client-${a.processus.pid}`);
  await d.arrivee(`client-${a.processus.pid}-fini`);
  assert.equal(d.lire(`client-${a.processus.pid}-fini`), '0');
  return { a, b };
}

test('une seconde démonstration ramène la fenêtre de la première, sans second serveur ni erreur', async (t) => {
  const d = await demonstration(t);
  const premiere = d.lancer();
  await attendreLigne(premiere, IDENTIFIANTS);
  await o.attendreVisibilite(true, 'la fenêtre de la démonstration');
  await o.demanderFermeture();

  const seconde = d.lancer();
  assert.deepEqual(await finir(seconde, 'de la seconde'), { code: 0, signal: null }, seconde.sortie());
  assertDit(seconde, [OUVERTE]);
  await o.attendreVisibilite(true, 'la fenêtre ramenée par la seconde démonstration');
  assert.equal(d.serveurs().length, 1);

  // Quitting the client ends the first demonstration, its server with it.
  await o.choisirMenu(4);
  assert.deepEqual(await finir(premiere, 'de la première'), { code: 0, signal: null }, premiere.sortie());
  await toutFini(d);
});

// Started while the first is still building: the second waits, saying so, then both clients
// start at once, and the second's is the one that runs: the server serves it until it quits.
test('deux démonstrations lancées ensemble : le serveur reste tant que le client qui tourne tourne', async (t) => {
  const d = await demonstration(t);
  const { a, b } = await deuxClients(d);
  // Its own client gone, the first launch's server still serves the one that runs.
  assert.equal(await d.repond(), true);
  assert.equal(d.serveurs().length, 1);

  await o.choisirMenu(4);
  assert.deepEqual(await finir(b, 'de la seconde'), { code: 0, signal: null }, b.sortie());
  assert.deepEqual(await finir(a, 'de la première'), { code: 0, signal: null }, a.sortie());
  assertDit(b, [PREPARATION, OUVERTE]);
  await toutFini(d);
});

// SIGTERM and SIGKILL go to the launch alone, as `kill` sends them; SIGINT (Ctrl+C) and SIGHUP
// (its terminal closed) to its process group, its client with it. Nothing is sent to a launch
// that has ended, nor to a group none of whose processes the test started is left in.
function envoyer(d, lance, signal) {
  const pid = lance.processus.pid;
  if (signal === 'SIGINT' || signal === 'SIGHUP') {
    if (d.restants().some((p) => p.groupe === pid)) process.kill(-pid, signal);
  } else if (!lance.fini()) {
    process.kill(pid, signal);
  }
}

// The moments at which a launch may end. `preparer` brings the launches there and names the one
// that is ended (`cible`); `reprendre` lets them go on. `fenetre`: the launch (or `main`, the
// client started by hand) whose client has the window afterwards, unless the signal went to that
// launch's group and took its client with it. `lignes`: all that each launch which was not ended
// says.
const MOMENTS = [
  {
    nom: 'en attendant la préparation',
    preparer: async (d) => ({ lances: await enPreparation(d, 'construction'), cible: 'b' }),
    reprendre: (d, { a }) => rouvrir(d, 'construction', a, IDENTIFIANTS),
    fenetre: 'a',
    lignes: { a: [IDENTIFIANTS] },
  },
  {
    nom: 'pendant la construction',
    preparer: async (d) => ({ lances: await enPreparation(d, 'construction'), cible: 'a' }),
    reprendre: (d, { b }) => rouvrir(d, 'construction', b, IDENTIFIANTS),
    fenetre: 'b',
    lignes: { b: [PREPARATION, IDENTIFIANTS] },
  },
  {
    nom: 'pendant le démarrage du serveur',
    preparer: async (d) => ({ lances: await enPreparation(d, 'serveur'), cible: 'a' }),
    // The second joins the server that the first launch was starting, or starts its own once
    // that one is gone, and says which.
    reprendre: (d, { b }) => rouvrir(d, 'serveur', b, OUVERTE, IDENTIFIANTS),
    fenetre: 'b',
    lignes: { b: [PREPARATION, [OUVERTE, IDENTIFIANTS]] },
  },
  {
    // Its client started, and not yet the program that takes the data folder.
    nom: 'pendant que son client démarre',
    async preparer(d) {
      d.fermer('construction');
      const a = d.lancer();
      d.fermer(`client-${a.processus.pid}`);
      d.ouvrir('construction');
      await d.arrivee(`client-${a.processus.pid}`);
      return { lances: { a }, cible: 'a' };
    },
    reprendre: (d, { a }) => d.ouvrir(`client-${a.processus.pid}`),
    fenetre: 'a',
    lignes: {},
  },
  {
    nom: 'pendant que son client tourne',
    async preparer(d) {
      const a = d.lancer();
      await attendreLigne(a, IDENTIFIANTS);
      await o.attendreVisibilite(true, 'la fenêtre de la démonstration');
      return { lances: { a }, cible: 'a' };
    },
    fenetre: 'a',
    lignes: {},
  },
  {
    nom: 'pendant que son client tourne, celui du lancement du serveur lui ayant passé la main',
    preparer: async (d) => ({ lances: await deuxClients(d), cible: 'b' }),
    fenetre: 'b',
    lignes: { a: [IDENTIFIANTS] },
  },
  {
    nom: 'après que son client a passé la main',
    preparer: async (d) => ({ lances: await deuxClients(d), cible: 'a' }),
    fenetre: 'b',
    lignes: { b: [PREPARATION, OUVERTE] },
  },
  {
    nom: "en attendant l'arrêt d'un serveur",
    signaux: [null, 'SIGTERM', 'SIGKILL', 'SIGINT', 'SIGHUP'],
    async preparer(d) {
      const a = d.lancer();
      await attendreLigne(a, IDENTIFIANTS);
      await o.attendreVisibilite(true, 'la fenêtre de la démonstration');
      d.fermer('arret');
      await o.choisirMenu(4);
      await d.arrivee('arret');
      const c = d.lancer();
      await attendreLigne(c, ARRET);
      return { lances: { a, c }, cible: 'c' };
    },
    // Not ended, the launch starts a demonstration of its own once the server has stopped.
    async reprendre(d, { c }, signal) {
      d.ouvrir('arret');
      if (!signal) await attendreLigne(c, IDENTIFIANTS);
    },
    fenetre: (signal) => (signal ? null : 'c'),
    lignes: { a: [IDENTIFIANTS], c: [ARRET, IDENTIFIANTS] },
  },
  {
    nom: 'après un client lancé à la main',
    signaux: [null],
    async preparer(d) {
      const main = d.lancerClient();
      await o.attendreVisibilite(true, 'la fenêtre du client lancé à la main');
      const a = d.lancer();
      assert.deepEqual(await finir(a, 'du lancement'), { code: 0, signal: null }, a.sortie());
      return { lances: { a, main }, cible: 'a' };
    },
    fenetre: 'main',
    lignes: { a: [IDENTIFIANTS] },
  },
];

for (const moment of MOMENTS) {
  for (const signal of moment.signaux ?? ['SIGTERM', 'SIGKILL', 'SIGINT', 'SIGHUP']) {
    test(`un lancement ${moment.nom}${signal ? `, puis ${signal}` : ''} : le serveur répond tant qu'un client tourne, et rien ne reste`, async (t) => {
      const d = await demonstration(t);
      const { lances, cible } = await moment.preparer(d);
      if (signal) {
        envoyer(d, lances[cible], signal);
        await o.attendre(() => lances[cible].fini(), `la fin du lancement visé par ${signal}`);
      }
      await moment.reprendre?.(d, lances, signal);

      const visee = signal ? cible : null;
      let fenetre = typeof moment.fenetre === 'function' ? moment.fenetre(signal) : moment.fenetre;
      if (fenetre === visee && (signal === 'SIGINT' || signal === 'SIGHUP')) fenetre = null;
      if (fenetre) {
        // Every launch but the one whose client runs has ended by now: whatever they did on
        // their way out is done.
        for (const [nom, lance] of Object.entries(lances)) {
          if (nom !== 'main' && (nom !== fenetre || nom === visee)) await o.attendre(() => lance.fini(), `la fin du lancement ${nom}`);
        }
        await o.attendreVisibilite(true, 'la fenêtre du client qui tourne');
        assert.equal(await d.repond(), true, 'le serveur sous le client qui tourne');
        assert.equal(d.serveurs().length, 1);
        await o.choisirMenu(4);
      }
      await toutFini(d);
      for (const [nom, lance] of Object.entries(lances)) {
        if (nom === visee) continue;
        assert.deepEqual(await lance.fin, { code: 0, signal: null }, `${nom} : ${lance.sortie()}`);
        if (moment.lignes[nom]) assertDit(lance, moment.lignes[nom], nom);
      }

      // Whatever the launches left behind, the next one starts a demonstration of its own.
      d.toutOuvrir();
      const suivante = d.lancer();
      await attendreLigne(suivante, IDENTIFIANTS);
      await o.attendreVisibilite(true, 'la fenêtre de la démonstration suivante');
      assert.equal(await d.repond(), true);
      await o.choisirMenu(4);
      assert.deepEqual(await finir(suivante, 'de la démonstration suivante'), { code: 0, signal: null }, suivante.sortie());
      assertDit(suivante, [IDENTIFIANTS]);
      await toutFini(d);
    });
  }
}

test('le port de la démonstration pris par un autre programme : une ligne qui le nomme, un échec, aucun client, rien qui reste', async (t) => {
  const d = await demonstration(t);
  const occupant = net.createServer();
  await new Promise((resolve, reject) => {
    occupant.once('error', reject);
    occupant.listen(d.port, '127.0.0.1', resolve);
  });
  t.after(() => new Promise((r) => occupant.close(r)));

  const lance = d.lancer();
  await o.attendre(() => lance.fini(), 'la fin du lancement');
  // Not a look at the port: the other program on it never answers.
  await rienQuiReste(d);
  const issue = await lance.fin;
  assert.notEqual(issue.code, 0, lance.sortie());
  assert.match(lance.sortie(), new RegExp(`^[^\\n]*\\b${d.port}\\b[^\\n]*\\n$`));
  assert.deepEqual(d.arrivees().filter((n) => n.startsWith('client-')), []);
});
