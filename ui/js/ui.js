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

  // The ampersand goes first so that no entity is escaped twice.
  function echapper(valeur) {
    let texte = valeur === null || valeur === undefined ? '' : String(valeur);
    for (const [motif, entite] of ENTITES) texte = texte.replace(motif, entite);
    return texte;
  }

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
    span.textContent = texte === null || texte === undefined ? '' : String(texte);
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
    if (valeur === null || valeur === undefined || valeur === '') return;
    const texte = String(valeur);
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
    prevu.minuteur = setTimeout(async () => {
      if (effacementPrevu === prevu) effacementPrevu = null;
      // Only our own value is erased: what the user copied elsewhere since stays.
      const actuel = await Pont.lirePressePapiers();
      if (actuel !== prevu.valeur) return;
      try {
        await Pont.copier('');
      } catch {
        // Nothing to tell the user: the clearing is a courtesy, not a promise.
      }
    }, s * 1000);
    effacementPrevu = prevu;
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
    const premier = racine.querySelector('input, select, textarea, button:not(#dlg-x)');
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
    glyphe,
    dateCourte,
    heure,
    message,
    notifierSi,
    copier,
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
