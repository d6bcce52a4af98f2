'use strict';
// The file in which the test server, run by hand or for the demonstration, keeps its accounts
// from one run to the next (the tests' server keeps everything in memory).
//
//   lireEtat(chemin)          → the record kept there, or null when there is none; a file that
//                               cannot be read or does not parse is set aside, and said
//   ecrireEtat(chemin, texte) written whole beside it, then renamed over it; → null, or the
//                             failure of the folder's sync after the rename (the file holds it)
//   dire(ligne)               one line on the standard error, the server's journal

const fs = require('node:fs');
const path = require('node:path');

// Readable by its owner only: it holds the accounts' login hashes and live tokens.
const MODE = 0o600;

// A name of its own for the set-aside file, so that nothing already there is overwritten.
function nomDeCote(chemin) {
  const horodatage = new Date().toISOString().replace(/[:.]/g, '-');
  for (let n = 0; ; n += 1) {
    const nom = `${chemin}.illisible-${horodatage}${n ? `-${n}` : ''}`;
    if (!fs.existsSync(nom)) return nom;
  }
}

// Its lines reach the launch's terminal: a control character quoted from a damaged file would
// act there (clear the screen, overwrite the line), so each shows as "?", as the launcher shows
// a port value it refuses.
function dire(ligne) {
  process.stderr.write(`${ligne.replace(/\p{Cc}/gu, '?')}\n`);
}

const temporaireDe = (chemin, pid) => path.join(path.dirname(chemin), `.${path.basename(chemin)}.${pid}.tmp`);

// What a server killed in the middle of a write left beside the file: one server at a time
// keeps a file, so none of it is being written now.
function oublierTemporaires(chemin) {
  const prefixe = `.${path.basename(chemin)}.`;
  let noms = [];
  try {
    noms = fs.readdirSync(path.dirname(chemin));
  } catch {
    return;
  }
  for (const nom of noms) {
    if (nom.startsWith(prefixe) && /^[0-9]+\.tmp$/.test(nom.slice(prefixe.length))) {
      fs.rmSync(path.join(path.dirname(chemin), nom), { force: true });
    }
  }
}

// `valider` takes the parsed record and throws when it is not one this server can take.
function lireEtat(chemin, valider = () => {}) {
  oublierTemporaires(chemin);
  let raison;
  try {
    const etat = JSON.parse(fs.readFileSync(chemin, 'utf8'));
    valider(etat);
    return etat;
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    raison = e.code || e.message;
  }
  const cote = nomDeCote(chemin);
  // If it cannot be moved either, the server does not start: starting from the seed would
  // write over it at the first change.
  fs.renameSync(chemin, cote);
  dire(`Serveur de test : le fichier d'état ${chemin} est illisible (${raison}) ; mis de côté sous ${cote}, le serveur repart des comptes de départ.`);
  return null;
}

// Synced before the rename, and the folder after it, so that the file holds either the old
// state or the new one whole, even across a power cut. Throws when the file still holds the old
// state. Once renamed, the file holds the new one, and a server started again reads it: a
// folder that cannot then be synced (one its owner may write but not read) is given back, not
// thrown, and the change stands, exposed only to a power cut.
function ecrireEtat(chemin, texte) {
  const temporaire = temporaireDe(chemin, process.pid);
  const fd = fs.openSync(temporaire, 'w', MODE);
  try {
    try {
      fs.fchmodSync(fd, MODE);
      fs.writeFileSync(fd, texte);
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    fs.renameSync(temporaire, chemin);
  } catch (e) {
    fs.rmSync(temporaire, { force: true });
    throw e;
  }
  try {
    const dossier = fs.openSync(path.dirname(chemin), 'r');
    try {
      fs.fsyncSync(dossier);
    } finally {
      fs.closeSync(dossier);
    }
  } catch (e) {
    return e;
  }
  return null;
}

module.exports = { lireEtat, ecrireEtat, dire };
