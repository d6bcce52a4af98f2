'use strict';
// The demonstration script (scripts/lancer.sh --demo), run from a copy of the tree whose
// installing and building do nothing, whose server is the real test server and whose client is
// the test build, on a port of its own. Its server must answer for as long as a client runs on
// the demonstration's data folder, whichever launch started that client or none, whatever
// becomes of the launches and of the server's watcher and the server themselves; once no client
// runs, nothing it started is left running, and the next launch says only what is true.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const o = require('./outils.js');

const RACINE = path.join(__dirname, '..', '..');

// All of it takes more than one file may (tests/programme/lancer.sh): each demo-*.test.js loads
// this file to run the rows of the table below that name it, and this one runs the rest.
const FICHIER = path.basename(require.main.filename, '.test.js');
const ici = (...args) => { if (FICHIER === 'demo') test(...args); };

const IDENTIFIANTS = 'Identifiant : demo — mot de passe maître : demo-tavisen ; second compte, pour essayer un partage : ami — ami-tavisen';
const PREPARATION = "Une démonstration est en préparation : ce lancement attend qu'elle soit prête.";
const OUVERTE = 'La démonstration est déjà ouverte : sa fenêtre revient.';
const ARRET = "Une démonstration s'arrête : ce lancement attend que son serveur soit arrêté.";
const CONSTRUCTION = 'La démonstration se construit : la première fois, cela peut prendre quelques minutes.';
const portLibreDit = (port) => `TAVISEN_DEMO_PORT vaut 0 : la démonstration prend le port libre ${port}.`;
const VERROUS = ['clients.verrou', 'preparation.verrou', 'serveur.verrou'];
const SANS_DOSSIER = "Une démonstration tourne encore, mais son dossier build/demo n'est plus là : quittez son client (menu de l'icône, « Quitter »), puis relancez.";
const SANS_VERROU = "Une démonstration tourne encore, mais son verrou build/demo/serveur.verrou n'est plus là : quittez son client (menu de l'icône, « Quitter »), puis relancez.";
// The line on a state file set aside, with nothing in it that a terminal would act on.
const MIS_DE_COTE = /^Serveur de test : le fichier d'état \P{Cc}*build\/demo\/serveur\.etat est illisible \(\P{Cc}*\) ; mis de côté sous \P{Cc}*, le serveur repart des comptes de départ\.$/u;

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
// its end by `client-<pid>-fini`, holding its status. `cmake` writes down each command line it
// is given (`arrivees/cmake`), keeps the server's address in its cache as the real one does, and
// builds the client when it is not there. `parent`: where the tree goes, the tests' own
// temporary folder unless given.
function arbre(parent = o.TEMP) {
  const racine = fs.mkdtempSync(path.join(parent, 'demo-'));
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
  script('bin/cmake', '/bin/sh', [
    'passer construction',
    `printf '%s\\n' "$*" >> '${racine}/arrivees/cmake'`,
    'for reglage; do',
    `  case $reglage in -DTAVISEN_SERVEUR=*) echo "TAVISEN_SERVEUR:STRING=\${reglage#*=}" > '${racine}/build/demo/CMakeCache.txt' ;; esac`,
    'done',
    `[ "$1" != --build ] || [ -e '${racine}/build/demo/src/tavisen' ] || { mkdir -p '${racine}/build/demo/src' && cp '${racine}/bin/tavisen' '${racine}/build/demo/src/tavisen'; }`,
  ]);
  // Node itself for anything but the server. The server ends as a crash would on SIGUSR1: gone,
  // with a failure of its own.
  script('bin/node', '/bin/bash', [
    `[ "$1" = tests/serveur/serveur.js ] || exec '${process.execPath}' "$@"`,
    'passer serveur',
    `'${process.execPath}' "$@" &`,
    'enfant=$!',
    'trap \'passer arret; kill -TERM "$enfant"\' TERM',
    'trap \'kill -KILL "$enfant"; exit 1\' USR1',
    'while :; do wait "$enfant"; statut=$?; kill -0 "$enfant" 2>/dev/null || break; done',
    'exit "$statut"',
  ]);
  // Its parent is the launch that started it.
  script('bin/tavisen', '/bin/sh', [
    'lancement=$PPID',
    'passer "client-$lancement"',
    `'${o.PROGRAMME}' "$@"`,
    'statut=$?',
    `echo "$statut" > '${racine}/arrivees/client-'"$lancement"-fini`,
    'exit "$statut"',
  ]);
  fs.copyFileSync(path.join(racine, 'bin/tavisen'), path.join(racine, 'build/demo/src/tavisen'));
  return racine;
}

// A tree, a port and a mark of their own; whatever the test started ends with it. `partage`: the
// tree is where any user may reach its build/demo, were that folder open to them.
async function demonstration(t, { partage = false } = {}) {
  const parent = partage ? fs.mkdtempSync(path.join(os.tmpdir(), 'tavisen-demo-')) : o.TEMP;
  if (partage) fs.chmodSync(parent, 0o711);
  const racine = arbre(parent);
  if (partage) fs.chmodSync(racine, 0o755);
  const valeur = crypto.randomUUID();
  const marque = `TAVISEN_ESSAI_DEMO=${valeur}`;
  marques.add(marque);
  const env = { ...process.env, PATH: `${path.join(racine, 'bin')}:${process.env.PATH}`, TAVISEN_ESSAI_DEMO: valeur };
  const lances = [];
  const restants = () => processusMarques(marque);
  t.after(async () => {
    toutTuer(marque);
    await o.attendre(() => restants().length === 0, 'la fin de ce que le test a lancé');
    await Promise.all(lances.map((l) => l.fin.catch(() => {})));
    for (const l of lances) l.oublier();
    marques.delete(marque);
    if (partage) fs.rmSync(parent, { recursive: true, force: true });
  });
  const fichier = (dossier, nom) => path.join(racine, dossier, nom);
  const d = {
    racine, restants,
    // The demonstration's port: the one the launches are given, unless a test makes it another.
    port: await o.portLibre(),
    // A launch in a process group and session of its own, as from a terminal of its own; `plus`
    // adds to its environment, `avant` is the command it runs under, if any; `depuis`: the tree
    // it is run from, this one unless given.
    lancer({ plus = {}, avant = [], depuis = racine } = {}) {
      const commande = [...avant, 'bash', path.join(depuis, 'scripts', 'lancer.sh'), '--demo'];
      const processus = spawn(commande[0], commande.slice(1), {
        env: { ...env, TAVISEN_DEMO_PORT: String(d.port), ...plus }, detached: true, stdio: ['ignore', 'pipe', 'pipe'],
      });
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
    serveurs: () => restants().filter((p) => p.args[0] === process.execPath && p.args.includes('--port') && p.args.includes(String(d.port))),
    // The stand-in that runs it.
    enveloppesServeur: () => restants().filter((p) => p.args[1] === path.join(racine, 'bin', 'node')),
    // The server's watcher, scripts/serveur-demo.sh: the leader of the session the launch
    // started it in (what it forks is in that group too).
    veilleur: () => restants().find((p) => p.args[1] === path.join(racine, 'scripts', 'serveur-demo.sh') && p.groupe === p.pid) ?? null,
    // Its helpers, in its group: what reads the server's output to its end, and what waits for
    // the clients lock whole.
    aide(args) {
      const veilleur = d.veilleur();
      return restants().find((p) => veilleur && p.groupe === veilleur.pid && p.args.join(' ') === args) ?? null;
    },
    // Whether the server on `port` answers as the test server does.
    async repond(port = d.port) {
      try {
        return (await fetch(`http://127.0.0.1:${port}/api.php?action=load_vault`)).status === 401;
      } catch {
        return false;
      }
    },
  };
  return d;
}

// How a launch ended: bounded, so that a launch that stays fails the test instead of hanging it.
async function finir(lance, quoi) {
  await o.attendre(() => lance.fini(), `la fin ${quoi}`);
  return lance.fin;
}

// A launch checks, builds (a stand-in here) and starts a server and a client before it says its
// lines: on a machine loaded beside the tests, that takes far longer than on a quiet one.
const attendreLigne = (lance, ligne) => o.attendre(() => lance.sortie().split('\n').includes(ligne), `« ${ligne} »`, 60000);
// All that a launch said, line by line, against `attendu`: at each place a line, a pattern, or
// the lines any one of which may stand there. The server's own line on starting is not the
// launch's.
function assertDit(lance, attendu, message = '') {
  const lignes = lance.sortie().split('\n').filter((l) => l && !l.startsWith('Serveur de test sur '));
  const va = (a, ligne) => (a instanceof RegExp ? a.test(ligne) : a === ligne);
  assert.ok(lignes.length === attendu.length && attendu.every((a, i) => [a].flat().some((x) => va(x, lignes[i]))),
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

ici('une seconde démonstration ramène la fenêtre de la première, sans second serveur ni erreur', async (t) => {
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
ici('deux démonstrations lancées ensemble : le serveur reste tant que le client qui tourne tourne', async (t) => {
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

// Where the table below cannot be run here, why.
const espacePrive = spawnSync('unshare', ['-m', '--propagation', 'private', 'true']).status === 0;
const SANS_ESPACE = espacePrive ? null : "pas d'espace de montage privé sur cette machine (unshare -m refusé)";
const SANS_AUTRE = process.getuid() !== 0 ? 'seul root peut agir ici sous un autre utilisateur'
  : spawnSync('setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups', 'true']).status !== 0 ? 'setpriv ne passe pas à nobody' : null;

// A launch in a mount namespace of its own, prepared by `script` (sh, as root), then run under
// `sous` (a command's words, if any).
const espace = (script, sous = '') => ['unshare', '-m', '--propagation', 'private', 'sh', '-ec', `${script}\nexec ${sous} "$@"`, 'sh'];

// The client the next launch finds built, where a row took it away.
function client(d) {
  fs.mkdirSync(path.join(d.racine, 'build/demo/src'), { recursive: true });
  fs.copyFileSync(path.join(d.racine, 'bin/tavisen'), path.join(d.racine, 'build/demo/src/tavisen'));
}

// A launch held at its client's gate: its server started, its client not yet.
async function clientRetenu(d, options) {
  d.fermer('construction');
  const a = d.lancer(options);
  d.fermer(`client-${a.processus.pid}`);
  d.ouvrir('construction');
  await d.arrivee(`client-${a.processus.pid}`);
  return a;
}

// One launch whose client runs, its window shown.
async function unClient(d, options) {
  const a = d.lancer(options);
  await attendreLigne(a, IDENTIFIANTS);
  await o.attendreVisibilite(true, 'la fenêtre de la démonstration');
  return { lances: { a }, cible: 'a' };
}

// A second launch while a client runs, its window hidden: it brings the window back.
async function ramener(d, lances) {
  await o.demanderFermeture();
  lances.b = d.lancer();
  await finir(lances.b, 'du second lancement');
}

// The watcher's helpers, each found as `d.aide` names it.
const AIDES = { lecteur: 'cat', attente: 'flock -x 7' };

// Ends a part of the demonstration (`partie`) with `signal`: the launch `lance`, as `envoyer`
// does; the server's watcher, or one of its helpers; or the server (`plantage`: as a crash ends
// it). Answers the process that was ended, as it was.
async function frapper(d, partie, lance, signal) {
  if (partie === 'lancement') {
    envoyer(d, lance, signal);
    await o.attendre(() => lance.fini(), `la fin du lancement visé par ${signal}`);
    return null;
  }
  const vise = partie === 'veilleur' ? d.veilleur() : partie in AIDES ? d.aide(AIDES[partie]) : d.serveurs()[0];
  assert.ok(vise, `le ${partie} à arrêter`);
  const cible = signal === 'plantage' ? d.enveloppesServeur()[0] : vise;
  process.kill(cible.pid, signal === 'plantage' ? 'SIGUSR1' : signal);
  await o.attendre(() => !d.restants().some((p) => p.pid === cible.pid), `la fin du ${partie} visé par ${signal}`);
  return vise;
}

// Every way in which a launch, or one of its parts, may end: a launch by a signal at each moment
// of its course, its watcher or its server by one of their own, or the launch refused at its start;
// and what the watcher, looking for clients, may be misled by. `preparer` brings the launches
// there and names the one that is ended (`cible`); `partie`: what the signal goes to, the launch
// unless given; `apres` looks at what the end did, `reprendre` lets the launches go on (and may
// start more). `fenetre`: the launch (or `main`, the client started by hand) whose client has the
// window afterwards, unless the signal went to that launch's group and took its client with it;
// `liberer`, once that client has quit, lifts what keeps the demonstration from ending, if
// anything. `lignes`: all that each launch which was not ended says; `echecs`: the launches that
// fail, starting no client. `sauf`: why the row cannot be run here, if it cannot. `fichier`:
// the file that runs the row, this one unless given.
const FINS = [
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
    fichier: 'demo-clients',
    nom: 'pendant que son client démarre',
    preparer: async (d) => ({ lances: { a: await clientRetenu(d) }, cible: 'a' }),
    reprendre: (d, { a }) => d.ouvrir(`client-${a.processus.pid}`),
    fenetre: 'a',
    lignes: {},
  },
  {
    fichier: 'demo-clients',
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
    fichier: 'demo-clients',
    nom: 'pendant que son client tourne, celui du lancement du serveur lui ayant passé la main',
    preparer: async (d) => ({ lances: await deuxClients(d), cible: 'b' }),
    fenetre: 'b',
    lignes: { a: [IDENTIFIANTS] },
  },
  {
    fichier: 'demo-arrets',
    nom: 'après que son client a passé la main',
    preparer: async (d) => ({ lances: await deuxClients(d), cible: 'a' }),
    fenetre: 'b',
    lignes: { b: [PREPARATION, OUVERTE] },
  },
  {
    fichier: 'demo-arrets',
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
    fichier: 'demo-arrets',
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
  ...['044521', ' 44522', '4452e1', '', '65536'].map((valeur) => ({
    fichier: 'demo-depart',
    nom: `avec TAVISEN_DEMO_PORT « ${valeur} »`,
    signaux: [null],
    async preparer(d) {
      const a = d.lancer({ plus: { TAVISEN_DEMO_PORT: valeur } });
      await finir(a, 'du lancement');
      return { lances: { a }, cible: 'a' };
    },
    // Refused before anything is built.
    apres: (d) => assert.deepEqual(d.arrivees(), []),
    fenetre: null,
    echecs: ['a'],
    lignes: { a: [new RegExp(`^TAVISEN_DEMO_PORT .*« ${valeur.replace(/[^0-9a-z ]/g, '\\$&')} »`)] },
  })),
  {
    // Then again: the port it was built for is free, and taken again.
    fichier: 'demo-depart',
    nom: 'avec TAVISEN_DEMO_PORT « 0 », deux fois',
    signaux: [null],
    async preparer(d) {
      const premier = d.lancer({ plus: { TAVISEN_DEMO_PORT: '0' } });
      await attendreLigne(premier, IDENTIFIANTS);
      d.port = Number(/port libre ([0-9]+)\./.exec(premier.sortie())?.[1]);
      assert.ok(d.lire('cmake').split('\n').some((l) => l.includes(`-DTAVISEN_SERVEUR=http://127.0.0.1:${d.port} `)), d.lire('cmake'));
      await o.attendreVisibilite(true, 'la fenêtre de la démonstration');
      assert.equal(await d.repond(), true);
      await o.choisirMenu(4);
      assert.deepEqual(await finir(premier, 'du premier lancement'), { code: 0, signal: null }, premier.sortie());
      assertDit(premier, [portLibreDit(d.port), IDENTIFIANTS]);
      await toutFini(d);
      return unClient(d, { plus: { TAVISEN_DEMO_PORT: '0' } });
    },
    fenetre: 'a',
    lignes: (d) => ({ a: [portLibreDit(d.port), IDENTIFIANTS] }),
  },
  // The first time too: nothing is built, so nothing is said of a build.
  ...[false, true].map((premiere) => ({
    fichier: 'demo-depart',
    nom: `dont le port est pris par un autre programme${premiere ? ', la première fois' : ''}`,
    signaux: [null],
    async preparer(d, t) {
      if (premiere) fs.rmSync(path.join(d.racine, 'build/demo/src/tavisen'));
      const occupant = net.createServer();
      await new Promise((resolve, reject) => {
        occupant.once('error', reject);
        occupant.listen(d.port, '127.0.0.1', resolve);
      });
      t.after(() => new Promise((r) => { occupant.close(() => r()); }));
      d.occupant = occupant;
      const a = d.lancer();
      await finir(a, 'du lancement');
      return { lances: { a }, cible: 'a' };
    },
    // Not a look at the port: the other program on it never answers. Said before anything is
    // built.
    apres: async (d) => {
      await rienQuiReste(d);
      assert.deepEqual(d.arrivees().filter((a) => a === 'construction' || a === 'cmake'), []);
    },
    // The client of the next launch, as the build it would find.
    reprendre: (d) => new Promise((r) => { d.occupant.close(() => r()); }).then(() => premiere && client(d)),
    fenetre: null,
    echecs: ['a'],
    lignes: (d) => ({ a: [new RegExp(`\\b${d.port}\\b`)] }),
  })),
  // Its server, still serving the client, is told from another program's by what outlives the
  // folder, or the lock file, before anything is built; and either from the other.
  ...[
    { efface: 'build/demo', ligne: SANS_DOSSIER, liberer: client },
    { efface: 'build/demo/serveur.verrou', ligne: SANS_VERROU },
  ].map(({ efface, ligne, liberer }) => ({
    fichier: 'demo-depart',
    nom: `après que ${efface} est effacé sous un client qui tourne`,
    signaux: [null],
    async preparer(d) {
      const { lances: { a } } = await unClient(d);
      const construit = d.lire('cmake');
      fs.rmSync(path.join(d.racine, efface), { recursive: true });
      const b = d.lancer();
      await finir(b, 'du second lancement');
      assert.equal(d.lire('cmake'), construit);
      return { lances: { a, b }, cible: 'a' };
    },
    fenetre: 'a',
    liberer,
    echecs: ['b'],
    lignes: { a: [IDENTIFIANTS], b: [ligne] },
  })),
  {
    // The copy's watcher runs this tree's own script file, a hard link, from another folder:
    // the launch here starts a demonstration of its own, and neither ends the other's. The
    // copy's client is held at its gate, so that one window only is shown.
    fichier: 'demo-depart',
    nom: "à côté de la démonstration d'une copie de l'arbre en liens durs (cp -al)",
    signaux: [null],
    async preparer(d) {
      const copie = `${d.racine}-copie`;
      const issue = await o.executer('cp', ['-al', d.racine, copie]);
      assert.equal(issue.code, 0, issue.erreurs);
      d.copie = { port: await o.portLibre() };
      d.copie.lance = await clientRetenu(d, { depuis: copie, plus: { TAVISEN_DEMO_PORT: String(d.copie.port) } });
      assert.equal(await d.repond(d.copie.port), true);
      return unClient(d);
    },
    fenetre: 'a',
    // The copy's demonstration outlived this one's; its launch ended, its server stops.
    async liberer(d) {
      await o.attendre(async () => d.serveurs().length === 0, "l'arrêt du serveur de cet arbre");
      assert.equal(await d.repond(d.copie.port), true);
      process.kill(-d.copie.lance.processus.pid, 'SIGKILL');
    },
    lignes: { a: [IDENTIFIANTS] },
  },
  {
    // What the parser quotes of it reaches the terminal and the journal without acting there.
    fichier: 'demo-depart',
    nom: "dont le fichier d'état commence par des caractères de commande",
    signaux: [null],
    async preparer(d) {
      fs.writeFileSync(path.join(d.racine, 'build/demo/serveur.etat'), '\x1b[2J\x1b[H\rpas du JSON\x07\x1b]0;titre\x07');
      return unClient(d);
    },
    apres: (d) => {
      const journal = fs.readFileSync(path.join(d.racine, 'build/demo/serveur.journal'), 'utf8');
      assert.match(journal.replace(/\n$/, ''), MIS_DE_COTE);
    },
    fenetre: 'a',
    lignes: { a: [MIS_DE_COTE, IDENTIFIANTS] },
  },
  {
    fichier: 'demo-depart',
    nom: 'la première fois, sans client construit',
    signaux: [null],
    async preparer(d) {
      fs.rmSync(path.join(d.racine, 'build/demo/src/tavisen'));
      d.fermer('construction');
      const a = d.lancer();
      await d.arrivee('construction');
      await attendreLigne(a, CONSTRUCTION);
      d.ouvrir('construction');
      await attendreLigne(a, IDENTIFIANTS);
      await o.attendreVisibilite(true, 'la fenêtre de la démonstration');
      return { lances: { a }, cible: 'a' };
    },
    fenetre: 'a',
    lignes: { a: [CONSTRUCTION, IDENTIFIANTS] },
  },
  {
    // Its server goes with it, and the next launch starts another for the client that runs.
    fichier: 'demo-parties',
    nom: 'dont le veilleur du serveur est arrêté pendant que son client tourne',
    partie: 'veilleur',
    signaux: ['SIGTERM', 'SIGKILL'],
    preparer: (d) => unClient(d),
    apres: (d) => o.attendre(() => d.serveurs().length === 0 && d.enveloppesServeur().length === 0, 'la fin du serveur avec son veilleur'),
    reprendre: ramener,
    fenetre: 'a',
    lignes: { a: [IDENTIFIANTS], b: [IDENTIFIANTS] },
  },
  {
    fichier: 'demo-parties',
    nom: 'dont le veilleur est arrêté pendant que son serveur démarre',
    partie: 'veilleur',
    signaux: ['SIGKILL'],
    async preparer(d) {
      d.fermer('serveur');
      const a = d.lancer();
      await d.arrivee('serveur');
      return { lances: { a }, cible: 'a' };
    },
    // The server held at its start goes with its watcher, before it can start.
    apres: (d, { a }) => o.attendre(() => a.fini() && d.restants().length === 0, 'la fin de tout ce que le lancement a lancé'),
    reprendre: (d) => d.ouvrir('serveur'),
    fenetre: null,
    echecs: ['a'],
    lignes: { a: [] },
  },
  {
    // Started again by its watcher, on the same command line; a second launch still finds the
    // demonstration open.
    fichier: 'demo-parties',
    nom: "dont le serveur s'arrête seul pendant que son client tourne",
    partie: 'serveur',
    signaux: ['SIGKILL', 'SIGTERM', 'plantage'],
    preparer: (d) => unClient(d),
    apres: (d, lances, signal, vise) => o.attendre(async () => {
      const [serveur] = d.serveurs();
      return serveur && serveur.pid !== vise.pid && await d.repond() && (assert.deepEqual(serveur.args, vise.args), true);
    }, 'le serveur redémarré'),
    reprendre: ramener,
    fenetre: 'a',
    lignes: { a: [IDENTIFIANTS], b: [OUVERTE] },
  },
  // Each is started again, the server left as it is, which still stops once its client has
  // quit: the reader of the server's output while the client runs, and the wait for the
  // clients lock while the launch's client starts, before it holds the data folder.
  ...[
    {
      partie: 'lecteur',
      nom: 'dont le lecteur de la sortie du serveur est arrêté pendant que son client tourne',
      lancer: async (d) => (await unClient(d)).lances.a,
    },
    {
      partie: 'attente',
      nom: "dont l'attente du veilleur sur les clients est arrêtée pendant que le client démarre",
      lancer: clientRetenu,
      reprendre: (d, { a }) => d.ouvrir(`client-${a.processus.pid}`),
    },
  ].map(({ partie, nom, lancer, reprendre }) => ({
    fichier: 'demo-parties',
    nom,
    partie,
    signaux: ['SIGKILL', 'SIGTERM'],
    async preparer(d) {
      const a = await lancer(d);
      await o.attendre(() => d.aide(AIDES[partie]), `l’aide « ${partie} » du veilleur`);
      d.serveur = d.serveurs()[0];
      return { lances: { a }, cible: 'a' };
    },
    apres: (d, lances, signal, vise) => o.attendre(async () => {
      const aide = d.aide(AIDES[partie]);
      return aide && aide.pid !== vise.pid && d.serveurs()[0]?.pid === d.serveur.pid && await d.repond();
    }, `l’aide « ${partie} » relancée sous le même serveur`),
    reprendre,
    fenetre: 'a',
    lignes: { a: [IDENTIFIANTS] },
  })),
  {
    // The only lock on that number is on another filesystem, held for ever: the server stops
    // once the client has quit. Both tmpfs number their files from 1.
    fichier: 'demo-verrous',
    nom: "pendant qu'un autre système de fichiers tient un verrou sur le numéro d'inode de celui du client",
    signaux: [null],
    sauf: SANS_ESPACE,
    preparer: (d) => unClient(d, {
      avant: espace([
        `instance='${d.racine}/build/demo/donnees/Tavisen/instance' autre='${d.racine}/autre'`,
        'mkdir -p "$instance" "$autre"',
        'chmod 700 "$instance"',
        'mount -t tmpfs -o mode=0700 tavisen-essai "$instance"',
        'mount -t tmpfs tavisen-essai "$autre"',
        ': > "$instance/fr.tavisen.bureau.verrou"',
        'inode=$(stat -c %i "$instance/fr.tavisen.bureau.verrou")',
        'n=0',
        'while n=$((n + 1)); : > "$autre/$n"; [ "$(stat -c %i "$autre/$n")" -lt "$inode" ]; do :; done',
        '[ "$(stat -c %i "$autre/$n")" = "$inode" ]',
        `(exec 6>"$autre/$n"; flock 6; echo "$inode" > '${d.racine}/arrivees/tenu'; exec sleep infinity) </dev/null >/dev/null 2>&1 &`,
        `while [ ! -s '${d.racine}/arrivees/tenu' ]; do sleep 0.05; done`,
      ].join('\n')),
    }),
    fenetre: 'a',
    liberer: (d) => o.attendre(() => d.serveurs().length === 0 && !d.veilleur(), "l'arrêt du serveur, son client parti")
      .finally(() => {
        for (const p of d.restants()) if (p.args.join(' ') === 'sleep infinity') process.kill(p.pid, 'SIGKILL');
      }),
    lignes: { a: [IDENTIFIANTS] },
  },
  // Its watcher cannot tell whether a client holds its lock, and keeps the server, saying why
  // once in its journal; once it can read the table again, it stops it. A table that does not
  // list the watcher's own lock tells no more than one that cannot be read.
  ...[
    {
      table: 'illisible',
      dit: 'ne se lit pas',
      // Root reads anything: not without these.
      sous: 'setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search',
      masque: (fichier) => fs.chmodSync(fichier, 0),
    },
    { table: 'vide', dit: 'ne montre pas les verrous tenus', sous: '', masque: () => {} },
  ].map(({ table, dit, sous, masque }) => ({
    fichier: 'demo-verrous',
    nom: `après un client lancé à la main, la table des verrous du noyau ${table}`,
    signaux: [null],
    sauf: SANS_ESPACE,
    async preparer(d) {
      const main = d.lancerClient();
      await o.attendreVisibilite(true, 'la fenêtre du client lancé à la main');
      const cache = path.join(d.racine, table);
      fs.writeFileSync(cache, '');
      masque(cache);
      const a = d.lancer({ avant: espace(`mount --bind '${cache}' /proc/locks`, sous) });
      assert.deepEqual(await finir(a, 'du lancement'), { code: 0, signal: null }, a.sortie());
      d.journal = () => fs.readFileSync(path.join(d.racine, 'build/demo/serveur.journal'), 'utf8');
      await o.attendre(() => d.journal().includes(`/proc/locks) ${dit} :`), `le journal du veilleur sur la table ${table}`);
      assert.equal(await d.repond(), true);
      d.espace = d.veilleur().pid;
      return { lances: { a, main }, cible: 'a' };
    },
    fenetre: 'main',
    liberer: async (d) => {
      // However often the watcher has looked by now, it has said so once.
      assert.equal(d.journal().split('\n').filter((l) => l.includes('/proc/locks')).length, 1, d.journal());
      const issue = await o.executer('nsenter', ['-t', String(d.espace), '-m', 'umount', '/proc/locks']);
      assert.equal(issue.code, 0, issue.erreurs);
    },
    lignes: { a: [IDENTIFIANTS] },
  })),
  {
    // Left open to all by an earlier launch, they are closed to all but the user; another
    // user cannot open them, and so neither keeps the server nor holds a launch.
    fichier: 'demo-verrous',
    nom: "dont les verrous étaient ouverts à tous, face à un autre utilisateur",
    signaux: [null],
    demonstration: { partage: true },
    sauf: SANS_AUTRE,
    async preparer(d) {
      const dossier = path.join(d.racine, 'build/demo');
      fs.chmodSync(dossier, 0o755);
      for (const nom of VERROUS) {
        fs.writeFileSync(path.join(dossier, nom), '');
        fs.chmodSync(path.join(dossier, nom), 0o644);
      }
      const lances = await unClient(d);
      const mode = (nom) => fs.statSync(path.join(dossier, nom)).mode & 0o777;
      assert.deepEqual([mode('.'), ...VERROUS.map(mode)], [0o700, 0o600, 0o600, 0o600]);
      for (const nom of VERROUS) {
        const issue = await o.executer('setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups', 'flock', '-n', '-s', path.join(dossier, nom), 'true'],
          { env: { ...process.env, LC_ALL: 'C' } });
        assert.ok(issue.code !== 0 && /Permission denied/.test(issue.erreurs), `${nom} : ${issue.code} ${issue.erreurs}`);
      }
      return lances;
    },
    fenetre: 'a',
    lignes: { a: [IDENTIFIANTS] },
  },
];

for (const fin of FINS.filter((f) => (f.fichier ?? 'demo') === FICHIER)) {
  for (const signal of fin.signaux ?? ['SIGTERM', 'SIGKILL', 'SIGINT', 'SIGHUP']) {
    test(`un lancement ${fin.nom}${signal ? `, puis ${signal}` : ''} : le serveur répond tant qu'un client tourne, et rien ne reste`, { skip: fin.sauf ?? false }, async (t) => {
      const d = await demonstration(t, fin.demonstration);
      const { lances, cible } = await fin.preparer(d, t);
      const partie = fin.partie ?? 'lancement';
      const vise = signal ? await frapper(d, partie, lances[cible], signal) : null;
      await fin.apres?.(d, lances, signal, vise);
      await fin.reprendre?.(d, lances, signal);

      const visee = signal && partie === 'lancement' ? cible : null;
      let fenetre = typeof fin.fenetre === 'function' ? fin.fenetre(signal) : fin.fenetre;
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
      await fin.liberer?.(d, lances);
      await toutFini(d);
      const lignes = typeof fin.lignes === 'function' ? fin.lignes(d) : fin.lignes;
      for (const [nom, lance] of Object.entries(lances)) {
        if (nom === visee) continue;
        const issue = await lance.fin;
        if (fin.echecs?.includes(nom)) {
          assert.notEqual(issue.code, 0, `${nom} : ${lance.sortie()}`);
          assert.ok(!d.arrivees().includes(`client-${lance.processus.pid}`), `${nom} : un client lancé`);
        } else {
          assert.deepEqual(issue, { code: 0, signal: null }, `${nom} : ${lance.sortie()}`);
        }
        if (lignes[nom]) assertDit(lance, lignes[nom], nom);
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
