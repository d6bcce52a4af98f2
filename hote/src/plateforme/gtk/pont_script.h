/*
 * Defines, as compile-time string views, the name of the script message handler, the name of the
 * page-side receiving function, and the JavaScript source of the bridge. The script is a function
 * that runs once on load. It stops early unless it is in the top frame, no `__TAVISEN__` exists
 * yet, and the `tavisen` handler is present. It then exposes a frozen `__TAVISEN__` object whose
 * methods all pass through invoke. Listeners and shortcut actions live in two Maps that recevoir
 * dispatches from, and three capture-phase mouse listeners share one flag to turn a press then a
 * move into a window drag.
 */
#pragma once
// The bridge object, injected into the top frame before any script of the page runs.
//
// Everything goes to the host as one JSON text through the script message handler `tavisen`
// (with a file's text beside it, see invoke), whose reply settles the promise; the host's failure text reaches the page as the plain text
// itself. The host sends events and shortcut presses back through `__TAVISEN_RECEVOIR__`, with
// the message JSON-encoded as an argument, never spliced into script text.

#include <string_view>

namespace tavisen::plateforme::gtk {

// The script reads `window.webkit.messageHandlers.tavisen` by its literal name rather than from
// this constant, so the two spellings must stay identical or the bridge installs nothing.
inline constexpr std::string_view nom_canal_pont = "tavisen";
// The script defines this name on `window` through defineProperty with default attributes, which
// makes it non-writable and non-configurable, so the page cannot replace the receiver the host
// calls. The literal in the script must match this constant.
inline constexpr std::string_view nom_reception_pont = "__TAVISEN_RECEVOIR__";

// In invoke, a record with a string `contenu` such as `{contenu:'abc', a:1}` under `cmd` "x" posts
// the pair `['{"cmd":"x","args":{"a":1}}','abc']`. listen takes its id before awaiting, so ids
// stay unique even when the host refuses. The entry is stored only after the reply, so an event
// arriving earlier is not delivered. The returned function unlistens at most once, because delete
// returns false afterwards. recevoir iterates a copy of the Map, so a listener that unsubscribes
// during dispatch does not disturb the loop.
inline constexpr std::string_view script_pont = R"JS((() => {
  'use strict';
  if (window.top !== window || typeof window.__TAVISEN__ !== 'undefined') return;
  const canal = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavisen;
  if (!canal) return;
  const envoyer = canal.postMessage.bind(canal);
  const enTexte = JSON.stringify;
  const lire = JSON.parse;
  const geler = Object.freeze;

  // The host rejects with its French text; the page wants that text itself, not an Error.
  const texteEchec = (e) => (e instanceof Error ? e.message : typeof e === 'string' ? e : String(e));

  // A text `contenu` (a whole sealed file, often JSON itself) travels beside the message, not
  // escaped into it: the host would only have to parse it out again.
  function invoke(cmd, args) {
    let message;
    try {
      const record = args === undefined || args === null ? {} : args;
      if (typeof record === 'object' && !Array.isArray(record) && typeof record.contenu === 'string') {
        const { contenu, ...reste } = record;
        message = [enTexte({ cmd: String(cmd), args: reste }), contenu];
      } else {
        message = enTexte({ cmd: String(cmd), args: record });
      }
    } catch (e) {
      return Promise.reject(texteEchec(e));
    }
    return envoyer(message).then((reponse) => (reponse === undefined ? null : reponse),
                                 (e) => { throw texteEchec(e); });
  }

  const ecouteurs = new Map();
  let prochainEcouteur = 1;
  async function listen(nom, action) {
    const evenement = String(nom);
    const id = prochainEcouteur++;
    await invoke('plugin:event|listen', { event: evenement, handler: id });
    ecouteurs.set(id, { evenement, action });
    return () => {
      if (!ecouteurs.delete(id)) return;
      invoke('plugin:event|unlisten', { event: evenement, eventId: id }).catch(() => {});
    };
  }

  const raccourcis = new Map();
  async function register(combinaison, action) {
    const texte = String(combinaison);
    await invoke('plugin:global-shortcut|register', { shortcut: texte });
    raccourcis.set(texte, action);
  }
  async function unregister(combinaison) {
    const texte = String(combinaison);
    await invoke('plugin:global-shortcut|unregister', { shortcut: texte });
    raccourcis.delete(texte);
  }

  function appeler(action, valeur) {
    if (typeof action !== 'function') return;
    try {
      const issue = action(valeur);
      if (issue && typeof issue.catch === 'function') issue.catch(() => {});
    } catch (e) {
      // One listener's failure must not keep the others from their event.
    }
  }

  function recevoir(texte) {
    const message = lire(texte);
    if (typeof message.evenement === 'string') {
      for (const [id, ecouteur] of [...ecouteurs]) {
        if (ecouteur.evenement === message.evenement) {
          appeler(ecouteur.action, { event: message.evenement, id, payload: message.charge });
        }
      }
    } else if (typeof message.raccourci === 'string') {
      appeler(raccourcis.get(message.raccourci), { shortcut: message.raccourci, state: 'Pressed' });
    }
  }
  Object.defineProperty(window, '__TAVISEN_RECEVOIR__', { value: recevoir });

  const fenetre = geler({
    label: 'main',
    theme: () => invoke('plugin:window|theme'),
  });

  Object.defineProperty(window, '__TAVISEN__', {
    enumerable: true,
    value: geler({
      core: geler({ invoke }),
      event: geler({ listen }),
      window: geler({ getCurrentWindow: () => fenetre }),
      clipboardManager: geler({
        writeText: (texte) => invoke('plugin:clipboard-manager|write_text', { text: String(texte) }).then(() => undefined),
        readText: () => invoke('plugin:clipboard-manager|read_text'),
      }),
      notification: geler({
        isPermissionGranted: () => invoke('plugin:notification|is_permission_granted'),
        requestPermission: () => invoke('plugin:notification|request_permission'),
        sendNotification: (options) => {
          const o = typeof options === 'string' ? { title: options } : (options || {});
          return invoke('plugin:notification|notify', {
            options: { title: String(o.title === undefined ? '' : o.title), body: o.body === undefined ? '' : String(o.body) },
          }).then(() => undefined);
        },
      }),
      globalShortcut: geler({ register, unregister }),
      autostart: geler({
        isEnabled: () => invoke('plugin:autostart|is_enabled'),
        enable: () => invoke('plugin:autostart|enable').then(() => undefined),
        disable: () => invoke('plugin:autostart|disable').then(() => undefined),
      }),
      // The page sends its requests through the web view itself; this door stays inside the
      // HTTP scope and answers that the shell offers no client of its own.
      http: geler({ fetch: (adresse) => invoke('plugin:http|fetch', { url: String(adresse) }) }),
      opener: geler({ openUrl: (adresse) => invoke('plugin:opener|open_url', { url: String(adresse) }).then(() => undefined) }),
    }),
  });

  // The title bar's drag region: a left press on the marked element itself (not on its
  // children), then a move with the button held, moves the window; a double press toggles
  // maximised. The move starts only once the pointer moves: started at the press, the window
  // manager's grab would swallow the second press of a double one.
  let glissementPrevu = false;
  window.addEventListener('mousedown', (e) => {
    glissementPrevu = false;
    if (e.button !== 0) return;
    const cible = e.target;
    if (!(cible instanceof Element) || !cible.hasAttribute('data-zone-glisser')) return;
    e.preventDefault();
    if (e.detail === 2) {
      invoke('plugin:window|internal_toggle_maximize').catch(() => {});
    } else {
      glissementPrevu = true;
    }
  }, true);
  window.addEventListener('mousemove', (e) => {
    if (!glissementPrevu) return;
    glissementPrevu = false;
    if ((e.buttons & 1) === 0) return;
    invoke('plugin:window|start_dragging').catch(() => {});
  }, true);
  window.addEventListener('mouseup', () => { glissementPrevu = false; }, true);
})();
)JS";

}  // namespace tavisen::plateforme::gtk
