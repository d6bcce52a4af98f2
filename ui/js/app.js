// The application shell: the boot, the sidebar and its counters, the table of views, the
// debounced search, the document's shortcuts and the title bar's buttons. Views are looked up
// by name when they are shown, so the shell runs whichever of them this build carries.
const App = (() => {
  'use strict';

  const DELAI_RECHERCHE_MS = 120;
  const DELAI_ALERTE_MS = 1500;
  const INTERVALLE_REVEIL_MS = 15000;

  // The only place a view key is bound to its module.
  const VUES = {
    coffre: { module: () => (typeof Coffre !== 'undefined' ? Coffre : null), pleine: true },
    securite: { module: () => (typeof Securite !== 'undefined' ? Securite : null), pleine: false },
    partages: { module: () => (typeof Partages !== 'undefined' ? Partages : null), pleine: false },
    generateur: { module: () => (typeof Generateur !== 'undefined' ? Generateur : null), pleine: false },
    compte: { module: () => (typeof Compte !== 'undefined' ? Compte : null), pleine: false },
    reglages: { module: () => (typeof Reglages !== 'undefined' ? Reglages : null), pleine: false },
  };

  const OUTILS = [
    { vue: 'securite', icone: 'shield', libelle: 'Centre de sécurité', badge: () => alertesSecurite(), classe: 'alerte' },
    { vue: 'partages', icone: 'share', libelle: 'Partagé', badge: () => nonLus(), classe: 'accent' },
    { vue: 'generateur', icone: 'dice', libelle: 'Générateur' },
    { vue: 'compte', icone: 'award', libelle: 'Compte' },
    { vue: 'reglages', icone: 'settings', libelle: 'Paramètres' },
  ];

  let minuteurRecherche = null;
  let dernierReveil = 0;
  // The count of "À renforcer" by entry list: a list is replaced on every change and never
  // changed in place, so its identity says whether the count is current. Held weakly, so that
  // no decrypted entry outlives a lock here.
  const aRenforcer = new WeakMap();

  const e = (v) => UI.echapper(v);
  // Folder ids and names come from the account settings, which any client may have written.
  const texte = (v) => VaultModel.text(v);
  const aOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  const deverrouille = () => Boolean(Etat.session) && !Etat.verrouille;
  const moduleOuNul = (m) => (m && typeof m === 'object' ? m : null);

  function entreeVue(cle) {
    return aOwn(VUES, cle) ? VUES[cle] : VUES.coffre;
  }

  // The vault view's filters as [key, record] pairs, in its order; none while that view is not
  // in the build.
  function filtres() {
    const coffre = moduleOuNul(VUES.coffre.module());
    const table = coffre ? coffre.FILTRES : null;
    if (!table || typeof table !== 'object') return [];
    return Object.entries(table).filter(([, f]) => f && typeof f === 'object');
  }

  // The sidebar's counts, once per entry list: a list is replaced on every change and never
  // changed in place. Held weakly, so that no decrypted entry outlives a lock here.
  const comptesParListe = new WeakMap();
  function compter(cle) {
    const liste = Etat.entrees;
    if (!Array.isArray(liste)) return compterDans(cle);
    let comptes = comptesParListe.get(liste);
    if (comptes === undefined) {
      comptes = new Map();
      comptesParListe.set(liste, comptes);
    }
    if (!comptes.has(cle)) comptes.set(cle, compterDans(cle));
    return comptes.get(cle);
  }

  function compterDans(cle) {
    const entrees = Array.isArray(Etat.entrees) ? Etat.entrees.filter((x) => x && typeof x === 'object') : [];
    if (cle === 'corbeille') return entrees.filter((x) => x.trashed).length;
    const actives = entrees.filter((x) => !x.trashed);
    if (cle === 'favoris') return actives.filter((x) => x.favourite).length;
    if (cle === 'faibles') {
      // The vault view's own audit of this list, when the build carries that view.
      const coffre = moduleOuNul(VUES.coffre.module());
      if (coffre && typeof coffre.compterFaibles === 'function') return coffre.compterFaibles();
      const liste = Etat.entrees;
      if (!Array.isArray(liste)) return 0;
      if (!aRenforcer.has(liste)) {
        const audit = Passwords.auditVault(entrees);
        const ids = new Set();
        for (const groupe of [audit.weak, audit.breached, audit.reused]) {
          for (const x of groupe || []) ids.add(texte(x.id));
        }
        aRenforcer.set(liste, ids.size);
      }
      return aRenforcer.get(liste);
    }
    return actives.length;
  }

  function alertesSecurite() {
    const securite = typeof Securite !== 'undefined' ? moduleOuNul(Securite) : null;
    if (!securite || typeof securite.analyse !== 'function' || !Etat.entrees || Etat.entrees.length === 0) return 0;
    let a;
    try {
      a = securite.analyse() || {};
    } catch {
      // A badge the audit cannot give is no reason to lose the sidebar.
      return 0;
    }
    const longueur = (l) => (Array.isArray(l) ? l.length : 0);
    return longueur(a.compromis) + longueur(a.faibles);
  }

  function nonLus() {
    const partages = typeof Partages !== 'undefined' ? moduleOuNul(Partages) : null;
    if (!partages || typeof partages.nonLus !== 'function') return 0;
    return Number(partages.nonLus()) || 0;
  }

  const badge = (n, classe) => (n > 0 ? `<span class="lat-compte-badge ${classe}">${e(n)}</span>` : '');

  function coquille() {
    const session = Etat.session || {};
    const nom = typeof session.username === 'string' ? session.username : '';
    const initiale = nom === '' ? '?' : String.fromCodePoint(nom.codePointAt(0)).toUpperCase();
    const lignes = [];
    lignes.push('<nav id="lateral" class="lateral" aria-label="Navigation principale">');
    lignes.push(`<div class="lat-compte"><span class="lat-avatar">${e(initiale)}</span>`
      + `<div class="lat-identite"><span class="lat-nom" dir="auto">${e(UI.court(nom))}</span></div></div>`);
    lignes.push(`<label class="lat-recherche">${UI.glyphe('search', 15)}`
      + `<input id="recherche" type="search" placeholder="Rechercher" value="${e(Etat.recherche)}" `
      + 'aria-label="Rechercher dans le coffre" spellcheck="false"><kbd>Ctrl K</kbd></label>');
    const listeFiltres = filtres();
    if (listeFiltres.length > 0) lignes.push('<div class="lat-section">Coffre</div>');
    for (const [cle, f] of listeFiltres) {
      lignes.push(`<button type="button" class="lat-item" data-filtre="${e(cle)}">${UI.glyphe(f.icone, 16)}`
        + `<span>${e(f.libelle)}</span><span class="lat-compte-badge">${e(compter(cle))}</span></button>`);
    }
    const racines = dossiers().filter((d) => d && typeof d === 'object'
      && (d.parentId === undefined || d.parentId === null || d.parentId === ''));
    if (dossiers().length > 0) {
      lignes.push('<div class="lat-section">Dossiers</div>');
      for (const d of racines) {
        lignes.push(`<button type="button" class="lat-item" data-dossier="${e(d.id)}">${UI.glyphe('folder', 16)}`
          + `<span dir="auto">${e(UI.court(d.name))}</span></button>`);
      }
    }
    lignes.push('<div class="lat-section">Outils</div>');
    for (const outil of OUTILS) {
      const n = outil.badge ? outil.badge() : 0;
      lignes.push(`<button type="button" class="lat-item" data-vue="${outil.vue}">${UI.glyphe(outil.icone, 16)}`
        + `<span>${e(outil.libelle)}</span>${outil.badge ? badge(n, outil.classe) : ''}</button>`);
    }
    lignes.push('<div class="lat-bas"><button type="button" id="btn-verrouiller" class="lat-item">'
      + `${UI.glyphe('lock', 16)}<span>Verrouiller</span><kbd>Ctrl L</kbd></button></div>`);
    lignes.push('</nav>');
    lignes.push('<section id="contenu" class="contenu"></section>');
    return lignes.join('');
  }

  function cablerCoquille() {
    const lateral = UI.$('lateral');
    if (!lateral) return;
    lateral.addEventListener('click', (ev) => {
      const cible = ev.target instanceof Element ? ev.target : null;
      if (!cible) return;
      const bouton = cible.closest('[data-filtre], [data-vue], [data-dossier]');
      if (bouton && lateral.contains(bouton)) {
        if (bouton.hasAttribute('data-filtre')) {
          Etat.vue = 'coffre';
          Etat.filtre = bouton.getAttribute('data-filtre');
          Etat.dossier = null;
        } else if (bouton.hasAttribute('data-dossier')) {
          Etat.vue = 'coffre';
          Etat.dossier = idDossier(bouton.getAttribute('data-dossier'));
          Etat.filtre = 'tous';
        } else {
          Etat.vue = bouton.getAttribute('data-vue');
        }
        Etat.selection = null;
        rafraichirVue();
        return;
      }
      if (cible.closest('#btn-verrouiller')) Auth.verrouiller();
    });
    const recherche = UI.$('recherche');
    if (recherche) {
      recherche.addEventListener('input', () => {
        Etat.recherche = recherche.value;
        if (minuteurRecherche !== null) clearTimeout(minuteurRecherche);
        minuteurRecherche = setTimeout(() => {
          minuteurRecherche = null;
          // The lock keeps the view the user was on: a search typed just before it is gone.
          if (!deverrouille()) return;
          // On the vault view already, only its list changes; from another view, the vault's.
          const coffre = Etat.vue === 'coffre' ? moduleOuNul(VUES.coffre.module()) : null;
          if (coffre && typeof coffre.actualiserListe === 'function' && coffre.actualiserListe()) {
            majBadgesLateral();
            return;
          }
          Etat.vue = 'coffre';
          rafraichirVue();
        }, DELAI_RECHERCHE_MS);
      });
    }
  }

  // The attribute holds text; the folder keeps the id as the account settings spell it.
  function idDossier(attribut) {
    const d = dossiers().find((x) => x && texte(x.id) === attribut);
    return d ? d.id : attribut;
  }

  function majBadgesLateral() {
    const lateral = UI.$('lateral');
    if (!lateral) return;
    const surCoffre = Etat.vue === 'coffre';
    const avecDossier = Etat.dossier !== null && Etat.dossier !== undefined;
    for (const b of lateral.querySelectorAll('[data-filtre]')) {
      const cle = b.getAttribute('data-filtre');
      const compteur = b.querySelector('.lat-compte-badge');
      if (compteur) compteur.textContent = String(compter(cle));
      b.classList.toggle('actif', surCoffre && !avecDossier && Etat.filtre === cle);
    }
    for (const b of lateral.querySelectorAll('[data-dossier]')) {
      b.classList.toggle('actif', avecDossier && texte(Etat.dossier) === b.getAttribute('data-dossier'));
    }
    for (const b of lateral.querySelectorAll('[data-vue]')) {
      b.classList.toggle('actif', Etat.vue === b.getAttribute('data-vue'));
    }
  }

  // A view this build does not carry says so plainly instead of pretending.
  function avisAbsente() {
    return '<div class="liste-vide vue-absente">'
      + "<p>Cette vue n'est pas disponible dans cette version.</p></div>";
  }

  function avisEchec() {
    return '<div class="liste-vide vue-absente"><p>Cette vue n\'a pas pu être affichée.</p></div>';
  }

  function rafraichirVue() {
    const contenu = UI.$('contenu');
    if (!contenu) return;
    const entree = entreeVue(Etat.vue);
    const vue = moduleOuNul(entree.module());
    contenu.className = entree.pleine ? 'contenu contenu-coffre' : 'contenu';
    if (vue && typeof vue.rendre === 'function' && typeof vue.cabler === 'function') {
      try {
        contenu.innerHTML = vue.rendre();
        vue.cabler();
      } catch {
        // A view that cannot draw what it holds says so; the shell and the other views stay.
        contenu.innerHTML = avisEchec();
      }
    } else {
      contenu.innerHTML = avisAbsente();
    }
    majBadgesLateral();
  }

  // The controls of a part of the page by a key their redraw gives them again: the id, else the
  // first data- attribute, else the tag; with the rank among those of the same key.
  function champsDe(conteneur) {
    const rangs = new Map();
    return [...conteneur.querySelectorAll('input, select, textarea, button')].map((champ) => {
      const attribut = [...champ.attributes].find((a) => a.name.startsWith('data-'));
      const nom = champ.id ? `#${champ.id}` : attribut ? `${attribut.name}=${attribut.value}` : champ.tagName;
      const rang = rangs.get(nom) || 0;
      rangs.set(nom, rang + 1);
      return [`${champ.tagName} ${nom} ${rang}`, champ];
    });
  }

  // What the user has typed, chosen or is on in that part of the page.
  function saisieDe(conteneur) {
    if (!conteneur) return [];
    return champsDe(conteneur).map(([cle, champ]) => {
      const focus = document.activeElement === champ;
      let selection = null;
      try {
        if (focus && typeof champ.selectionStart === 'number') {
          selection = [champ.selectionStart, champ.selectionEnd, champ.selectionDirection];
        }
      } catch {
        // Controls without a text selection.
      }
      return { cle, type: champ.type, valeur: champ.value, coche: champ.checked, focus, selection };
    });
  }

  // Put back into the drawing that replaced it. A choice the new drawing no longer offers (the
  // item was deleted elsewhere) leaves the list with nothing chosen rather than another item.
  // A value the drawing did not have is then announced as the user's own input is; a slider
  // also as released, since the release of a drag that the redraw cut can no longer reach it.
  function restaurerSaisie(conteneur, saisie) {
    if (!conteneur) return;
    const champs = new Map(champsDe(conteneur));
    const changes = [];
    for (const s of saisie) {
      const champ = champs.get(s.cle);
      if (!champ || champ.type !== s.type) continue;
      if (champ.type === 'checkbox' || champ.type === 'radio') champ.checked = s.coche;
      else if (champ.tagName !== 'BUTTON' && champ.type !== 'file' && champ.value !== s.valeur) {
        champ.value = s.valeur;
        changes.push(champ);
      }
      if (!s.focus) continue;
      champ.focus({ preventScroll: true });
      if (s.selection) {
        try {
          champ.setSelectionRange(...s.selection);
        } catch {
          // The selection no longer fits the value.
        }
      }
    }
    for (const champ of changes) {
      champ.dispatchEvent(new Event('input', { bubbles: true }));
      if (champ.type === 'range') champ.dispatchEvent(new Event('change', { bubbles: true }));
    }
  }

  // A redraw the user did not ask for (a merge from elsewhere, a load that ends) keeps what the
  // user has typed and chosen in the view.
  function rafraichirEnGardant() {
    const saisie = saisieDe(UI.$('contenu'));
    const vue = Etat.vue;
    rafraichirVue();
    if (Etat.vue === vue) restaurerSaisie(UI.$('contenu'), saisie);
  }

  // A synchronisation brought something from elsewhere. An open dialog (the editor above all)
  // is never drawn over: the view follows as soon as it closes, whichever way it closes.
  let redessinDiffere = false;
  let veilleDialogue = null;
  function rafraichirHorsDialogue() {
    if (!deverrouille()) return;
    if (!UI.dialogueOuvert()) {
      redessinDiffere = false;
      rafraichirEnGardant();
      return;
    }
    redessinDiffere = true;
    const modales = UI.$('racine-modales');
    if (veilleDialogue || !modales) return;
    veilleDialogue = new MutationObserver(() => {
      if (UI.dialogueOuvert()) return;
      veilleDialogue.disconnect();
      veilleDialogue = null;
      if (!redessinDiffere) return;
      redessinDiffere = false;
      if (deverrouille()) rafraichirEnGardant();
    });
    veilleDialogue.observe(modales, { childList: true });
  }

  function rafraichirBarreLaterale() {
    if (!deverrouille()) return;
    const ancien = UI.$('lateral');
    if (!ancien) return;
    const saisie = saisieDe(ancien);
    const gabarit = document.createElement('div');
    gabarit.innerHTML = coquille();
    const nouveau = gabarit.querySelector('#lateral');
    ancien.replaceWith(nouveau);
    cablerCoquille();
    majBadgesLateral();
    restaurerSaisie(nouveau, saisie);
  }

  function enFond(nom) {
    const m = nom === 'Partages' ? (typeof Partages !== 'undefined' ? Partages : null)
      : (typeof Compte !== 'undefined' ? Compte : null);
    if (!moduleOuNul(m) || typeof m.charger !== 'function') return;
    Promise.resolve()
      .then(() => m.charger())
      .then(() => rafraichirBarreLaterale())
      .catch(() => {});
  }

  function afficherApplication() {
    const racine = UI.$('racine');
    racine.innerHTML = coquille();
    racine.className = 'racine app';
    cablerCoquille();
    rafraichirVue();
    Sync.demarrerMinuterie();
    UI.majEtatSync();
    enFond('Partages');
    enFond('Compte');
    const session = Etat.session;
    setTimeout(() => {
      // Not for a session that has been locked or replaced meanwhile.
      if (Etat.session !== session || !deverrouille()) return;
      const securite = typeof Securite !== 'undefined' ? moduleOuNul(Securite) : null;
      if (!securite || typeof securite.alerterSiNecessaire !== 'function') return;
      Promise.resolve().then(() => securite.alerterSiNecessaire()).catch(() => {});
    }, DELAI_ALERTE_MS);
  }

  const dansUnChamp = (cible) => cible instanceof Element && ['INPUT', 'TEXTAREA', 'SELECT'].includes(cible.tagName);

  function editer(entree) {
    const coffre = moduleOuNul(VUES.coffre.module());
    if (coffre && typeof coffre.editer === 'function') coffre.editer(entree);
  }

  function surTouche(ev) {
    if (ev.key === 'Escape') {
      if (UI.dialogueOuvert()) {
        UI.fermer();
        return;
      }
      UI.fermerMenu();
      if (Etat.recherche !== '') {
        // A search typed just before must not switch to the vault view once it is cleared.
        if (minuteurRecherche !== null) clearTimeout(minuteurRecherche);
        minuteurRecherche = null;
        Etat.recherche = '';
        const boite = UI.$('recherche');
        if (boite) boite.value = '';
        rafraichirVue();
      }
      return;
    }
    if (!deverrouille()) return;
    const ctrl = ev.ctrlKey || ev.metaKey;
    const touche = typeof ev.key === 'string' ? ev.key.toLowerCase() : '';
    if (ctrl) {
      switch (touche) {
        case 'l':
          ev.preventDefault();
          Auth.verrouiller();
          return;
        case 'k': {
          ev.preventDefault();
          const boite = UI.$('recherche');
          if (boite) {
            boite.focus();
            boite.select();
          }
          return;
        }
        case 'n':
          ev.preventDefault();
          editer(null);
          return;
        case 'e': {
          const choisie = Etat.selection === null || Etat.selection === undefined ? undefined : entreeParId(Etat.selection);
          if (!choisie) return;
          ev.preventDefault();
          editer(choisie);
          return;
        }
        case 'g':
          ev.preventDefault();
          Etat.vue = 'generateur';
          rafraichirVue();
          return;
        case ',':
          ev.preventDefault();
          Etat.vue = 'reglages';
          rafraichirVue();
          return;
        default:
          break;
      }
    }
    if (ev.key === '/' && !dansUnChamp(ev.target)) {
      ev.preventDefault();
      const boite = UI.$('recherche');
      if (boite) boite.focus();
    }
  }

  function cablerRaccourcis() {
    document.addEventListener('keydown', surTouche);
  }

  function cablerBarreTitre() {
    const sur = (id, action) => {
      const bouton = UI.$(id);
      if (bouton) bouton.addEventListener('click', () => { action().catch(() => {}); });
    };
    sur('bt-reduire', () => Pont.reduire());
    sur('bt-agrandir', () => Pont.agrandir());
    sur('bt-fermer', async () => {
      verrouillerAuMasquage();
      await Pont.masquer();
    });
  }

  // Every way the window goes to the notification area locks first when the user asked for it:
  // this close button, and what the host hides on its own (tavisen://fenetre-masquee).
  function verrouillerAuMasquage() {
    if (Etat.reglages && Etat.reglages.verrouillerAuMasquage === true && Etat.session) Auth.verrouiller();
  }

  function reveiller() {
    if (document.visibilityState !== 'visible' || !deverrouille()) return;
    const maintenant = Date.now();
    if (dernierReveil !== 0 && maintenant - dernierReveil < INTERVALLE_REVEIL_MS) return;
    dernierReveil = maintenant;
    Sync.reprendre();
  }

  // The host asks before it ends the process: a publish on the wire must end here, or the
  // cache could not say whether the server holds what it sent. The host bounds the wait.
  function quitter() {
    // Started at once, beside the publish: the host's bound is for both.
    const presse = UI.effacerAvantFin();
    Sync.terminer().then(() => presse).then(() => Pont.quitter()).catch(() => {});
  }

  function cablerEvenements() {
    try {
      const requete = globalThis.matchMedia && globalThis.matchMedia('(prefers-color-scheme: dark)');
      if (requete && typeof requete.addEventListener === 'function') {
        requete.addEventListener('change', () => { UI.appliquerTheme().catch(() => {}); });
      }
    } catch {
      // Without the media query the theme follows the settings alone.
    }
    window.addEventListener('online', () => {
      Etat.enLigne = true;
      Sync.reprendre();
      UI.majEtatSync();
    });
    window.addEventListener('offline', () => {
      Etat.enLigne = false;
      Etat.synchronisation = 'horsligne';
      UI.majEtatSync();
    });
    document.addEventListener('visibilitychange', reveiller);
    window.addEventListener('focus', reveiller);
  }

  async function demarrer() {
    Etat.reglages = normaliserReglages(await Stockage.lireReglages());
    Etat.version = await Pont.version();
    await UI.appliquerTheme();
    cablerBarreTitre();
    cablerRaccourcis();
    cablerEvenements();
    // Not awaited: a host that refuses these leaves the rest of the boot untouched.
    Pont.ecouter('tavisen://verrouiller', () => Auth.verrouiller()).catch(() => {});
    Pont.ecouter('tavisen://generateur', () => {
      if (!deverrouille()) return;
      Etat.vue = 'generateur';
      rafraichirVue();
    }).catch(() => {});
    Pont.ecouter('tavisen://fenetre-masquee', verrouillerAuMasquage).catch(() => {});
    Pont.ecouter('tavisen://quitter', quitter).catch(() => {});
    Pont.poserRaccourci(Etat.reglages.raccourciGlobal, () => { Pont.afficher().catch(() => {}); }).catch(() => {});
    await Auth.reprendreSession();
    await Pont.afficher();
  }

  function echecDemarrage(erreur) {
    const texte = erreur && typeof erreur === 'object' && 'message' in erreur ? erreur.message : String(erreur);
    const racine = document.getElementById('racine');
    if (racine) {
      racine.className = 'racine';
      racine.innerHTML = '<div class="ecran-auth"><div class="auth-carte"><h1>Démarrage impossible</h1>'
        + `<p class="auth-pied">${typeof UI !== 'undefined' ? UI.echapper(texte) : ''}</p></div></div>`;
      if (typeof UI === 'undefined') racine.querySelector('.auth-pied').textContent = String(texte);
    }
    if (typeof Pont !== 'undefined') Pont.afficher().catch(() => {});
  }

  document.addEventListener('DOMContentLoaded', () => {
    Promise.resolve().then(demarrer).catch(echecDemarrage);
  });

  return {
    demarrer,
    afficherApplication,
    rafraichirVue,
    rafraichirEnGardant,
    rafraichirHorsDialogue,
    rafraichirBarreLaterale,
    coquille,
  };
})();
