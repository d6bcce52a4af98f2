// The generator view: one value at a time, as a password, a passphrase, a PIN code or a random
// secret, with its strength and a copy button. Passwords and passphrases are the password
// engine's own, so a value made here follows the same rules as in the service's other clients;
// PIN codes and secrets are drawn here, from Web Crypto like every random value of the page.
//
// The options live as long as the page. The value is a secret: it goes at lock and sign-out,
// since another account may sign in next on the same page.
const Generateur = (() => {
  'use strict';

  const ONGLETS = [
    ['motdepasse', 'Mot de passe'],
    ['phrase', 'Phrase secrète'],
    ['pin', 'Code PIN'],
    ['secret', 'Secret aléatoire'],
  ];

  // Every numeric field of the state, with its slider's label and bounds; nothing but these
  // sliders writes them.
  const CURSEURS = Object.freeze({
    longueur: Object.freeze({ libelle: 'Longueur', min: 8, max: 64 }),
    mots: Object.freeze({ libelle: 'Nombre de mots', min: 3, max: 10 }),
    chiffresPin: Object.freeze({ libelle: 'Nombre de chiffres', min: 4, max: 12 }),
    octetsSecret: Object.freeze({ libelle: "Octets d'entropie", min: 16, max: 64 }),
  });

  const JEUX = [
    ['majuscules', 'Majuscules'],
    ['minuscules', 'Minuscules'],
    ['chiffres', 'Chiffres'],
    ['symboles', 'Symboles'],
  ];
  const BASCULES = new Set([...JEUX.map(([cle]) => cle), 'sansAmbigus']);

  // The largest multiple of 10 a byte reaches: bytes from there up would favour 0 to 5.
  const PLAFOND_PIN = 250;

  const etat = {
    mode: 'motdepasse',
    longueur: 20,
    majuscules: true,
    minuscules: true,
    chiffres: true,
    symboles: true,
    sansAmbigus: true,
    mots: 5,
    chiffresPin: 6,
    octetsSecret: 32,
    valeur: '',
  };

  const e = (v) => UI.echapper(v);
  const g = (nom, taille) => UI.glyphe(nom, taille);
  const hasOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

  function octets(n) {
    const tampon = new Uint8Array(n);
    crypto.getRandomValues(tampon);
    return tampon;
  }

  function pin(n) {
    const chiffres = [];
    while (chiffres.length < n) {
      for (const o of octets(n - chiffres.length)) {
        if (o < PLAFOND_PIN) chiffres.push(String(o % 10));
      }
    }
    return chiffres.join('');
  }

  function secret(n) {
    let texte = '';
    for (const o of octets(n)) texte += o.toString(16).padStart(2, '0');
    return texte;
  }

  function produire() {
    let valeur;
    switch (etat.mode) {
      case 'phrase':
        valeur = Passwords.generatePassphrase(etat.mots);
        break;
      case 'pin':
        valeur = pin(etat.chiffresPin);
        break;
      case 'secret':
        valeur = secret(etat.octetsSecret);
        break;
      default:
        // Shown switched on again after the re-render, so the toggles say what was used.
        if (!JEUX.some(([cle]) => etat[cle])) etat.minuscules = true;
        valeur = Passwords.generatePassword({
          length: etat.longueur,
          upper: etat.majuscules,
          lower: etat.minuscules,
          digits: etat.chiffres,
          symbols: etat.symboles,
          noAmbig: etat.sansAmbigus,
        });
    }
    etat.valeur = valeur;
    return valeur;
  }

  function force() {
    const bits = Math.round(Passwords.entropy(etat.valeur));
    if (etat.mode === 'pin') {
      return `<div class="bloc-force"><div class="bf-tete"><span>Entropie</span><strong>${e(bits)} bits</strong></div></div>`;
    }
    const f = Passwords.strengthScore(etat.valeur);
    const couleur = e(f.color);
    return '<div class="bloc-force"><div class="bf-tete"><span>Robustesse</span>'
      + `<span style="color:${couleur}">${e(f.label)} · ${e(bits)} bits</span></div>`
      + `<div class="bf-barre"><span style="width:${Math.min(100, f.score * 12.5)}%;background:${couleur}"></span></div></div>`;
  }

  function curseur(cle) {
    const c = CURSEURS[cle];
    return `<div class="curseur"><div class="curseur-tete"><span>${e(c.libelle)}</span><b id="val-${cle}">${e(etat[cle])}</b></div>`
      + `<input type="range" data-num="${cle}" min="${c.min}" max="${c.max}" step="1" value="${e(etat[cle])}" aria-label="${e(c.libelle)}"></div>`;
  }

  function bascule(cle, libelle) {
    return `<label class="bascule"><input type="checkbox" data-opt="${cle}"${etat[cle] ? ' checked' : ''}>`
      + `<span class="bascule-piste"><span class="bascule-pouce"></span></span>${e(libelle)}</label>`;
  }

  function reglages() {
    switch (etat.mode) {
      case 'phrase':
        return curseur('mots');
      case 'pin':
        return curseur('chiffresPin');
      case 'secret':
        return curseur('octetsSecret');
      default:
        return curseur('longueur')
          + `<div class="grille-2">${JEUX.map(([cle, libelle]) => bascule(cle, libelle)).join('')}</div>`
          + `<div style="margin-top:var(--e-2)">${bascule('sansAmbigus', 'Exclure les caractères ambigus (I l O 0 1)')}</div>`;
    }
  }

  function rendre() {
    if (etat.valeur === '') produire();
    const onglets = ONGLETS.map(([mode, libelle]) => {
      const actif = etat.mode === mode;
      return `<button type="button" class="onglet${actif ? ' actif' : ''}" role="tab" aria-selected="${actif}" data-mode="${mode}">${e(libelle)}</button>`;
    }).join('');
    return '<div class="page" id="page-generateur">'
      + '<div class="page-tete"><h1>Générateur</h1><p>Mots de passe, phrases secrètes, codes PIN et secrets aléatoires.</p></div>'
      + '<section class="carte carte-resultat">'
      + `<div id="gen-valeur" class="resultat mono selectionnable">${e(etat.valeur)}</div>`
      + '<div class="resultat-actions">'
      + `<button type="button" class="btn btn-primaire" id="gen-copier">${g('copy', 15)}Copier</button>`
      + `<button type="button" class="btn" id="gen-relancer">${g('refresh', 15)}Régénérer</button>`
      + `</div>${force()}</section>`
      + `<div class="onglets" role="tablist" aria-label="Type de valeur">${onglets}</div>`
      + `<section class="carte">${reglages()}</section>`
      + '</div>';
  }

  // The whole view is rebuilt after each change; the control the user was on keeps the focus,
  // so that the keyboard can go on from it.
  function renouveler(selecteur) {
    produire();
    App.rafraichirVue();
    if (!selecteur) return;
    const page = UI.$('page-generateur');
    const cible = page ? page.querySelector(selecteur) : null;
    if (cible) cible.focus();
  }

  function cabler() {
    const page = UI.$('page-generateur');
    if (!page) return;
    page.addEventListener('click', (ev) => {
      const cible = ev.target instanceof Element ? ev.target : null;
      if (!cible) return;
      const onglet = cible.closest('[data-mode]');
      if (onglet && page.contains(onglet)) {
        const mode = onglet.getAttribute('data-mode');
        if (!ONGLETS.some(([m]) => m === mode)) return;
        etat.mode = mode;
        renouveler(`[data-mode="${mode}"]`);
        return;
      }
      if (cible.closest('#gen-copier')) {
        UI.copier(etat.valeur, 'Valeur générée');
        return;
      }
      if (cible.closest('#gen-relancer')) renouveler('#gen-relancer');
    });
    // Only the number follows a slider while it moves: a value per step would make it jerk.
    page.addEventListener('input', (ev) => {
      const champ = ev.target;
      if (!(champ instanceof HTMLInputElement) || !hasOwn(CURSEURS, champ.dataset.num)) return;
      const nombre = UI.$(`val-${champ.dataset.num}`);
      if (nombre) nombre.textContent = champ.value;
    });
    page.addEventListener('change', (ev) => {
      const champ = ev.target;
      if (!(champ instanceof HTMLInputElement)) return;
      const num = champ.dataset.num;
      const opt = champ.dataset.opt;
      if (hasOwn(CURSEURS, num)) {
        const c = CURSEURS[num];
        const v = Math.round(Number(champ.value));
        etat[num] = Number.isFinite(v) ? Math.min(c.max, Math.max(c.min, v)) : etat[num];
        renouveler(`[data-num="${num}"]`);
      } else if (BASCULES.has(opt)) {
        etat[opt] = champ.checked;
        renouveler(`[data-opt="${opt}"]`);
      }
    });
  }

  // Lock and sign-out: the value goes, the options stay.
  function reinitialiser() {
    etat.valeur = '';
  }

  return {
    etat,
    rendre,
    cabler,
    produire,
    reinitialiser,
  };
})();
