// The security centre: a diagnosis of the unlocked vault computed on this machine by the
// password engine's audit (a score drawn as a gauge, five lists of items to look at), and on
// request a check of every distinct password against the public breach corpus by k-anonymity:
// only the first five characters of each password's SHA-1 leave the machine.
//
// The audit is recomputed at every call and never kept. The breach results are: their keys are
// plaintext passwords, so they live in this closure only and go at lock.
const Securite = (() => {
  'use strict';

  const LIGNES_MAX = 50;
  const CIRCONFERENCE = 2 * Math.PI * 52;
  const TITRE_ALERTE = 'Tavisen — alerte de sécurité';
  const SEUIL_ALERTE = 3;

  const BLOCS = [
    { cle: 'compromis', titre: 'Mots de passe compromis', description: 'Présents dans la liste locale de mots de passe notoirement divulgués.', ton: 'danger' },
    { cle: 'faibles', titre: 'Mots de passe faibles', description: 'Trop courts ou trop simples pour résister à une attaque.', ton: 'danger' },
    { cle: 'reutilises', titre: 'Mots de passe réutilisés', description: 'Un même mot de passe protège plusieurs comptes.', ton: 'alerte' },
    { cle: 'expires', titre: 'Éléments expirés', description: 'Cartes, documents ou certificats dont la date est dépassée.', ton: 'alerte' },
    { cle: 'anciens', titre: 'Mots de passe anciens', description: 'Inchangés depuis plus de 90 jours.', ton: 'alerte' },
  ];

  // null: no check has completed since the start or the last reset. Otherwise the counts of the
  // passwords the last check could ask about, and apart from them those it could not: a
  // password whose request failed is not known to be clean.
  let fuites = null;
  let nonVerifies = new Set();
  let verification = false;
  // Bumped by every reset: a check started under an older round is stale.
  let tour = 0;

  const e = (v) => UI.echapper(v);
  const g = (nom, taille) => UI.glyphe(nom, taille);
  const estObjet = (x) => x !== null && typeof x === 'object';
  const actives = () => (Array.isArray(Etat.entrees) ? Etat.entrees.filter((x) => estObjet(x) && !x.trashed) : []);
  const avecMotDePasse = (x) => VaultModel.hasAuditPassword(x);
  const motDePasse = (x) => String(VaultModel.auditPassword(x));

  function analyse() {
    const entrees = Array.isArray(Etat.entrees) ? Etat.entrees.filter(estObjet) : [];
    const a = Passwords.auditVault(entrees);
    return {
      score: a.score,
      faibles: a.weak,
      reutilises: a.uniqueReused,
      compromis: a.breached,
      anciens: a.old,
      expires: a.expired,
    };
  }

  // ---------------------------------------------------------------------------------------
  // Markup

  function jauge(s, nombre) {
    const couleur = s >= 80 ? 'var(--succes)' : s >= 50 ? 'var(--alerte)' : 'var(--danger)';
    const titre = s >= 80 ? 'Bon niveau' : s >= 50 ? 'À améliorer' : 'Action requise';
    const rempli = (CIRCONFERENCE * s) / 100;
    const arc = s > 0
      ? `<circle class="jauge-arc" cx="60" cy="60" r="52" fill="none" stroke="${couleur}" stroke-width="9" stroke-linecap="round"`
        + ` stroke-dasharray="${rempli.toFixed(2)} ${CIRCONFERENCE.toFixed(2)}" transform="rotate(-90 60 60)"/>`
      : '';
    return '<section class="carte carte-score"><div class="jauge">'
      + '<svg viewBox="0 0 120 120" width="132" height="132" aria-hidden="true">'
      + `<circle cx="60" cy="60" r="52" fill="none" stroke="var(--surface-3)" stroke-width="9"/>${arc}</svg>`
      + `<div class="jauge-centre"><strong style="color:${couleur}">${e(s)}</strong><small>sur 100</small></div></div>`
      + `<div class="jauge-texte"><h2>${titre}</h2>`
      + `<p>Score calculé sur la robustesse, la réutilisation, les compromissions connues, l'ancienneté et les échéances de vos ${e(nombre)} éléments.</p></div>`
      + '</section>';
  }

  // Other clients may have stored a name as a number: it shows as written. Any other JSON value
  // shows as no name rather than stopping the other rows; a huge or right-to-left one is cut and
  // isolated as in the vault list.
  const nomDe = (x) => (x.name === undefined || x.name === null || x.name === false || x.name === 0 ? '' : UI.court(x.name));

  function ligneAudit(x) {
    const couleur = VaultModel.color(x);
    const nom = nomDe(x);
    return `<button type="button" class="ba-ligne" data-ouvrir="${e(x.id)}">`
      + `<span class="ba-glyphe" style="--c:${e(VaultModel.colorCss(couleur))};--c-doux:${e(VaultModel.colorCss(couleur, 'soft'))}">${g(VaultModel.iconName(x), 15)}</span>`
      + `<span class="ba-nom" dir="auto">${e(nom === '' ? 'Sans nom' : nom)}</span>`
      + `<span class="ba-sous" dir="auto">${e(UI.court(VaultModel.subtitle(x)))}</span>${g('chevronRight', 14)}</button>`;
  }

  function bloc({ cle, titre, description, ton }, liste) {
    if (liste.length === 0) {
      return '<section class="carte bloc-audit resolu"><div class="ba-tete">'
        + `<span class="ba-pastille succes">${g('check', 15)}</span>`
        + `<div><strong>${titre}</strong><small>Rien à signaler.</small></div></div></section>`;
    }
    const lignes = liste.slice(0, LIGNES_MAX).map(ligneAudit).join('');
    const reste = liste.length > LIGNES_MAX ? `<div class="ba-reste">et ${liste.length - LIGNES_MAX} autres…</div>` : '';
    return '<section class="carte bloc-audit"><div class="ba-tete">'
      + `<span class="ba-pastille ${ton}">${g('alert', 15)}</span>`
      + `<div><strong>${titre}<b>${liste.length}</b></strong><small>${description}</small></div>`
      + `<button type="button" class="btn-icone" data-plier="${cle}" aria-label="Afficher la liste" aria-expanded="false" aria-controls="ba-${cle}">${g('chevronRight', 16)}</button>`
      + `</div><div class="ba-liste" id="ba-${cle}" hidden>${lignes}${reste}</div></section>`;
  }

  function carteFuites() {
    let trouves = 0;
    if (fuites) for (const n of fuites.values()) if (n > 0) trouves += 1;
    let ton = '';
    let texte = 'Compare vos mots de passe aux bases de fuites publiques, sans jamais les transmettre.';
    if (fuites) {
      const manques = nonVerifies.size > 0 ? `${nonVerifies.size} mot(s) de passe n'ont pas pu être vérifiés.` : '';
      if (trouves > 0) {
        ton = ' danger';
        texte = `${trouves} mot(s) de passe apparaissent dans des fuites publiques.${manques ? ` ${manques}` : ''}`;
      } else if (manques) {
        texte = manques;
      } else {
        ton = ' succes';
        texte = "Aucun de vos mots de passe n'apparaît dans les fuites connues.";
      }
    }
    const bouton = verification
      ? '<button type="button" class="btn" id="sec-fuites" disabled>Vérification…</button>'
      : `<button type="button" class="btn" id="sec-fuites">${fuites ? 'Revérifier' : 'Vérifier'}</button>`;
    let liste = '';
    if (trouves > 0) {
      const lignes = [];
      for (const x of actives()) {
        if (!avecMotDePasse(x)) continue;
        const n = fuites.get(motDePasse(x));
        if (!(n > 0)) continue;
        lignes.push(`<button type="button" class="ba-ligne" data-ouvrir="${e(x.id)}">`
          + `<span class="ba-glyphe" style="--c:var(--danger);--c-doux:var(--danger-doux)">${g('alert', 15)}</span>`
          + `<span class="ba-nom" dir="auto">${e(nomDe(x))}</span><span class="ba-sous">vu ${e(n)} fois</span>${g('chevronRight', 14)}</button>`);
      }
      liste = `<div class="ba-liste">${lignes.join('')}</div>`;
    }
    return '<section class="carte"><div class="ba-tete">'
      + `<span class="ba-pastille${ton}">${g('shield', 15)}</span>`
      + `<div><strong>Vérification des fuites réelles</strong><small>${e(texte)}</small></div>${bouton}</div>`
      + `${liste}</section>`;
  }

  function rendre() {
    const a = analyse();
    return '<div class="page" id="page-securite">'
      + '<div class="page-tete"><h1>Centre de sécurité</h1><p>Diagnostic de votre coffre. Tout est calculé sur ce poste.</p></div>'
      + jauge(a.score, actives().length)
      + carteFuites()
      + BLOCS.map((b) => bloc(b, a[b.cle] || [])).join('')
      + '</div>';
  }

  // ---------------------------------------------------------------------------------------
  // Handlers

  function ouvrir(texte) {
    const x = actives().find((y) => String(y.id) === texte);
    Etat.vue = 'coffre';
    Etat.filtre = 'tous';
    Etat.dossier = null;
    Etat.recherche = '';
    const boite = UI.$('recherche');
    if (boite) boite.value = '';
    Etat.perimetre = '';
    Etat.fenetre = 120;
    Etat.selection = x ? x.id : texte;
    App.rafraichirVue();
  }

  function plier(bouton) {
    const liste = UI.$(`ba-${bouton.getAttribute('data-plier')}`);
    if (!liste) return;
    liste.hidden = !liste.hidden;
    bouton.classList.toggle('ouvert', !liste.hidden);
    bouton.setAttribute('aria-expanded', String(!liste.hidden));
  }

  function cabler() {
    const page = UI.$('page-securite');
    if (!page) return;
    page.addEventListener('click', (ev) => {
      const cible = ev.target instanceof Element ? ev.target : null;
      if (!cible) return;
      const ligne = cible.closest('[data-ouvrir]');
      if (ligne && page.contains(ligne)) {
        ouvrir(ligne.getAttribute('data-ouvrir'));
        return;
      }
      const pli = cible.closest('[data-plier]');
      if (pli && page.contains(pli)) {
        plier(pli);
        return;
      }
      if (cible.closest('#sec-fuites')) verifierFuites().catch(() => {});
    });
  }

  // ---------------------------------------------------------------------------------------
  // Breach check

  // One after the other: the service sees one prefix at a time, never the whole vault at once.
  // Null when a reset made the check stale: nothing more leaves for a vault no longer open.
  async function interroger(motsDePasse, monTour) {
    const comptes = new Map();
    const echecs = new Set();
    for (const p of motsDePasse) {
      let n;
      try {
        n = await Api.motDePasseCompromis(p);
      } catch {
        n = null;
      }
      if (monTour !== tour) return null;
      if (Number.isInteger(n) && n >= 0) comptes.set(p, n);
      else echecs.add(p);
    }
    return { comptes, echecs };
  }

  async function verifierFuites() {
    if (verification) return;
    const distincts = new Set();
    for (const x of actives()) if (avecMotDePasse(x)) distincts.add(motDePasse(x));
    if (distincts.size === 0) {
      UI.message('Aucun mot de passe à vérifier', 'info');
      return;
    }
    if (!Etat.enLigne) {
      UI.message('Vérification impossible hors ligne', 'erreur');
      return;
    }
    const monTour = tour;
    verification = true;
    let reponses = null;
    try {
      App.rafraichirVue();
      reponses = await interroger(distincts, monTour);
    } finally {
      // Whatever happened, the button comes back, unless a reset has taken the check over.
      if (monTour === tour) verification = false;
    }
    if (!reponses) return;
    const { comptes, echecs } = reponses;
    const toutEchoue = comptes.size === 0;
    // A check that reached nothing tells nothing: the earlier results stand.
    if (!toutEchoue) {
      fuites = comptes;
      nonVerifies = echecs;
    }
    App.rafraichirVue();
    let trouves = 0;
    for (const n of comptes.values()) if (n > 0) trouves += 1;
    if (toutEchoue) {
      UI.message('Service de vérification injoignable', 'erreur');
    } else if (trouves > 0) {
      UI.message(`${trouves} mot(s) de passe compromis`, 'erreur');
      UI.notifierSi('securite', TITRE_ALERTE, `${trouves} de vos mots de passe apparaissent dans des fuites publiques.`);
    } else if (echecs.size > 0) {
      UI.message(`${echecs.size} mot(s) de passe n'ont pas pu être vérifiés.`, 'erreur');
    } else {
      UI.message('Aucun mot de passe compromis', 'succes');
    }
  }

  function alerterSiNecessaire() {
    const a = analyse();
    const n = a.compromis.length + a.faibles.length;
    if (n >= SEUIL_ALERTE) UI.notifierSi('securite', TITRE_ALERTE, `${n} éléments de votre coffre demandent votre attention.`);
  }

  function reinitialiser() {
    tour += 1;
    fuites = null;
    nonVerifies = new Set();
    verification = false;
  }

  return {
    rendre,
    cabler,
    analyse,
    alerterSiNecessaire,
    reinitialiser,
  };
})();
