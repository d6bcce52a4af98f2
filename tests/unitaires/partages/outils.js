'use strict';
// The sharing view and the account view in Node, on top of the page's engine (../sync/outils.js):
// a fake interface kit that keeps the few elements the views look up by id and the toasts they
// show, so that a send or a revocation runs as from its button, against the test server.
//
//   const p = pagePartages();               // creerPage with E2E, Partages and Compte
//   await ouvrirSession(p, serveur, 'alice', 'secret');
//   p.envoyer(id, 'bruno')                  // fills the form and presses "Chiffrer et envoyer"
//   p.ligne()                               // { classe, texte } of the result zone
//   p.toasts                                // [[texte, ton]…]
//   p.revoquer(id)                          // the account view's revoke button, confirmed

const { creerPage, ouvrirSession, attendre, versHote } = require('../sync/outils.js');

function element(id) {
  const ecouteurs = [];
  return {
    id,
    value: '',
    innerHTML: '',
    disabled: false,
    attributs: {},
    enfants: [],
    addEventListener: (type, f) => { if (type === 'click') ecouteurs.push(f); },
    cliquer: () => { for (const f of ecouteurs) f(); },
    getAttribute(nom) { return Object.prototype.hasOwnProperty.call(this.attributs, nom) ? this.attributs[nom] : null; },
    querySelectorAll() { return this.enfants; },
  };
}

function pagePartages(options = {}) {
  const toasts = [];
  const elements = new Map();
  const el = (id) => {
    if (!elements.has(id)) elements.set(id, element(id));
    return elements.get(id);
  };
  const UI = {
    $: (id) => (elements.has(id) ? elements.get(id) : null),
    echapper: (v) => String(v),
    glyphe: () => '',
    dateCourte: (v) => String(v),
    message: (texte, ton) => toasts.push([texte, ton]),
    confirmer: ({ action }) => action(),
    majEtatSync() {},
    notifierSi() {},
  };
  const p = creerPage({
    ...options,
    suite: ['js/partage/e2e.js', 'js/partages.js', 'js/compte.js'],
    globaux: { UI, document: { activeElement: null, querySelectorAll: () => [] }, ...(options.globaux || {}) },
  });
  const Partages = p.obtenir('Partages');
  const Compte = p.obtenir('Compte');
  for (const id of ['pg-entree', 'pg-destinataire', 'pg-envoyer', 'pg-resultat', 'contenu']) el(id);
  return {
    ...p,
    Partages,
    Compte,
    E2E: p.obtenir('E2E'),
    toasts,
    el,
    // A button of its own at each send, as each drawing of the view makes one.
    envoyer(id, destinataire) {
      el('pg-entree').value = id;
      el('pg-destinataire').value = destinataire;
      elements.set('pg-envoyer', element('pg-envoyer'));
      Partages.cabler();
      el('pg-envoyer').cliquer();
    },
    // The result line as text, and whether it is an error or a success.
    ligne() {
      const html = el('pg-resultat').innerHTML;
      const m = /^<div class="([^"]*)">.*<span>(.*)<\/span><\/div>$/s.exec(html);
      return m ? { classe: m[1], texte: m[2] } : null;
    },
    revoquer(id) {
      const bouton = element('revoquer');
      bouton.attributs['data-revoquer-appareil'] = String(id);
      el('contenu').enfants = [bouton];
      Compte.cabler();
      bouton.cliquer();
    },
  };
}

// Polls a condition, each round letting every pending job and I/O callback run.
async function jusqua(condition, quoi = String(condition)) {
  for (let i = 0; i < 20000; i += 1) {
    if (await condition()) return;
    await attendre(1);
  }
  throw new Error(`jamais atteint : ${quoi}`);
}

module.exports = { pagePartages, ouvrirSession, attendre, versHote, jusqua };
