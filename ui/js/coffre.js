// The vault view: the list of items with its filters, folders, search and sort, drawn by
// window so that a vault of any size renders in bounded time; the detail pane with its actions;
// and the type-driven editor. Every change goes through one optimistic save.
//
// The list holds no state of its own: navigation lives in Etat, so a redraw comes back the same.
// Listeners are delegated to containers, so an interaction costs the same whatever the size.
const Coffre = (() => {
  'use strict';

  const PAS_FENETRE = 120;
  const SEUIL_DEFILEMENT = 500;
  const LARGEUR_MIN = 280;
  const LARGEUR_MAX = 620;
  const LARGEUR_DEFAUT = 380;
  const PAS_CLAVIER = 24;
  const MASQUE = '••••••••••••';
  // Hidden in the pane and in the editor alike: a TOTP seed is a secret like any other.
  const GENRES_MASQUES = new Set(['password', 'secret', 'pin', 'totp']);
  const SESSION_EXPIREE = 'Session expirée. Reconnectez-vous.';
  const SEPARATEUR = '\u0001';

  const FILTRES = Object.freeze({
    tous: Object.freeze({ libelle: 'Tous les éléments', icone: 'vault', vide: 'Votre coffre est vide.' }),
    favoris: Object.freeze({ libelle: 'Favoris', icone: 'star', vide: 'Aucun favori.' }),
    recents: Object.freeze({ libelle: 'Récents', icone: 'clock', vide: 'Aucun élément récent.' }),
    faibles: Object.freeze({ libelle: 'À renforcer', icone: 'shield', vide: 'Aucun mot de passe à renforcer.' }),
    corbeille: Object.freeze({ libelle: 'Corbeille', icone: 'trash', vide: 'La corbeille est vide.' }),
  });

  const TRIS = [['recent', 'Récents'], ['nom', 'A → Z'], ['ancien', 'Anciens']];

  const COLLATEUR = new Intl.Collator('fr');

  // Ids deleted for good on this device during this run: an item missing after a save for any
  // other reason was deleted elsewhere.
  const effacesIci = new Set();

  const e = (v) => UI.echapper(v);
  const g = (nom, taille) => UI.glyphe(nom, taille);
  const present = (v) => v !== undefined && v !== null && v !== false && v !== 0 && v !== '';
  const hasOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  // Any member of an item may hold any JSON value: text is made only through the model.
  const texte = (v) => VaultModel.text(v);
  // What the pane and the editor show of a value: an object as its JSON text, not nothing.
  const affiche = (v) => VaultModel.text(v, true);
  // Other clients may have stored ids as numbers; the document carries them as text.
  const cleId = (v) => (v === undefined || v === null ? '' : texte(v));
  const memeId = (a, b) => {
    const ca = cleId(a);
    return ca !== '' && ca === cleId(b);
  };
  const filtreDe = (cle) => (hasOwn(FILTRES, cle) ? FILTRES[cle] : FILTRES.tous);
  // A time that is no number (an object written by another client) sorts as the oldest.
  const nombre = (v) => (typeof v === 'number' ? v : typeof v === 'string' ? Number(v) : 0) || 0;
  const dateDe = (x) => nombre(present(x.updated) ? x.updated : x.created);
  const nomDe = (x) => UI.court(x.name) || 'Sans nom';

  function parId(id) {
    if (id === undefined || id === null) return null;
    const direct = entreeParId(id);
    if (direct) return direct;
    const cle = cleId(id);
    if (cle === '') return null;
    return (Etat.entrees || []).find((x) => x && typeof x === 'object' && cleId(x.id) === cle) || null;
  }

  // Creation time in ms, then up to five base-36 digits of a uniform fraction in [0, 1), drawn
  // through Web Crypto like every other random value of the page.
  function nouvelId(maintenant) {
    const tirage = new Uint32Array(1);
    crypto.getRandomValues(tirage);
    const fraction = tirage[0] / 4294967296;
    return `${Math.floor(maintenant)}${fraction.toString(36).slice(2, 7)}`;
  }

  // ---------------------------------------------------------------------------------------
  // Which items, in which order

  function perimetre() {
    const q = texte(Etat.recherche).trim().toLowerCase();
    const dossier = cleId(Etat.dossier);
    return [Etat.filtre, dossier, q, Etat.tri].join(SEPARATEUR);
  }

  // Items and the list are never changed in place (each change makes a new list and new items),
  // so what is derived from them can be kept by identity: a search keystroke reuses the audit of
  // the list it filters, and a change of one item audits that item alone. The result is the
  // union of the audit's weak, breached and reused lists, as over the whole vault at once:
  // weakness and breach depend on the item only, reuse on the count of each password.
  // Weak maps, so that nothing here keeps a locked session's items alive.
  const auditsParListe = new WeakMap();
  const faiblesseParItem = new WeakMap();
  const textesRecherche = new WeakMap();

  function faibleSeul(x) {
    let f = faiblesseParItem.get(x);
    if (f === undefined) {
      const audit = Passwords.auditVault([x]);
      f = audit.weak.length > 0 || audit.breached.length > 0;
      faiblesseParItem.set(x, f);
    }
    return f;
  }

  // Beyond this many items not audited yet (a new session, a synchronisation that brought many),
  // one audit of the whole vault is quicker than one per item.
  const AUDIT_GLOBAL = 64;

  function faiblesDe(liste) {
    let faibles = auditsParListe.get(liste);
    if (faibles !== undefined) return faibles;
    const toutes = objets(liste);
    const audites = toutes.filter((x) => !x.trashed && VaultModel.hasAuditPassword(x));
    faibles = new Set();
    let inconnus = 0;
    for (const x of audites) if (!faiblesseParItem.has(x)) inconnus += 1;
    if (inconnus > AUDIT_GLOBAL) {
      const audit = Passwords.auditVault(toutes);
      const seuls = new Set([...audit.weak, ...audit.breached]);
      for (const x of audites) faiblesseParItem.set(x, seuls.has(x));
      for (const l of [audit.weak, audit.breached, audit.reused]) {
        for (const x of l) faibles.add(cleId(x.id));
      }
    } else {
      const comptes = new Map();
      const mots = audites.map((x) => {
        const p = VaultModel.auditPassword(x);
        comptes.set(p, (comptes.get(p) || 0) + 1);
        return p;
      });
      audites.forEach((x, i) => {
        if (comptes.get(mots[i]) > 1 || faibleSeul(x)) faibles.add(cleId(x.id));
      });
    }
    auditsParListe.set(liste, faibles);
    return faibles;
  }

  function texteRecherche(x) {
    let t = textesRecherche.get(x);
    if (t === undefined) {
      t = VaultModel.searchText(x);
      textesRecherche.set(x, t);
    }
    return t;
  }

  // The search texts of a list just drawn are made in the background, a slice per task, so
  // that the first keystroke does not pay for the whole vault's. A newer list, or a lock,
  // stops the work; whatever is left is made when a search needs it.
  const TEXTES_PAR_TACHE = 500;
  const listesPreparees = new WeakSet();
  let preparation = null;

  function preparerRecherche() {
    const entrees = Etat.entrees;
    if (!Array.isArray(entrees) || preparation === entrees || listesPreparees.has(entrees)) return;
    preparation = entrees;
    let i = 0;
    const tranche = () => {
      if (preparation !== entrees) return;
      if (Etat.entrees !== entrees) {
        preparation = null;
        return;
      }
      const fin = Math.min(entrees.length, i + TEXTES_PAR_TACHE);
      for (; i < fin; i += 1) {
        const x = entrees[i];
        try {
          if (x && typeof x === 'object') texteRecherche(x);
        } catch {
          // An item the model cannot read is left to the search itself.
        }
      }
      if (i < entrees.length) {
        setTimeout(tranche, 0);
        return;
      }
      listesPreparees.add(entrees);
      preparation = null;
    };
    setTimeout(tranche, 0);
  }

  // The list's orders, kept by list as well: a keystroke or a change of filter then filters an
  // order already made, which gives the rows that sorting what it keeps would give, since the
  // sort is stable. An order holds positions in the list, not the items, and the search texts
  // beside it are plain texts: what is kept holds no item, so it neither keeps one alive nor
  // makes the collector trace one map's items into another's.
  const ordresParListe = new WeakMap();

  // `recent`, and any other value, sorts newest first.
  const cleTri = (tri) => (tri === 'nom' || tri === 'ancien' ? tri : 'recent');

  const objets = (liste) => liste.filter((x) => x && typeof x === 'object');

  function ordre(liste, cle) {
    let d = ordresParListe.get(liste);
    if (d === undefined) {
      d = { ordres: new Map(), textes: new Map() };
      ordresParListe.set(liste, d);
    }
    let o = d.ordres.get(cle);
    if (o === undefined) {
      // Each item's sort key read once, not at every comparison; equal keys keep the list's
      // order through the positions themselves.
      const positions = [];
      const cles = [];
      liste.forEach((x, i) => {
        if (!x || typeof x !== 'object') return;
        positions.push(i);
        cles[i] = cle === 'nom' ? texte(x.name) : dateDe(x);
      });
      if (cle === 'nom') positions.sort((a, b) => COLLATEUR.compare(cles[a], cles[b]) || a - b);
      else if (cle === 'ancien') positions.sort((a, b) => cles[a] - cles[b] || a - b);
      else positions.sort((a, b) => cles[b] - cles[a] || a - b);
      o = Uint32Array.from(positions);
      d.ordres.set(cle, o);
    }
    return { o, d };
  }

  function liste() {
    const entrees = Array.isArray(Etat.entrees) ? Etat.entrees : [];
    const faibles = faiblesDe(entrees);
    const q = texte(Etat.recherche).trim().toLowerCase();
    const filtre = Etat.filtre;
    const avecDossier = Etat.dossier !== null && Etat.dossier !== undefined;
    const portee = avecDossier ? new Set(sousDossiers(Etat.dossier).map(cleId)) : null;

    const tri = cleTri(filtre === 'recents' ? 'recent' : Etat.tri);
    const { o, d } = ordre(entrees, tri);
    // The search texts side by side with that order: a keystroke reads them by position.
    let textes = null;
    if (q !== '') {
      textes = d.textes.get(tri);
      if (textes === undefined) {
        textes = Array.from(o, (i) => texteRecherche(entrees[i]));
        d.textes.set(tri, textes);
      }
    }
    const resultat = [];
    for (let k = 0; k < o.length; k += 1) {
      const x = entrees[o[k]];
      if (filtre === 'corbeille') {
        if (x.trashed !== true) continue;
      } else {
        if (x.trashed) continue;
        if (filtre === 'favoris' && !x.favourite) continue;
        if (filtre === 'faibles' && !faibles.has(cleId(x.id))) continue;
        if (portee && !(present(x.categoryId) && portee.has(cleId(x.categoryId)))) continue;
        if (textes !== null && !textes[k].includes(q)) continue;
      }
      resultat.push(x);
    }
    return { resultat, faibles };
  }

  // The number of items to strengthen in the current list, from the same audit as the list's
  // own, so that the sidebar's counter costs no second audit of the vault.
  function compterFaibles() {
    return Array.isArray(Etat.entrees) ? faiblesDe(Etat.entrees).size : 0;
  }

  // ---------------------------------------------------------------------------------------
  // The list

  function teintes(x) {
    const couleur = VaultModel.color(x);
    return `--c:${e(VaultModel.colorCss(couleur))};--c-doux:${e(VaultModel.colorCss(couleur, 'soft'))}`;
  }

  // Each user text of a row is isolated (dir="auto") and cut: a right-to-left or huge name
  // changes neither its neighbours nor the cost of the list.
  function ligne(x, faibles) {
    const actif = memeId(x.id, Etat.selection);
    const debut = `<div class="entree${actif ? ' active' : ''}" data-id="${e(cleId(x.id))}" tabindex="0" role="option"`
      + ` aria-selected="${actif ? 'true' : 'false'}"`;
    try {
      const type = VaultModel.get(x.type);
      const sous = UI.court(VaultModel.subtitle(x)) || type.label;
      const marques = [];
      if (VaultModel.isExpired(x)) marques.push('<span class="marque danger">Expiré</span>');
      if (faibles.has(cleId(x.id)) && VaultModel.hasAuditPassword(x)) marques.push('<span class="marque alerte">À renforcer</span>');
      return `${debut} style="${teintes(x)}">`
        + `<span class="entree-glyphe">${g(VaultModel.iconName(x), 17)}</span>`
        + '<span class="entree-texte"><span class="entree-nom">'
        + `${x.favourite ? `<span class="etoile">${g('star', 12)}</span>` : ''}<bdi>${e(nomDe(x))}</bdi></span>`
        + `<span class="entree-sous" dir="auto">${e(sous)}</span></span>`
        + (marques.length ? `<span class="entree-marques">${marques.join('')}</span>` : '')
        + '</div>';
    } catch {
      // One item the model cannot read still has its row, and the others theirs.
      return `${debut}><span class="entree-texte"><span class="entree-nom"><bdi>Sans nom</bdi></span></span></div>`;
    }
  }

  const textePlus = (n) => `${n} de plus…`;

  // What the list pane shows, from the state: the title and the count, then either the empty
  // state or the rows shown with the sentinel. A new scope resets the window here.
  function modeleListe() {
    const { resultat, faibles } = liste();
    const cle = perimetre();
    const nouvellePortee = cle !== Etat.perimetre;
    if (nouvellePortee) {
      Etat.perimetre = cle;
      Etat.fenetre = PAS_FENETRE;
    }
    const fenetre = Math.max(0, Number(Etat.fenetre) || 0);
    const montres = resultat.slice(0, fenetre);
    const reste = resultat.length - montres.length;
    const filtre = filtreDe(Etat.filtre);
    let titre = filtre.libelle;
    if (Etat.dossier !== null && Etat.dossier !== undefined) {
      const d = dossierParId(Etat.dossier)
        || dossiers().find((x) => x && memeId(x.id, Etat.dossier));
      if (d && UI.court(d.name) !== '') titre = UI.court(d.name);
    }
    let vide = null;
    let dessins = [];
    if (resultat.length === 0) {
      const recherche = texte(Etat.recherche);
      vide = `<div class="liste-vide"><span class="vide-glyphe">${g(filtre.icone, 28)}</span>`
        + (recherche !== ''
          ? `<p>Aucun résultat</p><p class="vide-sous">Rien ne correspond à « <bdi>${e(UI.court(recherche))}</bdi> »</p>`
          : `<p>${e(filtre.vide)}</p>`)
        + '</div>';
    } else {
      dessins = montres.map((x) => ligne(x, faibles));
    }
    return { titre, nombre: resultat.length, vide, dessins, reste, nouvellePortee };
  }

  const sentinelle = (reste) => `<div id="liste-plus" class="liste-plus">${textePlus(reste)}</div>`;

  // Each row element with the markup it was made from. A keystroke keeps every row whose markup
  // has not changed, where it is, and makes only the others: rows are not rebuilt for nothing,
  // and the engine neither styles them again nor leaves the old ones for its collector. A row
  // changed in place (the selection) is forgotten here, so it is made again when next drawn.
  const dessinDe = new WeakMap();
  // The rows of the last full drawing, recorded once the view is in the page.
  let dessinsRendus = null;

  function enregistrer(lignes, dessins) {
    if (lignes.length !== dessins.length) return false;
    lignes.forEach((l, i) => dessinDe.set(l, dessins[i]));
    return true;
  }

  // The rows for these markups, made in one parse.
  function lignesDepuis(dessins) {
    const gabarit = document.createElement('div');
    gabarit.innerHTML = dessins.join('');
    const lignes = Array.from(gabarit.children);
    return enregistrer(lignes, dessins) ? lignes : null;
  }

  // The list's rows made to match these markups, then the sentinel for what is left. Rows not
  // on the page yet are made only for the positions below `limite`; true when some are left
  // to make.
  function poserLignes(conteneur, dessins, reste, limite = Infinity) {
    const libres = new Map();
    for (const l of Array.from(conteneur.children)) {
      const d = dessinDe.get(l);
      if (d === undefined) {
        l.remove();
        continue;
      }
      const pile = libres.get(d);
      if (pile) pile.push(l);
      else libres.set(d, [l]);
    }
    const voulues = new Array(dessins.length);
    const manquants = [];
    let laissees = false;
    dessins.forEach((d, i) => {
      const pile = libres.get(d);
      if (pile && pile.length > 0) voulues[i] = pile.shift();
      else if (i < limite) manquants.push(i);
      else laissees = true;
    });
    // What goes goes first: the rows kept are then already in their order, and none is moved.
    // When none is kept, the list is emptied at once rather than row by row.
    if (voulues.some((l) => l !== undefined)) {
      for (const pile of libres.values()) for (const l of pile) l.remove();
    } else conteneur.replaceChildren();
    if (manquants.length > 0) {
      const nouvelles = lignesDepuis(manquants.map((i) => dessins[i]));
      if (nouvelles === null) {
        // Markup that did not give one row each: the whole list is drawn again as text.
        conteneur.innerHTML = dessins.join('') + (reste > 0 ? sentinelle(reste) : '');
        enregistrer(Array.from(conteneur.querySelectorAll(':scope > .entree')), dessins);
        return false;
      }
      manquants.forEach((i, k) => { voulues[i] = nouvelles[k]; });
    }
    // In order, each run of rows not yet in place inserted at once.
    let suivante = conteneur.firstElementChild;
    let lot = [];
    const enAttente = new Set();
    const poser = () => {
      if (lot.length === 0) return;
      const fragment = document.createDocumentFragment();
      fragment.append(...lot);
      conteneur.insertBefore(fragment, suivante);
      lot = [];
      enAttente.clear();
    };
    for (const l of voulues) {
      if (l === undefined) continue;
      if (l === suivante) {
        poser();
        suivante = l.nextElementSibling;
      } else {
        lot.push(l);
        enAttente.add(l);
      }
      while (suivante && enAttente.has(suivante)) suivante = suivante.nextElementSibling;
    }
    poser();
    if (reste > 0) conteneur.insertAdjacentHTML('beforeend', sentinelle(reste));
    return laissees;
  }

  // A keystroke makes at once the new rows that fill the pane, then the rest of the window a
  // share per task: the engine styles and lays out every row it is given, on screen or not,
  // and a whole window of new rows would hold the page for several frames. Whatever reads or
  // changes the rows (a click, a key, the selection, the window growing) has the rest made
  // first; a redraw drops it.
  const LIGNES_PAR_TACHE = 40;
  let suite = null;

  // Rows enough to fill the pane and a little more, from the height of a row already there.
  function lignesALaFois(conteneur) {
    const rang = conteneur.querySelector(':scope > .entree');
    const hauteur = rang ? rang.offsetHeight : 0;
    if (!(hauteur > 0)) return LIGNES_PAR_TACHE;
    return Math.min(LIGNES_PAR_TACHE, Math.ceil(conteneur.clientHeight / hauteur) + 2);
  }

  function poursuivre(conteneur, dessins, reste, limite) {
    const s = { conteneur, dessins, reste, limite, minuteur: null };
    const etape = () => {
      if (suite !== s) return;
      s.limite += LIGNES_PAR_TACHE;
      if (conteneur.isConnected && poserLignes(conteneur, dessins, reste, s.limite)) s.minuteur = setTimeout(etape, 0);
      else suite = null;
    };
    suite = s;
    s.minuteur = setTimeout(etape, 0);
  }

  function abandonnerSuite() {
    if (suite !== null) clearTimeout(suite.minuteur);
    suite = null;
  }

  function finirLignes() {
    const s = suite;
    abandonnerSuite();
    if (s !== null && s.conteneur.isConnected) poserLignes(s.conteneur, s.dessins, s.reste);
  }

  function rendreListe() {
    const m = modeleListe();
    const options = TRIS.map(([v, t]) => `<option value="${v}"${Etat.tri === v ? ' selected' : ''}>${e(t)}</option>`).join('');
    const tete = '<div class="liste-tete">'
      + `<div class="liste-titre"><span dir="auto">${e(m.titre)}</span><span class="compteur">${m.nombre}</span></div>`
      + '<div class="liste-outils">'
      + `<select id="tri" class="mini-select" aria-label="Trier">${options}</select>`
      + `<button type="button" id="btn-nouveau" class="btn-icone" title="Nouvel élément (Ctrl+N)" aria-label="Nouvel élément">${g('plus', 16)}</button>`
      + '</div></div>';
    abandonnerSuite();
    preparerRecherche();
    dessinsRendus = m.vide !== null ? null : m.dessins;
    const corps = m.vide !== null ? m.vide
      : '<div id="liste" class="liste" role="listbox" aria-label="Éléments du coffre">'
        + `${m.dessins.join('')}${m.reste > 0 ? sentinelle(m.reste) : ''}</div>`;
    return `<section class="volet-liste">${tete}${corps}</section>`;
  }

  // A keystroke in the search box changes the list alone: its rows are put right inside the list
  // element already there, whose listeners stay, and the title and the count are set in place.
  // False when there is no list to update, or when the list gives way to the empty state: the
  // caller then redraws the whole view.
  function actualiserListe() {
    const conteneur = UI.$('liste');
    const volet = conteneur ? conteneur.closest('.volet-liste') : null;
    if (!volet) return false;
    abandonnerSuite();
    const m = modeleListe();
    if (m.vide !== null) return false;
    const titre = volet.querySelector('.liste-titre > span:first-child');
    const compteur = volet.querySelector('.compteur');
    if (titre) titre.textContent = m.titre;
    if (compteur) compteur.textContent = String(m.nombre);
    const aLaFois = lignesALaFois(conteneur);
    if (poserLignes(conteneur, m.dessins, m.reste, aLaFois)) poursuivre(conteneur, m.dessins, m.reste, aLaFois);
    if (m.nouvellePortee) conteneur.scrollTop = 0;
    // As after a render: rows that do not fill the pane would never bring the next window.
    if (conteneur.scrollHeight <= conteneur.clientHeight) etendreFenetre();
    return true;
  }

  function rendre() {
    return rendreListe()
      + '<div id="poignee" class="poignee" role="separator" aria-orientation="vertical"'
      + ' aria-label="Redimensionner la liste" tabindex="0"></div>'
      + `<section id="volet-detail" class="volet-detail">${detail()}</section>`;
  }

  function etendreFenetre() {
    finirLignes();
    const conteneur = UI.$('liste');
    const plus = UI.$('liste-plus');
    if (!conteneur || !plus) return;
    const { resultat, faibles } = liste();
    const de = Number(Etat.fenetre) || 0;
    if (de >= resultat.length) return;
    const a = Math.min(resultat.length, de + PAS_FENETRE);
    Etat.fenetre = a;
    const dessins = resultat.slice(de, a).map((x) => ligne(x, faibles));
    const lignes = lignesDepuis(dessins);
    if (lignes !== null) plus.before(...lignes);
    else plus.insertAdjacentHTML('beforebegin', dessins.join(''));
    if (a < resultat.length) plus.textContent = textePlus(resultat.length - a);
    else plus.remove();
  }

  function rangeeDe(cible, conteneur) {
    const r = cible instanceof Element ? cible.closest('.entree') : null;
    return r && conteneur.contains(r) ? r : null;
  }

  function cablerListe() {
    const conteneur = UI.$('liste');
    if (!conteneur) return;
    if (dessinsRendus !== null) enregistrer(Array.from(conteneur.querySelectorAll(':scope > .entree')), dessinsRendus);
    dessinsRendus = null;
    conteneur.addEventListener('click', (ev) => {
      const r = rangeeDe(ev.target, conteneur);
      if (r) selectionner(r.getAttribute('data-id'));
    });
    conteneur.addEventListener('keydown', (ev) => {
      finirLignes();
      const r = rangeeDe(ev.target, conteneur);
      if (!r || ev.target !== r) return;
      if (ev.key === 'Enter' || ev.key === ' ') {
        ev.preventDefault();
        selectionner(r.getAttribute('data-id'));
      } else if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
        const voisin = ev.key === 'ArrowDown' ? r.nextElementSibling : r.previousElementSibling;
        if (voisin && voisin.classList.contains('entree')) {
          ev.preventDefault();
          voisin.focus();
        }
      }
    });
    conteneur.addEventListener('contextmenu', (ev) => {
      const r = rangeeDe(ev.target, conteneur);
      if (!r) return;
      ev.preventDefault();
      const id = r.getAttribute('data-id');
      selectionner(id);
      menuEntree(ev.clientX, ev.clientY, id);
    });
    conteneur.addEventListener('scroll', () => {
      if (conteneur.scrollTop + conteneur.clientHeight >= conteneur.scrollHeight - SEUIL_DEFILEMENT) etendreFenetre();
    }, { passive: true });
    // Once: rows that do not fill the pane leave nothing to scroll, so the next window would
    // never come.
    if (conteneur.scrollHeight <= conteneur.clientHeight) etendreFenetre();
  }

  // ---------------------------------------------------------------------------------------
  // The resizable list pane

  function appliquerLargeur(px) {
    const volet = document.querySelector('.volet-liste');
    if (volet) volet.style.width = `${px}px`;
  }

  const borner = (px) => Math.min(LARGEUR_MAX, Math.max(LARGEUR_MIN, px));

  function retenirLargeur(px) {
    Etat.reglages.largeurListe = px;
    // A width that cannot be sealed stays applied for this run; nothing to tell the user.
    Promise.resolve().then(() => Stockage.ecrireReglages(Etat.reglages)).catch(() => {});
  }

  function cablerPoignee() {
    const reglee = Number(Etat.reglages && Etat.reglages.largeurListe) || 0;
    appliquerLargeur(reglee > 0 ? reglee : LARGEUR_DEFAUT);
    const poignee = UI.$('poignee');
    const volet = document.querySelector('.volet-liste');
    if (!poignee || !volet) return;
    poignee.addEventListener('mousedown', (ev) => {
      ev.preventDefault();
      const x0 = ev.clientX;
      const largeur0 = volet.offsetWidth;
      document.body.classList.add('redimensionne');
      const bouger = (m) => appliquerLargeur(borner(largeur0 + m.clientX - x0));
      const lacher = () => {
        document.removeEventListener('mousemove', bouger);
        document.removeEventListener('mouseup', lacher);
        document.body.classList.remove('redimensionne');
        retenirLargeur(volet.offsetWidth);
      };
      document.addEventListener('mousemove', bouger);
      document.addEventListener('mouseup', lacher);
    });
    poignee.addEventListener('keydown', (ev) => {
      if (ev.key !== 'ArrowLeft' && ev.key !== 'ArrowRight') return;
      ev.preventDefault();
      const px = borner(volet.offsetWidth + (ev.key === 'ArrowLeft' ? -PAS_CLAVIER : PAS_CLAVIER));
      appliquerLargeur(px);
      retenirLargeur(px);
    });
    poignee.addEventListener('dblclick', () => {
      appliquerLargeur(LARGEUR_DEFAUT);
      retenirLargeur(LARGEUR_DEFAUT);
    });
  }

  // ---------------------------------------------------------------------------------------
  // The detail pane

  // The pane is drawn before the selection moves: its buttons act on the item Etat.selection
  // names, which must be the one they show.
  function selectionner(id) {
    finirLignes();
    const x = parId(id);
    const volet = UI.$('volet-detail');
    const contenu = volet ? detail(x) : '';
    // The item's own id, so that the shell's look-ups find it whatever its stored form.
    Etat.selection = x ? x.id : id;
    if (volet) volet.innerHTML = contenu;
    const conteneur = UI.$('liste');
    if (!conteneur) return;
    for (const r of conteneur.querySelectorAll('.entree.active')) {
      r.classList.remove('active');
      r.setAttribute('aria-selected', 'false');
      dessinDe.delete(r);
    }
    const cle = cleId(id);
    for (const r of conteneur.querySelectorAll('.entree')) {
      if (r.getAttribute('data-id') === cle) {
        r.classList.add('active');
        r.setAttribute('aria-selected', 'true');
        dessinDe.delete(r);
      }
    }
  }

  const placeholder = (texteVide) => `<div class="detail-vide"><span>${g('vault', 30)}</span><p>${texteVide}</p></div>`;

  function detail(x = parId(Etat.selection)) {
    if (!x) return placeholder("Sélectionnez un élément pour l'afficher");
    try {
      return contenuDetail(x);
    } catch {
      return placeholder('Cet élément ne peut pas être affiché.');
    }
  }

  // User texts are isolated (dir="auto"); the heading carries a cut name, the fields the whole
  // value, an object as its JSON text.
  function contenuDetail(x) {
    const type = VaultModel.get(x.type);
    const favori = x.favourite === true;
    const tete = '<div class="detail-tete">'
      + `<span class="detail-glyphe" style="${teintes(x)}">${g(VaultModel.iconName(x), 20)}</span>`
      + `<div class="detail-titre"><h2 class="selectionnable" dir="auto">${e(nomDe(x))}</h2>`
      + `<span>${e(type.label)}</span></div>`
      + `<button type="button" class="btn-icone" data-action="favori" title="${favori ? 'Retirer des favoris' : 'Ajouter aux favoris'}" aria-label="Favori">${g('star', 17)}</button>`
      + `<button type="button" class="btn-icone" data-action="menu" title="Plus d'actions" aria-label="Plus d'actions">${g('menu', 17)}</button>`
      + '</div>';
    const actions = '<div class="detail-actions">'
      + `<button type="button" class="btn btn-primaire" data-action="modifier">${g('edit', 15)}Modifier</button>`
      + (VaultModel.password(x) !== ''
        ? `<button type="button" class="btn" data-action="copier-mdp">${g('copy', 15)}Copier le mot de passe</button>`
        : '')
      + '</div>';
    const champs = [];
    for (const f of type.fields) {
      const brut = VaultModel.val(x, f.key);
      const v = present(brut) ? affiche(brut) : '';
      if (v === '') continue;
      const cle = e(f.key);
      const copie = `<button type="button" class="btn-icone mini" data-copier="${cle}" title="Copier" aria-label="Copier">${g('copy', 15)}</button>`;
      if (GENRES_MASQUES.has(f.kind)) {
        champs.push(`<div class="champ-detail"><span class="cd-libelle">${e(f.label)}</span>`
          + `<div class="cd-valeur secret"><span class="cd-texte masque mono" dir="auto">${MASQUE}</span>`
          + `<button type="button" class="btn-icone mini" data-devoiler="${cle}" title="Afficher" aria-label="Afficher">${g('eye', 15)}</button>`
          + `${copie}</div></div>`);
      } else {
        champs.push(`<div class="champ-detail"><span class="cd-libelle">${e(f.label)}</span>`
          + `<div class="cd-valeur"><span class="cd-texte selectionnable" dir="auto">${e(v)}</span>${copie}</div></div>`);
      }
    }
    if (champs.length === 0) champs.push('<p class="detail-note">Cet élément ne contient aucun champ renseigné.</p>');
    const audite = VaultModel.auditPassword(x);
    if (audite !== '') {
      const force = Passwords.strengthScore(audite);
      const largeur = Math.min(100, force.score * 12.5);
      champs.push('<div class="bloc-force"><div class="bf-tete"><span>Robustesse</span>'
        + `<strong style="color:${e(force.color)}">${e(force.label)}</strong></div>`
        + `<div class="bf-barre"><span style="width:${largeur}%;background:${e(force.color)}"></span></div></div>`);
    }
    const notes = present(x.notes) ? affiche(x.notes) : '';
    if (notes !== '') {
      champs.push(`<div class="champ-detail"><span class="cd-libelle">Notes</span><p class="cd-notes selectionnable" dir="auto">${e(notes)}</p></div>`);
    }
    const dossier = present(x.categoryId)
      ? dossierParId(x.categoryId) || dossiers().find((d) => d && memeId(d.id, x.categoryId))
      : null;
    const nomDossier = dossier ? UI.court(dossier.name) : '';
    champs.push('<dl class="detail-meta">'
      + `<dt>Dossier</dt><dd dir="auto">${e(nomDossier || 'Aucun')}</dd>`
      + `<dt>Créé le</dt><dd>${e(UI.dateCourte(x.created))}</dd>`
      + `<dt>Modifié le</dt><dd>${e(UI.dateCourte(x.updated))}</dd></dl>`);
    return `${tete}${actions}<div class="detail-corps">${champs.join('')}</div>`;
  }

  // The value enters the page only while shown, and only as text.
  function devoiler(bouton, x) {
    const boite = bouton.closest('.cd-valeur');
    const texte = boite ? boite.querySelector('.cd-texte') : null;
    if (!texte) return;
    if (texte.classList.contains('masque')) {
      texte.textContent = affiche(VaultModel.val(x, bouton.getAttribute('data-devoiler')));
      texte.classList.remove('masque');
      texte.classList.add('selectionnable');
    } else {
      texte.textContent = MASQUE;
      texte.classList.add('masque');
      texte.classList.remove('selectionnable');
    }
  }

  function cablerDetail() {
    const volet = UI.$('volet-detail');
    if (!volet || volet.getAttribute('data-cable') === '1') return;
    volet.setAttribute('data-cable', '1');
    volet.addEventListener('click', (ev) => {
      const cible = ev.target instanceof Element
        ? ev.target.closest('[data-action], [data-copier], [data-devoiler]')
        : null;
      if (!cible || !volet.contains(cible)) return;
      const x = parId(Etat.selection);
      if (!x) return;
      if (cible.hasAttribute('data-copier')) {
        // What the pane shows is what is copied.
        UI.copier(affiche(VaultModel.val(x, cible.getAttribute('data-copier'))), 'Valeur');
      } else if (cible.hasAttribute('data-devoiler')) {
        devoiler(cible, x);
      } else {
        const action = cible.getAttribute('data-action');
        if (action === 'favori') basculerFavori(x.id);
        else if (action === 'modifier') editer(x);
        else if (action === 'copier-mdp') UI.copier(VaultModel.password(x), 'Mot de passe');
        else if (action === 'menu') {
          const r = cible.getBoundingClientRect();
          menuEntree(r.left, r.bottom + 4, x.id);
        }
      }
    });
  }

  function menuEntree(x, y, id) {
    const item = parId(id);
    if (!item) return;
    const cle = item.id;
    const elements = item.trashed
      ? [
        { libelle: 'Restaurer', icone: 'refresh', action: () => restaurer(cle) },
        { libelle: 'Supprimer définitivement', icone: 'trash', danger: true, action: () => supprimerDefinitivement(cle) },
      ]
      : [
        { libelle: 'Modifier', icone: 'edit', raccourci: 'Ctrl+E', action: () => { const a = parId(cle); if (a) editer(a); } },
        { libelle: 'Dupliquer', icone: 'copy', action: () => dupliquer(cle) },
        { libelle: item.favourite ? 'Retirer des favoris' : 'Ajouter aux favoris', icone: 'star', action: () => basculerFavori(cle) },
        '-',
        { libelle: "Copier l'identifiant", icone: 'user', action: () => { const a = parId(cle); if (a) UI.copier(VaultModel.username(a), 'Identifiant'); } },
        { libelle: 'Copier le mot de passe', icone: 'copy', action: () => { const a = parId(cle); if (a) UI.copier(VaultModel.password(a), 'Mot de passe'); } },
        '-',
        { libelle: 'Mettre à la corbeille', icone: 'trash', danger: true, action: () => mettreCorbeille(cle) },
      ];
    UI.menu(x, y, elements);
  }

  // ---------------------------------------------------------------------------------------
  // Changes and the optimistic save

  // Takes back, from the list as it is now, only what this change did: items merged in or
  // changed meanwhile stay, or the next publication would delete them on the server.
  function defaire(actuelle, avant, apres) {
    const avantParId = new Map(avant.map((x) => [cleId(x.id), x]));
    const apresIds = new Set(apres.map((x) => cleId(x.id)));
    const remplacer = new Map();
    for (const x of apres) {
      const ancien = avantParId.get(cleId(x.id));
      if (ancien !== x) remplacer.set(x, ancien || null);
    }
    const resultat = [];
    const presents = new Set();
    for (const x of actuelle) {
      if (remplacer.has(x)) {
        const ancien = remplacer.get(x);
        if (ancien) {
          resultat.push(ancien);
          presents.add(cleId(ancien.id));
        }
      } else {
        resultat.push(x);
        presents.add(cleId(x.id));
      }
    }
    avant.forEach((x, i) => {
      const k = cleId(x.id);
      if (!apresIds.has(k) && !presents.has(k)) {
        resultat.splice(Math.min(i, resultat.length), 0, x);
        presents.add(k);
      }
    });
    return resultat;
  }

  async function appliquer(nouvelle, succes, apresSucces) {
    const session = Etat.session;
    const avant = Etat.entrees;
    Etat.entrees = nouvelle;
    App.rafraichirVue();
    try {
      await Sync.enregistrer();
    } catch (err) {
      // Locked or signed in again meanwhile: the items of that session are gone from memory
      // and must stay gone.
      if (!session || Etat.session !== session || Etat.verrouille) return;
      Etat.entrees = defaire(Etat.entrees, avant, nouvelle);
      App.rafraichirVue();
      // The save sealed the change into the cache before its task ran: the cache must not
      // bring back at the next unlock what the screen has just taken back.
      Sync.rafraichirCache();
      if (err && err.status === 401) Auth.verrouiller(SESSION_EXPIREE);
      else UI.message('Enregistrement impossible', 'erreur');
      return;
    }
    if (!session || Etat.session !== session || Etat.verrouille) return;
    if (typeof apresSucces === 'function' && apresSucces()) return;
    if (succes) UI.message(succes, 'succes');
  }

  function modifier(id, patch) {
    let trouve = false;
    const maintenant = Date.now();
    const nouvelle = Etat.entrees.map((x) => {
      if (!x || !memeId(x.id, id)) return x;
      trouve = true;
      return VaultModel.normalize({ ...x, ...patch, updated: maintenant });
    });
    return trouve ? nouvelle : null;
  }

  function basculerFavori(id) {
    const x = parId(id);
    if (!x) return;
    const nouvelle = modifier(x.id, { favourite: !x.favourite });
    if (nouvelle) appliquer(nouvelle);
  }

  function mettreCorbeille(id) {
    const x = parId(id);
    if (!x) return;
    if (memeId(Etat.selection, x.id)) Etat.selection = null;
    const nouvelle = modifier(x.id, { trashed: true, trashedAt: Date.now() });
    if (nouvelle) appliquer(nouvelle, 'Placé dans la corbeille');
  }

  function restaurer(id) {
    const x = parId(id);
    if (!x) return;
    const nouvelle = modifier(x.id, { trashed: false, trashedAt: null });
    if (nouvelle) appliquer(nouvelle, 'Restauré');
  }

  function supprimerDefinitivement(id) {
    const x = parId(id);
    if (!x) return;
    UI.confirmer({
      titre: 'Supprimer définitivement',
      message: `« ${UI.isoler(x.name)} » sera supprimé sans possibilité de récupération.`,
      libelle: 'Supprimer',
      danger: true,
      action: () => {
        const actuel = parId(x.id);
        if (!actuel) return;
        if (memeId(Etat.selection, actuel.id)) Etat.selection = null;
        effacesIci.add(cleId(actuel.id));
        appliquer(Etat.entrees.filter((y) => y !== actuel), 'Supprimé définitivement');
      },
    });
  }

  function dupliquer(id) {
    const x = parId(id);
    if (!x) return;
    const maintenant = Date.now();
    const copie = VaultModel.normalize({
      ...JSON.parse(JSON.stringify(x)),
      id: nouvelId(maintenant),
      name: `${texte(x.name)} (copie)`,
      created: maintenant,
      updated: maintenant,
      favourite: false,
      passwordHistory: [],
    });
    Etat.selection = copie.id;
    appliquer([...Etat.entrees, copie], 'Élément dupliqué');
  }

  // ---------------------------------------------------------------------------------------
  // The editor

  // A text area's content starts after a line feed, which the parser drops, so that a value's
  // own leading line break survives.
  function controleChamp(f, valeur) {
    const v = affiche(valeur);
    const cle = e(f.key);
    const libelle = `<span>${e(f.label)}</span>`;
    if (f.kind === 'textarea') {
      return `<label class="champ">${libelle}<textarea rows="3" data-cle="${cle}" dir="auto">\n${e(v)}</textarea></label>`;
    }
    let type = 'text';
    if (GENRES_MASQUES.has(f.kind)) type = 'password';
    else if (f.kind === 'date') type = 'date';
    else if (f.kind === 'month') type = 'month';
    const generer = f.gen === true
      ? `<button type="button" class="oeil" data-generer="${cle}" title="Générer" aria-label="Générer">${g('dice', 15)}</button>`
      : '';
    return `<label class="champ">${libelle}<div class="champ-secret">`
      + `<input type="${type}" data-cle="${cle}" value="${e(v)}" dir="auto" spellcheck="false" autocomplete="off">`
      + `${generer}</div></label>`;
  }

  function formulaire(copie, nouveau) {
    const options = VaultModel.groups().map((groupe) => `<optgroup label="${e(groupe.name)}">`
      + groupe.types.map((t) => `<option value="${e(t.key)}"${t.key === copie.type ? ' selected' : ''}>${e(t.label)}</option>`).join('')
      + '</optgroup>').join('');
    const choixDossiers = '<option value="">Aucun dossier</option>'
      + dossiers().filter((d) => d && typeof d === 'object').map((d) => `<option value="${e(d.id)}"`
        + `${present(copie.categoryId) && memeId(d.id, copie.categoryId) ? ' selected' : ''}>${e(UI.court(d.name))}</option>`).join('');
    const type = VaultModel.get(copie.type);
    return '<form id="form-entree" autocomplete="off">'
      + '<div class="grille-2">'
      + `<label class="champ"><span>Type</span><select id="ed-type"${nouveau ? '' : ' disabled'}>${options}</select></label>`
      + `<label class="champ"><span>Dossier</span><select id="ed-dossier">${choixDossiers}</select></label>`
      + '</div>'
      + `<label class="champ"><span>Nom</span><input id="ed-nom" type="text" required autocomplete="off" spellcheck="false" dir="auto" value="${e(copie.name)}"></label>`
      + `<div id="ed-champs">${type.fields.map((f) => controleChamp(f, VaultModel.val(copie, f.key))).join('')}</div>`
      + `<label class="champ"><span>Notes</span><textarea id="ed-notes" rows="2" dir="auto">\n${e(affiche(copie.notes))}</textarea></label>`
      + '</form>';
  }

  function dossierCourant() {
    return Etat.dossier === undefined ? null : Etat.dossier;
  }

  function editer(x) {
    const nouveau = !x;
    try {
      const copie = nouveau
        ? VaultModel.blank('login', dossierCourant())
        : VaultModel.normalize(JSON.parse(JSON.stringify(x)));
      ouvrirEditeur(copie, nouveau);
    } catch {
      UI.fermer();
      UI.message('Cet élément ne peut pas être modifié.', 'erreur');
    }
  }

  function ouvrirEditeur(copie, nouveau) {
    UI.dialogue({
      titre: nouveau ? 'Nouvel élément' : 'Modifier',
      largeur: 520,
      corps: formulaire(copie, nouveau),
      actions: '<button type="button" class="btn" id="ed-annuler">Annuler</button>'
        + `<button type="button" class="btn btn-primaire" id="ed-ok">${nouveau ? 'Créer' : 'Enregistrer'}</button>`,
    });
    const form = UI.$('form-entree');
    const gardes = valeursGardees(form, copie);
    form.addEventListener('submit', (ev) => ev.preventDefault());
    // Enter never saves: only the dialog's buttons do.
    form.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter' && ev.target instanceof Element && ev.target.tagName === 'INPUT') ev.preventDefault();
    });
    if (nouveau) {
      UI.$('ed-type').addEventListener('change', (ev) => {
        UI.fermer();
        ouvrirEditeur(VaultModel.blank(ev.target.value, dossierCourant()), true);
      });
    }
    UI.$('ed-champs').addEventListener('click', (ev) => {
      const bouton = ev.target instanceof Element ? ev.target.closest('[data-generer]') : null;
      if (!bouton) return;
      const champ = bouton.parentElement.querySelector('input');
      if (!champ) return;
      champ.value = Passwords.generatePassword({
        length: 20, upper: true, lower: true, digits: true, symbols: true, noAmbig: true,
      });
      champ.type = 'text';
    });
    UI.$('ed-annuler').addEventListener('click', () => UI.fermer());
    UI.$('ed-ok').addEventListener('click', () => enregistrerEditeur(copie, nouveau, gardes));
  }

  // A stored value that its control cannot hold as it is (line breaks in a one-line input, such
  // as a PEM key in a masked one; a date written in another form by another client, which a
  // date input would empty; a CR LF in a text area) would come back changed from a save that
  // never touched it. Such a date shows as text instead; any other such value is saved as
  // stored unless the user changes its control. So is a value that is no text at all (an
  // object another client wrote), which its control shows as JSON text.
  function valeursGardees(form, copie) {
    const gardes = new Map();
    for (const c of form.querySelectorAll('#ed-champs [data-cle], #ed-notes')) {
      const stocke = c.id === 'ed-notes' ? copie.notes : VaultModel.val(copie, c.getAttribute('data-cle'));
      const montre = affiche(stocke);
      const objet = typeof stocke === 'object' && stocke !== null;
      if (c.value === montre && !objet) continue;
      if (c.type === 'date' || c.type === 'month') {
        c.type = 'text';
        c.value = montre;
      }
      if (c.value !== montre || objet) gardes.set(c, { montre: c.value, stocke });
    }
    return gardes;
  }

  function valeurSaisie(c, gardes) {
    const garde = gardes.get(c);
    return garde && c.value === garde.montre ? garde.stocke : c.value;
  }

  function enregistrerEditeur(copie, nouveau, gardes) {
    const champNom = UI.$('ed-nom');
    const nom = champNom.value.trim();
    if (nom === '') {
      champNom.focus();
      return;
    }
    const fields = {};
    for (const c of UI.$('ed-champs').querySelectorAll('[data-cle]')) {
      const v = valeurSaisie(c, gardes);
      if (typeof v === 'string' ? v.trim() !== '' : present(v)) fields[c.getAttribute('data-cle')] = v;
    }
    const choix = UI.$('ed-dossier').value;
    const dossier = choix === '' ? null : dossiers().find((d) => d && cleId(d.id) === choix);
    const maintenant = Date.now();
    const brut = {
      ...copie,
      name: nom,
      fields,
      notes: valeurSaisie(UI.$('ed-notes'), gardes),
      categoryId: choix === '' ? null : dossier ? dossier.id : choix,
      updated: maintenant,
    };
    if (nouveau) {
      brut.id = nouvelId(maintenant);
      brut.created = maintenant;
    }
    let item = VaultModel.normalize(brut);
    UI.fermer();
    let nouvelle;
    if (!nouveau && parId(item.id)) {
      nouvelle = Etat.entrees.map((x) => (x && memeId(x.id, item.id) ? item : x));
    } else {
      // Gone while the dialog was open (deleted on another device and merged away): the
      // edit comes back as an item of its own rather than vanishing.
      if (!nouveau) item = VaultModel.normalize({ ...item, id: nouvelId(maintenant) });
      nouvelle = [...Etat.entrees, item];
    }
    Etat.selection = item.id;
    const succes = nouveau ? 'Élément créé' : 'Élément mis à jour';
    appliquer(nouvelle, succes, () => sauverSiEfface(item, succes));
  }

  // After the save: an item that the merge took away because another device deleted it
  // meanwhile would lose this edit. It is put back under a new id, which no device has seen
  // deleted, and saved again. True when that second save takes over.
  function sauverSiEfface(item, succes) {
    if (parId(item.id) || effacesIci.has(cleId(item.id))) return false;
    const repris = VaultModel.normalize({ ...item, id: nouvelId(Date.now()) });
    if (memeId(Etat.selection, item.id)) Etat.selection = repris.id;
    appliquer([...Etat.entrees, repris], succes);
    return true;
  }

  function cabler() {
    cablerPoignee();
    cablerListe();
    const tri = UI.$('tri');
    if (tri) {
      tri.addEventListener('change', () => {
        Etat.tri = tri.value;
        App.rafraichirVue();
      });
    }
    const nouveau = UI.$('btn-nouveau');
    if (nouveau) nouveau.addEventListener('click', () => editer(null));
    cablerDetail();
  }

  return {
    FILTRES,
    rendre,
    cabler,
    actualiserListe,
    selectionner,
    editer,
    basculerFavori,
    compterFaibles,
  };
})();
