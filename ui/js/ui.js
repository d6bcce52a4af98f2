// Feedback and transient interface: escaping, dates, toasts, gated notifications, the clipboard
// copy with its timed clearing, the single dialog, context menus, the sync indicator and the
// theme attribute. One of each: at most one dialog, one context menu and one pending clearing.
const UI = (() => {
  'use strict';

  // The copied value is kept only while its clearing is pending.
  let effacementPrevu = null; // { minuteur, valeur }
  let fermerDialogue = null;
  let armementMenu = null;
  let surveillanceMenu = null;

  const $ = (id) => document.getElementById(id);

  const ENTITES = [[/&/g, '&amp;'], [/</g, '&lt;'], [/>/g, '&gt;'], [/"/g, '&quot;'], [/'/g, '&#39;']];

  // Every value shown may be any JSON value: the item model's one conversion makes it text.
  const texteDe = (valeur) => VaultModel.text(valeur);

  // The ampersand goes first so that no entity is escaped twice.
  function echapper(valeur) {
    let texte = texteDe(valeur);
    for (const [motif, entite] of ENTITES) texte = texte.replace(motif, entite);
    return texte;
  }

  // Embeddings, overrides and isolates. In a name they make "Facture<RLO>fdp.exe" read as a
  // PDF; the marks (LRM, RLM, ALM) only weigh on neutral characters and stay.
  const CONTROLES_BIDI = /[\u202A-\u202E\u2066-\u2069]/g;
  const LONGUEUR_COURTE = 200;

  // A value as a label shows it (a row, a heading, a folder, a sentence): a few hundred
  // characters at most, so that one huge field costs nothing to lay out, and without the
  // controls that would reorder what it seems to say. Fields and the editor show the whole value.
  function court(valeur, max = LONGUEUR_COURTE) {
    let texte = texteDe(valeur);
    // Cut before anything else looks at the text, which may be megabytes long.
    if (texte.length > max + 1) {
      let fin = max;
      const code = texte.charCodeAt(fin - 1);
      if (code >= 0xd800 && code <= 0xdbff) fin -= 1;
      texte = `${texte.slice(0, fin)}…`;
    }
    return texte.replace(CONTROLES_BIDI, '');
  }

  // The same, for a piece of user text inside one of our sentences (a toast, a confirmation):
  // first-strong isolate marks keep a right-to-left name from reordering the sentence around it.
  const isoler = (valeur, max) => `\u2068${court(valeur, max)}\u2069`;

  function glyphe(nom, taille = 16) {
    return typeof icon === 'function' ? icon(nom, taille) : '';
  }

  // A time is milliseconds since 1970 or a date text from the server. One record the date
  // reader cannot make sense of must not break a whole view: it shows as no date.
  function lireTemps(t) {
    if (t === null || t === undefined || t === '' || t === 0) return null;
    let d;
    if (t instanceof Date) d = new Date(t.getTime());
    else if (typeof t === 'number') d = new Date(t);
    else if (typeof t === 'string') {
      // "2026-01-05 14:07:00" (a database's form) is read as local time by every engine only
      // once it carries the standard "T".
      const texte = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}/.test(t) ? t.replace(' ', 'T') : t;
      d = new Date(texte);
    } else return null;
    return Number.isNaN(d.getTime()) ? null : d;
  }

  const FORMAT_DATE = new Intl.DateTimeFormat('fr-FR', { day: '2-digit', month: 'short', year: 'numeric' });
  const FORMAT_HEURE = new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });

  function dateCourte(t) {
    const d = lireTemps(t);
    return d ? FORMAT_DATE.format(d) : '—';
  }

  function heure(t) {
    const d = lireTemps(t);
    return d ? FORMAT_HEURE.format(d) : '';
  }

  const ICONES_TON = { succes: 'check', erreur: 'alert' };

  function message(texte, ton = 'info') {
    const racine = $('racine-toasts');
    if (!racine) return;
    const toast = document.createElement('div');
    toast.className = `toast toast-${ton}`;
    toast.innerHTML = glyphe(ICONES_TON[ton] || 'info', 15);
    const span = document.createElement('span');
    span.textContent = texteDe(texte);
    toast.appendChild(span);
    racine.appendChild(toast);
    requestAnimationFrame(() => toast.classList.add('visible'));
    setTimeout(() => {
      toast.classList.remove('visible');
      setTimeout(() => toast.remove(), 200);
    }, 2600);
  }

  function notifierSi(categorie, titre, corps) {
    const notifications = Etat.reglages && Etat.reglages.notifications;
    if (!notifications || notifications[categorie] !== true) return;
    Pont.notifier(titre, corps).catch(() => {});
  }

  function annulerEffacement() {
    if (effacementPrevu) clearTimeout(effacementPrevu.minuteur);
    effacementPrevu = null;
  }

  async function copier(valeur, libelle) {
    const texte = texteDe(valeur);
    if (texte === '') return;
    try {
      await Pont.copier(texte);
    } catch {
      message('Copie impossible', 'erreur');
      return;
    }
    const s = Number(Etat.reglages && Etat.reglages.effacerPressePapiersSecondes) || 0;
    message(s > 0 ? `${libelle} copié — effacé dans ${s} s` : `${libelle} copié`, 'succes');
    annulerEffacement();
    if (s <= 0) return;
    const prevu = { valeur: texte, minuteur: null };
    prevu.minuteur = setTimeout(() => {
      if (effacementPrevu === prevu) effacementPrevu = null;
      effacer(prevu.valeur);
    }, s * 1000);
    effacementPrevu = prevu;
  }

  // Only our own value is erased: what the user copied elsewhere since stays.
  async function effacer(valeur) {
    const actuel = await Pont.lirePressePapiers();
    if (actuel !== valeur) return;
    try {
      await Pont.copier('');
    } catch {
      // Nothing to tell the user: the clearing is a courtesy, not a promise.
    }
  }

  // The page is about to end: a clearing still pending is done now, under the same rule, since
  // no timer of the page outlives it and the desktop (a clipboard keeper, Windows) keeps the text.
  async function effacerAvantFin() {
    const prevu = effacementPrevu;
    if (!prevu) return;
    annulerEffacement();
    await effacer(prevu.valeur);
  }

  function fermer() {
    if (fermerDialogue) fermerDialogue();
  }

  const dialogueOuvert = () => fermerDialogue !== null;

  function dialogue({ titre, corps = '', actions = '', largeur } = {}) {
    const racine = $('racine-modales');
    const style = largeur ? ` style="max-width:${Number(largeur)}px"` : '';
    const titreSur = echapper(titre);
    racine.innerHTML = `<div id="voile" class="voile">`
      + `<div class="dialogue" role="dialog" aria-modal="true" aria-label="${titreSur}"${style}>`
      + `<div class="dlg-tete"><h2>${titreSur}</h2>`
      + `<button type="button" class="dlg-x" id="dlg-x" aria-label="Fermer">${glyphe('x', 15)}</button></div>`
      + `<div class="dlg-corps">${corps}</div>`
      + `<div class="dlg-pied">${actions}</div>`
      + `</div></div>`;
    const fermeture = () => {
      racine.innerHTML = '';
      fermerDialogue = null;
    };
    fermerDialogue = fermeture;
    const voile = racine.querySelector('#voile');
    racine.querySelector('#dlg-x').addEventListener('click', () => fermeture());
    // A press that starts inside the box and ends over the backdrop does not close.
    voile.addEventListener('mousedown', (e) => {
      if (e.target === voile) fermeture();
    });
    // The first control that can take the focus: a disabled one (the editor's type of an
    // existing item) would leave it on the page behind the backdrop, where Enter acts.
    const premier = racine.querySelector(':is(input, select, textarea, button):not(#dlg-x):not(:disabled)');
    if (premier) premier.focus();
    return fermeture;
  }

  function confirmer({ titre, message: texte, libelle = 'Confirmer', danger = false, action } = {}) {
    dialogue({
      titre,
      largeur: 420,
      corps: `<p class="dlg-texte">${echapper(texte)}</p>`,
      actions: `<button type="button" class="btn" id="dlg-non">Annuler</button>`
        + `<button type="button" class="btn ${danger ? 'btn-danger' : 'btn-primaire'}" id="dlg-oui">${echapper(libelle)}</button>`,
    });
    $('dlg-non').addEventListener('click', () => fermer());
    $('dlg-oui').addEventListener('click', () => {
      fermer();
      if (typeof action === 'function') action();
    });
  }

  function fermerMenu() {
    if (armementMenu !== null) clearTimeout(armementMenu);
    armementMenu = null;
    if (surveillanceMenu) document.removeEventListener('mousedown', surveillanceMenu, true);
    surveillanceMenu = null;
    for (const m of document.querySelectorAll('.menu-ctx')) m.remove();
  }

  function menu(x, y, elements) {
    fermerMenu();
    const liste = Array.isArray(elements) ? elements : [];
    const boite = document.createElement('div');
    boite.className = 'menu-ctx';
    boite.setAttribute('role', 'menu');
    boite.innerHTML = liste.map((el, i) => {
      if (el === '-') return '<div class="menu-sep" role="separator"></div>';
      const item = el || {};
      const raccourci = item.raccourci ? `<kbd>${echapper(item.raccourci)}</kbd>` : '';
      return `<button type="button" class="menu-item${item.danger ? ' danger' : ''}" role="menuitem" data-index="${i}">`
        + `${glyphe(item.icone || 'chevronRight', 15)}<span>${echapper(item.libelle)}</span>${raccourci}</button>`;
    }).join('');
    document.body.appendChild(boite);
    const w = boite.offsetWidth;
    const h = boite.offsetHeight;
    boite.style.left = `${Math.min(x, window.innerWidth - w - 8)}px`;
    boite.style.top = `${Math.min(y, window.innerHeight - h - 8)}px`;
    requestAnimationFrame(() => boite.classList.add('visible'));
    boite.addEventListener('click', (e) => {
      const bouton = e.target instanceof Element ? e.target.closest('.menu-item') : null;
      if (!bouton || !boite.contains(bouton)) return;
      const item = liste[Number(bouton.dataset.index)];
      fermerMenu();
      if (item && typeof item.action === 'function') item.action();
    });
    // Armed on the next turn, so that the press that opened the menu does not close it.
    armementMenu = setTimeout(() => {
      armementMenu = null;
      surveillanceMenu = (e) => {
        const cible = e.target instanceof Element ? e.target : null;
        if (!cible || !cible.closest('.menu-ctx')) fermerMenu();
      };
      document.addEventListener('mousedown', surveillanceMenu, true);
    }, 0);
  }

  const ETATS_SYNC = {
    encours: ['Synchronisation…', 'encours'],
    horsligne: ['Hors ligne — modifications conservées', 'horsligne'],
    erreur: ['Synchronisation impossible', 'erreur'],
  };

  function majEtatSync() {
    const el = $('bt-etat');
    if (!el) return;
    let texte = '';
    let classe = '';
    if (Etat.session && !Etat.verrouille) {
      let etat = Etat.synchronisation;
      // Offline with a cache that could not be written, the changes live only in memory.
      if (etat === 'horsligne' && Etat.echecCache) etat = 'erreur';
      // Never "up to date" while this device holds a change the server has not confirmed: it is
      // on its way, and a synchronisation that fails says so.
      if (!Object.prototype.hasOwnProperty.call(ETATS_SYNC, etat) && typeof Sync !== 'undefined' && Sync.nonConfirme()) {
        etat = 'encours';
      }
      if (Object.prototype.hasOwnProperty.call(ETATS_SYNC, etat)) {
        [texte, classe] = ETATS_SYNC[etat];
      } else {
        const h = heure(Etat.derniereSync);
        texte = h ? `À jour · ${h}` : '';
      }
    }
    el.textContent = texte;
    el.className = classe ? `bt-etat ${classe}` : 'bt-etat';
  }

  async function appliquerTheme() {
    const theme = Etat.reglages && Etat.reglages.theme;
    const valeur = theme === 'clair' || theme === 'sombre' ? theme : 'auto';
    document.documentElement.setAttribute('data-theme', valeur);
  }

  return {
    $,
    echapper,
    court,
    isoler,
    glyphe,
    dateCourte,
    heure,
    message,
    notifierSi,
    copier,
    effacerAvantFin,
    dialogue,
    fermer,
    dialogueOuvert,
    confirmer,
    menu,
    fermerMenu,
    majEtatSync,
    appliquerTheme,
  };
})();
