'use strict';
// The test server's command line run as a child, as the demonstration runs it, for the tests.
//
//   const serveur = await lancerServeur(t, ['--compte', 'demo:secret', '--etat', chemin]);
//   serveur.adresse; serveur.erreurs()   // what it wrote on its standard error so far
//   await serveur.lignesErreur(1)        // its standard error, once it holds one whole line
//   await serveur.arreter();             // SIGTERM, and its clean end asserted
//   await serveur.arreter('SIGKILL');
//   lancerServeur(t, args, 0, ['setpriv', …])  // run under that command, which runs node
//
// Whatever happens to the test, the child is ended at its end.

const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn } = require('node:child_process');

const SERVEUR = path.join(__dirname, 'serveur.js');

async function lancerServeur(t, args, port = 0, prefixe = []) {
  const commande = [...prefixe, process.execPath, SERVEUR, '--port', String(port), ...args];
  const enfant = spawn(commande[0], commande.slice(1), { stdio: ['ignore', 'pipe', 'pipe'] });
  let sortie = '';
  let erreurs = '';
  // The standard error comes through a pipe of its own: what the server wrote there before its
  // line on the standard output may reach the test after that line.
  const attentes = new Set();
  enfant.stderr.on('data', (d) => {
    erreurs += d;
    for (const a of attentes) a();
  });
  // Once its pipes are closed too: what it wrote before it ended is all in.
  const fin = new Promise((r) => enfant.once('close', (code, signal) => r({ code, signal })));
  let fini = false;
  fin.then(() => { fini = true; });
  t.after(async () => {
    if (fini) return;
    enfant.kill('SIGKILL');
    await fin;
  });
  const adresse = await new Promise((resoudre, rejeter) => {
    enfant.stdout.on('data', (d) => {
      sortie += d;
      const m = /^Serveur de test sur (http:\/\/127\.0\.0\.1:\d+).*\n/.exec(sortie);
      if (m) resoudre(m[1]);
    });
    fin.then(({ code, signal }) => rejeter(new Error(`le serveur s'est arrêté avant d'écouter (${code ?? signal}) : ${erreurs}`)));
  });
  return {
    adresse,
    erreurs: () => erreurs,
    // The standard error once it holds `n` whole lines.
    lignesErreur: (n) => new Promise((resoudre, rejeter) => {
      const voir = () => {
        const lignes = erreurs.split('\n').slice(0, -1);
        if (lignes.length < n) return false;
        attentes.delete(voir);
        resoudre(lignes);
        return true;
      };
      if (voir()) return;
      attentes.add(voir);
      fin.then(() => { if (!voir()) rejeter(new Error(`le serveur s'est arrêté : ${erreurs}`)); });
    }),
    async arreter(signal = 'SIGTERM') {
      enfant.kill(signal);
      assert.deepEqual(await fin, signal === 'SIGTERM' ? { code: 0, signal: null } : { code: null, signal });
    },
  };
}

module.exports = { lancerServeur };
