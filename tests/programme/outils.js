'use strict';
// What the real program's tests share: starting the program (directly, or under WebKitWebDriver
// to reach the page from inside), looking at its windows and its tray icon with xdotool, and
// waiting for a condition without fixed sleeps. lancer.sh prepares the display, the session bus
// and the temporary folders these read from the environment.

const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const PROGRAMME = process.env.TAVISEN_PROGRAMME;
const TEMP = process.env.TAVISEN_TEMP;
const OUVERTURES = process.env.TAVISEN_OUVERTURES;

// A process id as a file or the environment gives it: a positive whole number, or null. Read
// as a number, an empty or half-written file gives 0, and 0 or a negative id stands for a whole
// process group: the test runner's own, or another.
function pidDe(valeur) {
  const texte = String(valeur ?? '').trim();
  if (!/^[1-9][0-9]*$/.test(texte)) return null;
  const pid = Number(texte);
  return Number.isSafeInteger(pid) ? pid : null;
}

// A process's state, group and start time (clock ticks since boot) as /proc/<pid>/stat gives
// them, or null once no process has that number. Its name, in parentheses, may hold anything:
// the fields are counted from its closing parenthesis.
function lireStat(pid) {
  const texte = lireSiPresent(`/proc/${pid}/stat`);
  if (texte === null) return null;
  const champs = texte.slice(texte.lastIndexOf(')') + 2).split(' ');
  return { etat: champs[0], groupe: Number(champs[2]), debut: champs[19] };
}

const enVie = (stat) => stat !== null && stat.etat !== 'Z' && stat.etat !== 'X';

function groupeHabite(groupe) {
  let entrees;
  try {
    entrees = fs.readdirSync('/proc');
  } catch {
    return false;
  }
  return entrees.some((nom) => {
    if (!/^[0-9]+$/.test(nom)) return false;
    const stat = lireStat(nom);
    return enVie(stat) && stat.groupe === groupe;
  });
}

// Every process a test file starts here, ended with the file however it ends: a program left
// running would hold the single instance, and the next file's program would only hand over to
// it. The test runner ends a file that outlives its bound with SIGTERM. `groupe`: the process
// leads a group of its own, which is ended whole. Anything but a real pid is never followed.
//
// A number is not a process: once the process has ended and been reaped, by node, by the
// driven program's wrapper, or by whoever inherits it when that wrapper dies, the number may
// go to any other process. So each one is followed as its number and its start time, the pair
// that names one process for as long as it lives, and is signalled only while that pair still
// names a process that has not ended (`cible`). The start time is read here when not given: it
// is right for a child that node has just started, which node cannot have reaped before this
// code yields; for anyone else's child, `debut` is the start time its parent noted.
const demarres = new Set();

// What to signal for a followed process now, or null once it has ended. A group outlives its
// leader while a member remains, and its number is never handed out while it is in use: with
// the leader gone, a live member in the group means the group is still this one. (Only a number
// freed, given to a process that made a group of its own, then left behind by it, would read
// the same.)
function cible(suivi) {
  const stat = lireStat(suivi.pid);
  if (stat !== null && stat.debut !== suivi.debut) return null;
  if (enVie(stat)) return suivi.groupe ? -suivi.pid : suivi.pid;
  return suivi.groupe && groupeHabite(suivi.pid) ? -suivi.pid : null;
}

function signaler(suivi, signal) {
  const numero = cible(suivi);
  if (numero === null) return false;
  try {
    process.kill(numero, signal);
    return true;
  } catch {
    return false;
  }
}

// Answers the function that stops following. With it, `enCours()` says whether the process (or
// its group) is still the one followed here and still runs, and `signaler(signal)` signals it
// only then (true when sent).
function suivre(pid, { groupe = false, debut } = {}) {
  const valide = pidDe(pid);
  const depart = valide === null ? null : debut ?? lireStat(valide)?.debut;
  if (depart === null || depart === undefined) return Object.assign(() => {}, { enCours: () => false, signaler: () => false });
  const suivi = { pid: valide, groupe, debut: String(depart) };
  demarres.add(suivi);
  return Object.assign(() => { demarres.delete(suivi); }, {
    enCours: () => cible(suivi) !== null,
    signaler: (signal) => signaler(suivi, signal),
  });
}

function toutArreter() {
  for (const suivi of demarres) signaler(suivi, 'SIGKILL');
  demarres.clear();
}
process.on('exit', toutArreter);
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    toutArreter();
    process.exit(1);
  });
}

function executer(commande, args, options = {}) {
  return new Promise((resolve) => {
    execFile(commande, args, { timeout: 10000, ...options }, (erreur, sortie, erreurs) => {
      resolve({ code: erreur ? (typeof erreur.code === 'number' ? erreur.code : -1) : 0, sortie: String(sortie), erreurs: String(erreurs) });
    });
  });
}

async function xdotool(...args) {
  return (await executer('xdotool', args)).sortie.trim();
}

// The ids of the windows `xdotool search` finds with these criteria. It walks the whole tree of
// windows and ends at the first that is gone by the time it asks about it, with an X error and
// no output: a tooltip, a menu or any other client's short-lived window is enough. Such a run
// says nothing of the windows sought, so it is run again; one that finds none ends without it.
const ERREUR_X = /^X Error of failed request/m;
async function chercherFenetres(...criteres) {
  const { sortie } = await attendre(async () => {
    const issue = await executer('xdotool', ['search', ...criteres]);
    return !ERREUR_X.test(issue.erreurs) && issue;
  }, `une recherche de fenêtres sans erreur X (${criteres.join(' ')})`);
  return sortie.split('\n').filter(Boolean);
}

// One property of a window as xprop prints it ("NAME(TYPE) = value", or "not found").
async function xprop(id, propriete) {
  return (await executer('xprop', ['-id', id, propriete])).sortie.trim();
}

async function attendre(condition, message, delai = 15000) {
  const limite = Date.now() + delai;
  for (;;) {
    const valeur = await condition();
    if (valeur) return valeur;
    if (Date.now() > limite) throw new Error(`délai dépassé : ${message}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The program's windows named "Tavisen": the main window and the tray icon's own.
async function fenetres(visibles) {
  const ids = await chercherFenetres(...(visibles ? ['--onlyvisible'] : []), '--name', '^Tavisen$');
  const liste = [];
  for (const id of ids) {
    const geometrie = await xdotool('getwindowgeometry', id);
    const taille = /Geometry: (\d+)x(\d+)/.exec(geometrie);
    const position = /Position: (-?\d+),(-?\d+)/.exec(geometrie);
    if (!taille) continue;
    liste.push({ id, largeur: +taille[1], hauteur: +taille[2], x: position ? +position[1] : 0, y: position ? +position[2] : 0 });
  }
  return liste;
}

async function fenetrePrincipaleVisible() {
  return (await fenetres(true)).find((f) => f.largeur >= 900) || null;
}

async function attendreVisibilite(visible, message) {
  await attendre(async () => (await fenetrePrincipaleVisible() !== null) === visible, message);
}

async function icone() {
  return attendre(async () => (await fenetres(true)).find((f) => f.largeur <= 32 && f.hauteur <= 32 && f.largeur > 10),
    "l'icône dans la zone de notification");
}

async function cliquerIcone(bouton = 1, fois = 1) {
  const i = await icone();
  await xdotool('mousemove', '--window', i.id, String(Math.floor(i.largeur / 2)), String(Math.floor(i.hauteur / 2)),
    'click', '--repeat', String(fois), '--delay', '80', String(bouton));
}

// Chooses the tray menu's item of this rank (1 = "Ouvrir Tavisen", 4 = "Quitter"; the
// separator is skipped by the keyboard).
async function choisirMenu(rang) {
  const avant = new Set((await fenetresOuvertes()).map((f) => f.id));
  await cliquerIcone(3);
  await attendre(async () => (await fenetresOuvertes()).some((f) => !avant.has(f.id) && f.hauteur > 60), 'le menu de l\'icône');
  await xdotool('key', ...Array(rang).fill('Down'), 'Return');
}

async function fenetresOuvertes() {
  const ids = await chercherFenetres('--onlyvisible', '--class', 'tavisen');
  const liste = [];
  for (const id of ids) {
    const taille = /Geometry: (\d+)x(\d+)/.exec(await xdotool('getwindowgeometry', id));
    if (taille) liste.push({ id, largeur: +taille[1], hauteur: +taille[2] });
  }
  return liste;
}

// Asks the window manager to close the main window, as Alt+F4 does. The request goes to the
// focused window and the focus may take a moment to arrive, so it is repeated until the
// window is gone; answers the window that was closed.
async function demanderFermeture() {
  const fenetre = await fenetrePrincipaleVisible();
  await attendre(async () => {
    if (await fenetrePrincipaleVisible() === null) return true;
    await xdotool('windowactivate', '--sync', fenetre.id);
    await xdotool('key', 'alt+F4');
    return false;
  }, 'la fenêtre masquée');
  return fenetre;
}

// A CRITICAL of GLib, GDK or GTK is a fault of the program, whatever a test looks at: any such
// line in its output fails the test that ran it.
const CRITIQUE = /\([^()\s]+:\d+\): (?:GLib(?:-[\w-]+)?|Gdk|Gtk)-CRITICAL \*\*[^\n]*/g;

function refuserCritiques(sortie) {
  const lignes = sortie.match(CRITIQUE);
  if (lignes) throw new Error(`le programme a écrit :\n${lignes.join('\n')}`);
}

// A process started with its output piped: the output is kept to be searched, and `fin` gives
// how it ended ({ code, signal }) once that output is read to its end.
function observer(processus) {
  let sortie = '';
  processus.stdout.on('data', (d) => { sortie += d; });
  processus.stderr.on('data', (d) => { sortie += d; });
  const fin = new Promise((resolve) => processus.on('close', (code, signal) => resolve({ code, signal })));
  return { processus, fin, sortie: () => sortie };
}

// Starts the program itself, in the tests' environment unless given another. `fin` gives how it
// ended, once its output holds no CRITICAL line.
function lancer(args = [], env = process.env) {
  const processus = spawn(PROGRAMME, args, { stdio: ['ignore', 'pipe', 'pipe'], env });
  processus.on('exit', suivre(processus.pid));
  const lance = observer(processus);
  return { ...lance, fin: lance.fin.then((issue) => { refuserCritiques(lance.sortie()); return issue; }) };
}

async function arreter(lance) {
  if (lance.processus.exitCode === null && lance.processus.signalCode === null) lance.processus.kill('SIGTERM');
  await lance.fin;
}

// The port of the test server that the test build was pointed at (scripts/construire.sh tests,
// whose default this is; not the demonstration's, so that the tests run beside it).
const PORT_TEST = Number(process.env.TAVISEN_PORT_TEST || 8775);

// A port free now, for a program that binds it a moment later: below the range the system
// hands out to outgoing connections, so that no connection made meanwhile (other tests beside
// these make thousands) can take it first.
function debutPortsEphemeres() {
  const texte = lireSiPresent('/proc/sys/net/ipv4/ip_local_port_range');
  const debut = texte === null ? NaN : Number(texte.trim().split(/\s+/)[0]);
  return Number.isInteger(debut) && debut > 11000 ? debut : 32768;
}

async function portLibre() {
  const haut = debutPortsEphemeres();
  for (let essai = 0; ; essai += 1) {
    const voulu = essai < 50 ? 10000 + Math.floor(Math.random() * (haut - 10000)) : 0;
    const port = await new Promise((resolve, reject) => {
      const serveur = net.createServer();
      serveur.once('error', (e) => (e.code === 'EADDRINUSE' && voulu !== 0 ? resolve(null) : reject(e)));
      serveur.listen(voulu, '127.0.0.1', () => {
        const { port: pris } = serveur.address();
        serveur.close(() => resolve(pris));
      });
    });
    if (port !== null) return port;
  }
}

function lireSiPresent(fichier) {
  try {
    return fs.readFileSync(fichier, 'utf8');
  } catch {
    return null;
  }
}

// A session of WebKitWebDriver on the program. The driver starts the program through a small
// wrapper that keeps its output and its exit status for the tests.
class Pilote {
  // The wrapper and the files it writes, in `dossier`. The program's pid goes with its start
  // time, which the wrapper reads before it can have reaped it: the pair names that process
  // whatever happens to it, its wrapper included. The wrapper itself looks at the program, or
  // passes a TERM on to it, only while the pair still names it: once its `wait` has reaped it,
  // the number is free.
  static preparer(dossier) {
    const pilote = new Pilote();
    pilote.enveloppe = path.join(dossier, 'bin', 'tavisen-pilote');
    pilote.journal = path.join(dossier, 'journal-pilote.txt');
    pilote.fichierStatut = path.join(dossier, 'statut-pilote.txt');
    pilote.fichierPid = path.join(dossier, 'pid-pilote.txt');
    for (const f of [pilote.journal, pilote.fichierStatut, pilote.fichierPid]) fs.rmSync(f, { force: true });
    fs.mkdirSync(path.dirname(pilote.enveloppe), { recursive: true });
    // Each file is written whole, then renamed: read half-way, it would give a wrong number.
    fs.writeFileSync(pilote.enveloppe, [
      '#!/bin/sh',
      // A job in the background of a shell without job control ignores SIGINT, and the
      // program leaves a signal it was started deaf to ignored: started so, it never hears
      // the Ctrl+C of a terminal.
      `env --default-signal=INT "$TAVISEN_PROGRAMME" "$@" >>'${pilote.journal}' 2>&1 &`,
      'enfant=$!',
      // Builtins only, no subshell: dash reaps any child while it waits for one it forked.
      'debut_de() { debut_lu=; read -r ligne 2>/dev/null <"/proc/$1/stat" || return; set -- ${ligne##*") "}; shift 19; debut_lu=$1; }',
      'debut_de "$enfant"',
      'debut=$debut_lu',
      'vivant() { debut_de "$enfant" && [ "$debut_lu" = "$debut" ]; }',
      `echo "$enfant $debut" > '${pilote.fichierPid}.part' && mv '${pilote.fichierPid}.part' '${pilote.fichierPid}'`,
      'trap \'vivant && kill "$enfant" 2>/dev/null\' TERM INT',
      'while :; do wait "$enfant"; s=$?; vivant || break; done',
      'statut=$s',
      `echo "$statut" > '${pilote.fichierStatut}.part' && mv '${pilote.fichierStatut}.part' '${pilote.fichierStatut}'`,
      '',
    ].join('\n'), { mode: 0o755 });
    return pilote;
  }

  static async ouvrir() {
    const pilote = Pilote.preparer(TEMP);
    try {
      // The port found free may be taken before the driver binds it (another run's driver
      // beside this one): a driver that ends before it answers starts again on another port.
      for (let essai = 1; ; essai += 1) {
        const port = await portLibre();
        pilote.base = `http://127.0.0.1:${port}`;
        const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
        pilote.driver = driver;
        let fini = false;
        driver.on('exit', () => { fini = true; });
        driver.on('exit', suivre(driver.pid));
        const pret = await attendre(async () => {
          if (fini) return 'fini';
          try { return (await fetch(`${pilote.base}/status`)).ok && !fini ? 'pret' : false; } catch { return false; }
        }, 'WebKitWebDriver', 30000);
        if (pret === 'pret') break;
        if (essai === 3) throw new Error('WebKitWebDriver finit avant de répondre, trois fois');
      }
      const session = await pilote.requete('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: pilote.enveloppe, args: [] } } },
      });
      if (!session.sessionId) throw new Error(`session WebDriver refusée : ${JSON.stringify(session)}`);
      pilote.session = session.sessionId;
      await attendre(() => pilote.suivreProgramme(), 'le pid du programme piloté');
    } catch (e) {
      await pilote.fermer().catch(() => {});
      throw e;
    }
    return pilote;
  }

  // The program is the driver's child, not ours: it is followed as its wrapper wrote it down
  // once it had started it. Answers what `suivre` gives, or null while nothing is written.
  suivreProgramme() {
    const id = this.programme ? null : this.identite();
    if (id) this.programme = suivre(id.pid, { debut: id.debut });
    return this.programme ?? null;
  }

  async requete(methode, chemin, corps) {
    const reponse = await fetch(this.base + chemin, {
      method: methode,
      headers: { 'content-type': 'application/json' },
      body: corps === undefined ? undefined : JSON.stringify(corps),
    });
    return (await reponse.json()).value;
  }

  // Runs an async function in the page; answers { ok: value } or { echec: rejection reason }.
  async evaluer(fonction, ...args) {
    const script = `const fin = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fonction.toString()})(...Array.prototype.slice.call(arguments, 0, -1)))
        .then((v) => fin({ ok: v === undefined ? null : v }),
              (e) => fin({ echec: e, genre: typeof e }));`;
    return this.requete('POST', `/session/${this.session}/execute/async`, { script, args });
  }

  // The value a function gives in the page; its failure fails the caller.
  async valeur(fonction, ...args) {
    const r = await this.evaluer(fonction, ...args);
    if (r && Object.prototype.hasOwnProperty.call(r, 'echec')) throw new Error(`page : ${JSON.stringify(r.echec)}`);
    return r.ok;
  }

  // The program's pid and start time, as its wrapper wrote them, or null before.
  identite() {
    const m = /^(\S+) ([0-9]+)$/.exec((lireSiPresent(this.fichierPid) ?? '').trim());
    const pid = m ? pidDe(m[1]) : null;
    return pid === null ? null : { pid, debut: m[2] };
  }

  pid() {
    return this.identite()?.pid ?? null;
  }

  // The program's exit status once it has ended, null before.
  statut() {
    const texte = (lireSiPresent(this.fichierStatut) ?? '').trim();
    return /^[0-9]+$/.test(texte) ? Number(texte) : null;
  }

  sortie() {
    return lireSiPresent(this.journal) ?? '';
  }

  async fermer() {
    if (this.session) {
      await this.requete('DELETE', `/session/${this.session}`).catch(() => {});
      this.session = null;
    }
    const programme = this.suivreProgramme();
    if (programme) {
      // Its wrapper may be gone without writing the status: then only the process itself says
      // it has ended.
      await attendre(() => this.statut() !== null || !programme.enCours(), 'la fin du programme piloté')
        .catch(() => programme.signaler('SIGKILL'));
      programme();
      this.programme = null;
    }
    if (this.driver) this.driver.kill('SIGTERM');
    refuserCritiques(this.sortie());
  }
}

// What the real-program tests do in the page: a value (its failure fails the test), a wait for
// a condition, typing as the user does (the value, then the input event the page listens to),
// a click, and the toasts shown.
function actionsPage(pilote) {
  const evaluer = (f, ...a) => pilote.valeur(f, ...a);
  return {
    evaluer,
    attendrePage: (f, message, ...a) => attendre(() => evaluer(f, ...a), message, 30000),
    saisir: (selecteur, valeur) => evaluer((s, v) => {
      const champ = document.querySelector(s);
      champ.value = v;
      champ.dispatchEvent(new Event('input', { bubbles: true }));
    }, selecteur, valeur),
    cliquer: (selecteur) => evaluer((s) => document.querySelector(s).click(), selecteur),
    // Signs in on the login screen as the user does, and waits for the vault's sidebar.
    async deverrouiller(identifiant, motDePasse) {
      const page = actionsPage(pilote);
      await page.attendrePage(() => !!document.getElementById('auth-identifiant'), "l'écran de connexion");
      await page.saisir('#auth-identifiant', identifiant);
      await page.saisir('#auth-motdepasse', motDePasse);
      await page.cliquer('#auth-valider');
      await page.attendrePage(() => !!document.querySelector('#lateral .lat-item'), 'le coffre ouvert');
    },
    // Toasts as they appear, from this call on, as [classes, text]: a toast lives 2.8 s, which
    // a busy machine can see run out between two looks through the driver.
    suivreToasts: () => evaluer(() => {
      if (!globalThis.__toastsVus) {
        new MutationObserver((changes) => {
          for (const c of changes) for (const n of c.addedNodes) globalThis.__toastsVus.push([n.className, n.textContent]);
        }).observe(document.getElementById('racine-toasts'), { childList: true });
      }
      globalThis.__toastsVus = [];
    }),
    attendreToast: (texte, ton) => attendre(() => evaluer((t, c) => globalThis.__toastsVus
      .some(([classes, x]) => x === t && (!c || classes.split(' ').includes(`toast-${c}`))), texte, ton),
    `le message « ${texte} »`, 30000),
  };
}

function ouvertures() {
  return fs.existsSync(OUVERTURES) ? fs.readFileSync(OUVERTURES, 'utf8').split('\n').filter(Boolean) : [];
}

module.exports = {
  PROGRAMME, TEMP, PORT_TEST, executer, pidDe, lireStat, suivre, toutArreter, observer, portLibre, xdotool, ERREUR_X, chercherFenetres, xprop, attendre, fenetrePrincipaleVisible, attendreVisibilite, icone,
  cliquerIcone, choisirMenu, fenetresOuvertes, demanderFermeture, lancer, arreter, Pilote, actionsPage, ouvertures,
};
