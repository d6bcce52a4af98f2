'use strict';
// The shared helpers' bookkeeping of what a test file started: the pid and status files that
// the driven program's wrapper writes, and which of the processes followed the end of a file
// still signals.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const o = require('./outils.js');

// A file that exists but is empty or half-written is no pid (0 would stand for the test
// runner's whole process group) and no status (0 would read as a clean exit); a pid goes with
// the start time its wrapper read.
test('un pid ou un statut à moitié écrit ne se lit pas comme 0', () => {
  const dossier = fs.mkdtempSync(path.join(o.TEMP, 'outils-'));
  const pilote = Object.create(o.Pilote.prototype);
  pilote.fichierPid = path.join(dossier, 'pid');
  pilote.fichierStatut = path.join(dossier, 'statut');
  const cas = [
    // pid file, status file → pid, status
    [null, null, null, null],
    ['', '', null, null],
    ['\n', '\n', null, null],
    ['0 345\n', '0\n', null, 0],
    ['-4 345\n', '-4\n', null, null],
    ['12 345', '12', 12, 12],
    ['4321 345\n', '4321\n', 4321, 4321],
    ['1e3 345\n', '1e3\n', null, null],
    ['4321\n', '4321\n', null, 4321],
    ['4321 \n', '4321\n', null, 4321],
  ];
  for (const [textePid, texteStatut, pid, statut] of cas) {
    for (const [f, texte] of [[pilote.fichierPid, textePid], [pilote.fichierStatut, texteStatut]]) {
      fs.rmSync(f, { force: true });
      if (texte !== null) fs.writeFileSync(f, texte);
    }
    assert.equal(pilote.pid(), pid, JSON.stringify(textePid));
    assert.deepEqual(pilote.identite(), pid === null ? null : { pid, debut: '345' }, JSON.stringify(textePid));
    assert.equal(pilote.statut(), statut, JSON.stringify(texteStatut));
  }
  assert.equal(o.pidDe(process.env.ABSENTE_DE_CET_ENVIRONNEMENT), null);
});

// Whether that process has ended: its number is free, taken by another, or a zombie's.
function fini(pid, debut) {
  const stat = o.lireStat(pid);
  return stat === null || stat.debut !== debut || stat.etat === 'Z';
}

// Each row starts what it follows and brings it to the state it names; then the file's end
// signals what is followed, once for all rows. Only what still runs may receive it: a number
// whose process has ended may by then be anyone's.
// A child of this file's, noted in `enfants` with how it ends, for the test to end it.
function demarrerEnfant(enfants, commande, args, options = {}) {
  const processus = spawn(commande, args, { stdio: 'ignore', ...options });
  const fin = new Promise((r) => processus.once('exit', (code, signal) => r({ code, signal })));
  enfants.push({ processus, fin, groupe: options.detached === true });
  return { processus, fin };
}

test('à la fin du fichier, seul ce qui a été lancé et tourne encore reçoit le signal', async (t) => {
  const enfants = [];
  const lancerEnfant = (...args) => demarrerEnfant(enfants, ...args);
  const pilotes = [];
  t.after(async () => {
    // Whatever a failed row left: what is followed and still runs, then every child of node.
    for (const pilote of pilotes) pilote.suivreProgramme();
    o.toutArreter();
    for (const { processus, fin } of enfants) {
      processus.kill('SIGKILL');
      await fin;
    }
  });
  // The driven program's wrapper, started as WebKitWebDriver starts it, over `sleep`.
  const sousEnveloppe = async () => {
    const pilote = o.Pilote.preparer(fs.mkdtempSync(path.join(o.TEMP, 'enveloppe-')));
    pilotes.push(pilote);
    const enveloppe = lancerEnfant(pilote.enveloppe, ['3600'], { env: { ...process.env, TAVISEN_PROGRAMME: 'sleep' } });
    const programme = await o.attendre(() => pilote.suivreProgramme(), 'le programme sous son enveloppe');
    const { pid, debut } = pilote.identite();
    return { pilote, enveloppe, programme, pid, debut };
  };
  const leGroupe = (processus) => o.suivre(processus.pid, { groupe: true });

  const cas = [
    {
      nom: 'un enfant de node qui tourne',
      signale: true,
      async preparer() {
        const e = lancerEnfant('sleep', ['3600']);
        o.suivre(e.processus.pid);
        return { cible: e.processus.pid, verifier: async () => assert.deepEqual(await e.fin, { code: null, signal: 'SIGKILL' }) };
      },
    },
    {
      nom: 'un enfant de node que node a déjà récolté',
      signale: false,
      async preparer() {
        const e = lancerEnfant('true', []);
        o.suivre(e.processus.pid);
        await e.fin;
        return { cible: e.processus.pid };
      },
    },
    {
      nom: 'le programme piloté qui tourne sous son enveloppe',
      signale: true,
      async preparer() {
        const { pilote, enveloppe, pid } = await sousEnveloppe();
        return {
          cible: pid,
          async verifier() {
            assert.deepEqual(await enveloppe.fin, { code: 0, signal: null });
            assert.equal(pilote.statut(), 128 + 9);
          },
        };
      },
    },
    {
      nom: 'le programme piloté fini, récolté par son enveloppe qui a écrit son statut',
      signale: false,
      async preparer() {
        const { pilote, enveloppe, programme, pid } = await sousEnveloppe();
        assert.equal(programme.signaler('SIGTERM'), true);
        await enveloppe.fin;
        assert.equal(pilote.statut(), 128 + 15);
        return { cible: pid };
      },
    },
    {
      nom: "le programme piloté fini après son enveloppe, tuée avant d'écrire son statut",
      signale: false,
      async preparer() {
        const { pilote, enveloppe, programme, pid, debut } = await sousEnveloppe();
        enveloppe.processus.kill('SIGKILL');
        await enveloppe.fin;
        assert.equal(programme.signaler('SIGTERM'), true);
        await o.attendre(() => fini(pid, debut), 'la fin du programme orphelin');
        assert.equal(pilote.statut(), null);
        return { cible: pid };
      },
    },
    {
      nom: "le programme piloté qui tourne encore, son enveloppe tuée avant d'écrire son statut",
      signale: true,
      async preparer() {
        const { enveloppe, pid, debut } = await sousEnveloppe();
        enveloppe.processus.kill('SIGKILL');
        await enveloppe.fin;
        return { cible: pid, verifier: () => o.attendre(() => fini(pid, debut), 'la fin du programme orphelin') };
      },
    },
    {
      // The number its wrapper wrote down now belongs to a process that the row did not start
      // as the program: the start time is that of the program that ended.
      nom: 'le numéro du programme piloté repris par un autre processus',
      signale: false,
      async preparer() {
        const autre = lancerEnfant('sleep', ['3600']);
        const pilote = o.Pilote.preparer(fs.mkdtempSync(path.join(o.TEMP, 'repris-')));
        const debut = Number(o.lireStat(autre.processus.pid).debut) - 1;
        fs.writeFileSync(pilote.fichierPid, `${autre.processus.pid} ${debut}\n`);
        assert.ok(pilote.suivreProgramme());
        return {
          cible: autre.processus.pid,
          async verifier() {
            autre.processus.kill('SIGTERM');
            assert.deepEqual(await autre.fin, { code: null, signal: 'SIGTERM' });
          },
        };
      },
    },
    {
      nom: 'un groupe dont le meneur tourne',
      signale: true,
      async preparer() {
        const g = lancerEnfant('sh', ['-c', 'sleep 3600 & wait'], { detached: true });
        leGroupe(g.processus);
        return { cible: -g.processus.pid, verifier: async () => assert.deepEqual(await g.fin, { code: null, signal: 'SIGKILL' }) };
      },
    },
    {
      nom: 'un groupe dont le meneur a fini, un membre tournant encore',
      signale: true,
      async preparer() {
        const g = lancerEnfant('sh', ['-c', 'sleep 3600 & echo $!'], { detached: true, stdio: ['ignore', 'pipe', 'ignore'] });
        leGroupe(g.processus);
        let sortie = '';
        g.processus.stdout.on('data', (d) => { sortie += d; });
        const membre = await o.attendre(() => o.pidDe(sortie.includes('\n') ? sortie : ''), 'le pid du membre');
        // The member keeps the pipe open: it is no longer read.
        g.processus.stdout.destroy();
        const { debut } = o.lireStat(membre);
        assert.deepEqual(await g.fin, { code: 0, signal: null });
        return { cible: -g.processus.pid, verifier: () => o.attendre(() => fini(membre, debut), 'la fin du membre') };
      },
    },
    {
      nom: 'un groupe tout entier fini',
      signale: false,
      async preparer() {
        const g = lancerEnfant('sh', ['-c', 'exit 0'], { detached: true });
        leGroupe(g.processus);
        await g.fin;
        return { cible: -g.processus.pid };
      },
    },
  ];

  const prets = [];
  for (const c of cas) prets.push({ ...c, ...(await c.preparer()) });

  const envoyes = [];
  const tuer = process.kill;
  process.kill = function espion(pid, signal) {
    envoyes.push(pid);
    return tuer.call(process, pid, signal);
  };
  try {
    o.toutArreter();
  } finally {
    process.kill = tuer;
  }
  for (const c of prets) {
    assert.equal(envoyes.includes(c.cible), c.signale, c.nom);
    if (c.verifier) await c.verifier();
  }
});

// Another client's windows come and go while the program's stay: xclip makes one at each run
// and drops it as it ends. A search that met one of them on its way is no answer, neither "no
// window" (a shown window would read as hidden) nor anything else.
test('une fenêtre qui reste se trouve à chaque recherche, quand celles d\'un autre vont et viennent', async (t) => {
  const enfants = [];
  const lancerEnfant = (...args) => demarrerEnfant(enfants, ...args);
  t.after(async () => {
    for (const { processus, fin, groupe } of enfants) {
      try { process.kill(groupe ? -processus.pid : processus.pid, 'SIGKILL'); } catch { /* already gone */ }
      await fin;
    }
  });

  lancerEnfant('xmessage', ['-title', 'Tavisen', '-geometry', '1000x200+0+300', 'reste']);
  const fenetre = await o.attendre(() => o.fenetrePrincipaleVisible(), 'la fenêtre qui reste');
  lancerEnfant('sh', ['-c', 'while :; do xclip -o -selection primary >/dev/null 2>&1; done'], { detached: true });
  // The fixture is live once a bare search has failed on a window gone meanwhile.
  await o.attendre(async () => o.ERREUR_X.test((await o.executer('xdotool', ['search', '--name', '^Tavisen$'])).erreurs),
    'une recherche qui rencontre une fenêtre partie');
  for (let i = 0; i < 40; i++) {
    assert.equal((await o.fenetrePrincipaleVisible())?.id, fenetre.id, `recherche ${i}`);
  }
});
