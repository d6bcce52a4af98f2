'use strict';
// Loads the page's classic scripts into one fresh vm context, as a browser page would load them
// in one global scope, with Node's Web Crypto standing in for the browser's.
//
// Values made inside the context have the context's own prototypes: compare them with
// assert.deepEqual, or bring them out first with `versHote` (a JSON round trip), since
// assert.deepStrictEqual also compares prototypes.

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { webcrypto } = require('node:crypto');

const RACINE_UI = path.join(__dirname, '..', '..', 'ui');

// The scripts of index.html, in the order the document loads them.
function scriptsDuDocument() {
  const html = fs.readFileSync(path.join(RACINE_UI, 'index.html'), 'utf8');
  return [...html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((m) => m[1]);
}

// fichiers: paths relative to ui/ ("js/partage/crypto.js"). globaux: extra globals (a fake
// bridge object, fetch, window, document…), set before the first script runs.
function charger(fichiers, globaux = {}) {
  const bac = {
    console,
    crypto: webcrypto,
    TextEncoder,
    TextDecoder,
    atob,
    btoa,
    URL,
    URLSearchParams,
    AbortController,
    structuredClone,
    queueMicrotask,
    // Looked up at each call, so that node:test's mock.timers reaches the page too.
    setTimeout: (...a) => globalThis.setTimeout(...a),
    clearTimeout: (...a) => globalThis.clearTimeout(...a),
    setInterval: (...a) => globalThis.setInterval(...a),
    clearInterval: (...a) => globalThis.clearInterval(...a),
    ...globaux,
  };
  bac.globalThis = bac;
  const contexte = vm.createContext(bac);
  if (!Object.prototype.hasOwnProperty.call(globaux, 'self')) bac.self = bac;
  for (const fichier of fichiers) {
    const chemin = path.join(RACINE_UI, fichier);
    vm.runInContext(fs.readFileSync(chemin, 'utf8'), contexte, { filename: chemin });
  }
  return {
    contexte,
    // A global of the page, module objects declared with const included.
    obtenir: (nom) => vm.runInContext(nom, contexte),
    executer: (code) => vm.runInContext(code, contexte),
  };
}

const versHote = (valeur) => (valeur === undefined ? undefined : JSON.parse(JSON.stringify(valeur)));

module.exports = { charger, scriptsDuDocument, versHote, RACINE_UI };
