'use strict';
// The shared helpers' reading of the pid and status files that the driven program's wrapper
// writes.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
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
