'use strict';
// The shared helpers' reading of the pid and status files that the driven program's wrapper
// writes: a file that exists but is empty or half-written is no pid (0 would stand for the
// test runner's whole process group) and no status (0 would read as a clean exit).

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const o = require('./outils.js');

test('un pid ou un statut à moitié écrit ne se lit pas comme 0', () => {
  const dossier = fs.mkdtempSync(path.join(o.TEMP, 'outils-'));
  const pilote = Object.create(o.Pilote.prototype);
  pilote.fichierPid = path.join(dossier, 'pid');
  pilote.fichierStatut = path.join(dossier, 'statut');
  const cas = [
    [null, null, null],
    ['', null, null],
    ['\n', null, null],
    ['0\n', null, 0],
    ['-4\n', null, null],
    ['12', 12, 12],
    ['4321\n', 4321, 4321],
    ['1e3\n', null, null],
  ];
  for (const [texte, pid, statut] of cas) {
    for (const f of [pilote.fichierPid, pilote.fichierStatut]) {
      fs.rmSync(f, { force: true });
      if (texte !== null) fs.writeFileSync(f, texte);
    }
    assert.equal(pilote.pid(), pid, JSON.stringify(texte));
    assert.equal(pilote.statut(), statut, JSON.stringify(texte));
  }
  assert.equal(o.pidDe(process.env.ABSENTE_DE_CET_ENVIRONNEMENT), null);
});
