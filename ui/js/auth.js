// Sign-in and the session: the two sign-in screens, the online, second-factor and offline
// unlocks, the session opening, the lock, the sign-out and the inactivity watch. The master
// password never leaves the machine and is kept nowhere but in the pending second-factor record;
// the master key lives only in Etat.session and leaves memory with it.
const Auth = (() => {
  'use strict';

  const RAISON_INACTIVITE = "Coffre verrouillé après une période d'inactivité.";
  const TEXTES = {
    codeInvalide: 'Le code comporte 6 chiffres.',
    codeIncorrect: 'Code incorrect.',
    identifiants: 'Identifiant ou mot de passe incorrect.',
    injoignable: 'Serveur injoignable.',
    impossible: 'Connexion impossible.',
    aucuneDonnee: 'Serveur injoignable et aucune donnée hors ligne pour ce compte.',
    horsLigneEchec: 'Mot de passe incorrect, ou aucune donnée hors ligne exploitable.',
    changementImpose: 'Un changement de mot de passe vous est imposé. Effectuez-le depuis le portail web, puis revenez.',
    // Something in the vault or the page failed once the key was derived: nothing is open.
    ouvertureImpossible: "Le coffre n'a pas pu être ouvert. Réessayez ; si l'échec persiste, ouvrez-le depuis le portail web.",
    // The token would stay on disk while the user believes the machine clean: say so.
    effacementEchoue: "Déconnecté, mais les données locales n'ont pas pu être effacées de cet appareil.",
    autreCompteTitre: 'Changer de compte',
    autreCompte: (nom) => `Des modifications faites sur ce poste avec le compte « ${nom} » n'ont pas encore été `
      + 'confirmées par le serveur. Se connecter avec un autre compte les effacera définitivement. '
      + "Pour les garder, annulez et déverrouillez d'abord ce compte.",
    autreCompteOui: 'Se connecter',
  };
  const EVENEMENTS_ACTIVITE = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart'];

  // Fixed texts: the operating system is not detected.
  const APPAREIL = Object.freeze({
    client_id: 'bureau-windows',
    name: 'Client Windows',
    browser: 'Tavisen Desktop',
    os: 'Windows 11',
  });

  // The product's mark, the same three elements as the icon set's `brand` and the title bar's.
  const BOUCLIER = '<svg class="icon auth-bouclier" viewBox="0 0 24 24" width="34" height="34" aria-hidden="true">'
    + '<path d="M12 2.6l7.4 4.1v6.5c0 4.5-3.1 7.3-7.4 8.6-4.3-1.3-7.4-4.1-7.4-8.6V6.7z"/>'
    + '<circle cx="12" cy="11" r="2"/><path d="M12 13v3.2"/></svg>';

  let minuteurInactivite = null;
  let ecouteActivite = false;
  // Each unlock attempt takes a number; an attempt that finds another number when it resumes
  // was abandoned meanwhile (the code screen left, a lock) and touches nothing.
  let tentative = 0;

  const e = (v) => UI.echapper(v);

  function blocErreur(erreur) {
    if (!erreur) return '';
    return `<div class="auth-erreur" role="alert">${UI.glyphe('alert', 15)}<span>${e(erreur)}</span></div>`;
  }

  function ecranConnexion({ erreur = '', identifiant = '', occupe = false } = {}) {
    return '<div class="ecran-auth"><div class="auth-carte">'
      + `<div class="auth-marque">${BOUCLIER}<h1>Tavisen</h1><p>Déverrouillez votre coffre</p></div>`
      + '<form id="form-auth" autocomplete="off">'
      + '<label class="champ"><span>Identifiant</span>'
      + `<input id="auth-identifiant" type="text" autocomplete="username" spellcheck="false" required value="${e(identifiant)}"></label>`
      + '<div class="champ"><span id="auth-libelle-mdp">Mot de passe maître</span><div class="champ-secret">'
      + '<input id="auth-motdepasse" type="password" autocomplete="current-password" required aria-labelledby="auth-libelle-mdp">'
      + `<button id="auth-oeil" class="oeil" type="button" aria-label="Afficher">${UI.glyphe('eye', 16)}</button>`
      + '</div></div>'
      + blocErreur(erreur)
      + `<button id="auth-valider" class="btn btn-primaire btn-large" type="submit"${occupe ? ' disabled' : ''}>`
      + `${occupe ? 'Déverrouillage…' : 'Déverrouiller'}</button>`
      + '</form>'
      + '<p class="auth-pied">Le mot de passe maître ne quitte jamais cet appareil.</p>'
      + '</div></div>';
  }

  function ecranMfa({ erreur = '', occupe = false } = {}) {
    return '<div class="ecran-auth"><div class="auth-carte">'
      + `<div class="auth-marque"><span class="auth-rond">${UI.glyphe('shield', 26)}</span><h1>Vérification</h1>`
      + "<p>Saisissez le code à 6 chiffres de votre application d'authentification.</p></div>"
      + '<form id="form-mfa" autocomplete="off">'
      + '<input id="mfa-code" class="mfa-champ mono" type="text" inputmode="numeric" maxlength="6" '
      + 'autocomplete="one-time-code" placeholder="000000" required aria-label="Code de vérification">'
      + blocErreur(erreur)
      + `<button id="mfa-valider" class="btn btn-primaire btn-large" type="submit"${occupe ? ' disabled' : ''}>`
      + `${occupe ? 'Vérification…' : 'Valider'}</button>`
      + '<button id="mfa-retour" class="btn btn-discret btn-large" type="button">Retour</button>'
      + '</form></div></div>';
  }

  function afficher(options = {}) {
    const racine = UI.$('racine');
    if (!racine) return;
    racine.className = 'racine';
    const mfa = Etat.mfaEnAttente !== null && Etat.mfaEnAttente !== undefined;
    racine.innerHTML = mfa ? ecranMfa(options) : ecranConnexion(options);
    UI.majEtatSync();
    if (mfa) {
      UI.$('form-mfa').addEventListener('submit', (ev) => {
        ev.preventDefault();
        lancer(validerMfa);
      });
      UI.$('mfa-retour').addEventListener('click', () => {
        oublierMfa();
        afficher();
      });
      UI.$('mfa-code').focus();
      return;
    }
    UI.$('form-auth').addEventListener('submit', (ev) => {
      ev.preventDefault();
      lancer(deverrouiller);
    });
    const champ = UI.$('auth-motdepasse');
    UI.$('auth-oeil').addEventListener('click', () => {
      champ.type = champ.type === 'password' ? 'text' : 'password';
      champ.focus();
    });
    const identifiant = UI.$('auth-identifiant');
    if (identifiant.value !== '') champ.focus();
    else identifiant.focus();
  }

  // A failure nobody foresaw still leaves a usable form rather than a busy one for ever, and no
  // session half open behind it.
  function lancer(etape) {
    etape().catch((erreur) => {
      if (Etat.session && !Etat.verrouille && UI.$('lateral')) return;
      const occupe = document.querySelector('#auth-valider:disabled, #mfa-valider:disabled');
      if (!occupe && !Etat.session) return;
      const identifiant = lireIdentifiant();
      if (Etat.session) {
        abandonner();
        afficher({ identifiant, erreur: TEXTES.ouvertureImpossible });
        return;
      }
      afficher({ identifiant, erreur: messageErreur(erreur) });
    });
  }

  function lireIdentifiant() {
    const champ = UI.$('auth-identifiant');
    return champ ? champ.value.trim() : '';
  }

  function messageErreur(erreur) {
    const message = erreur && typeof erreur.message === 'string' && erreur.message !== '' ? erreur.message : '';
    const statut = erreur ? erreur.status : undefined;
    if (statut === 403) return message || 'Erreur serveur (403)';
    if (statut === 401) return TEXTES.identifiants;
    if (erreur && erreur.horsLigne) return TEXTES.injoignable;
    return message || TEXTES.impossible;
  }

  function infoAppareil() {
    return { ...APPAREIL };
  }

  // What a lock drops, whatever the screen: the key, every decrypted item, log and setting,
  // what the views derived from them, the timers, the dialog and the menus. A failed or refused
  // unlock drops the same, however far the opening went.
  function abandonner() {
    tentative += 1;
    arreterSurveillanceInactivite();
    Sync.arreterMinuterie();
    Etat.session = null;
    Etat.entrees = [];
    oublierIndexEntrees();
    Etat.journal = [];
    Etat.parametres = null;
    Etat.selection = null;
    Etat.recherche = '';
    Etat.verrouille = true;
    Etat.mfaEnAttente = null;
    Sync.reinitialiserSuivi();
    reinitialiserVues();
    UI.fermer();
    UI.fermerMenu();
  }

  // Once the key is derived, anything that fails on the way to the shell leaves no session.
  function echecOuverture(identifiant) {
    abandonner();
    afficher({ identifiant, erreur: TEXTES.ouvertureImpossible });
  }

  // The engine's own failures (a value the page could not handle) say nothing a user can act on.
  const ERREURS_MOTEUR = ['TypeError', 'RangeError', 'ReferenceError', 'SyntaxError'];
  function texteOuverture(erreur) {
    return erreur instanceof Error && ERREURS_MOTEUR.includes(erreur.name) ? TEXTES.ouvertureImpossible : messageErreur(erreur);
  }

  // The pending record holds the master password: it goes as soon as the code screen is left,
  // whichever way, and any code step still waiting for its answer is abandoned with it.
  function oublierMfa() {
    Etat.mfaEnAttente = null;
    tentative += 1;
    if (!Etat.session) arreterSurveillanceInactivite();
  }

  // This device keeps one cache, which another account's sign-in replaces: before anything is
  // sent or written, the user is told whose unconfirmed changes that would erase, and may keep
  // them. Nothing has left the form meanwhile; going on reads it again. Any way of closing the
  // warning but its own button leaves everything as it was.
  function avertirEffacement(proprietaire, identifiant) {
    UI.dialogue({
      titre: TEXTES.autreCompteTitre,
      largeur: 420,
      corps: `<p class="dlg-texte">${e(TEXTES.autreCompte(UI.isoler(proprietaire)))}</p>`,
      actions: '<button type="button" class="btn" id="dlg-non">Annuler</button>'
        + `<button type="button" class="btn btn-danger" id="dlg-oui">${e(TEXTES.autreCompteOui)}</button>`,
    });
    UI.$('dlg-non').addEventListener('click', () => {
      UI.fermer();
      const champ = UI.$('auth-identifiant');
      if (champ) champ.focus();
    });
    UI.$('dlg-oui').addEventListener('click', () => {
      UI.fermer();
      lancer(() => deverrouiller({ proprietaire, identifiant }));
    });
  }

  // `accord`: the owner whose changes the user chose to erase, for this identifier.
  async function deverrouiller(accord = null) {
    const champId = UI.$('auth-identifiant');
    const champMdp = UI.$('auth-motdepasse');
    if (!champId || !champMdp) return;
    const identifiant = champId.value.trim();
    const motDePasse = champMdp.value;
    if (identifiant === '' || motDePasse === '') return;
    const numero = ++tentative;
    const proprietaire = await Sync.nonConfirmeAutreCompte(identifiant);
    if (numero !== tentative) return;
    if (proprietaire !== null && !(accord && accord.proprietaire === proprietaire && accord.identifiant === identifiant)) {
      avertirEffacement(proprietaire, identifiant);
      return;
    }
    afficher({ identifiant, occupe: true });
    let reponse;
    try {
      reponse = await Api.connexion(identifiant, motDePasse);
    } catch (erreur) {
      if (numero !== tentative) return;
      if (erreur && erreur.mfaRequise) {
        Etat.mfaEnAttente = { identifiant, motDePasse };
        afficher();
        demarrerSurveillanceInactivite();
        return;
      }
      if (erreur && erreur.horsLigne) {
        await deverrouillerHorsLigne(identifiant, motDePasse, numero);
        return;
      }
      afficher({ identifiant, erreur: messageErreur(erreur) });
      return;
    }
    if (numero !== tentative) return;
    await ouvrirSession(identifiant, motDePasse, reponse, numero);
  }

  async function validerMfa() {
    const attente = Etat.mfaEnAttente;
    const champ = UI.$('mfa-code');
    if (!attente || !champ) return;
    const code = champ.value.trim();
    if (!/^[0-9]{6}$/.test(code)) {
      afficher({ erreur: TEXTES.codeInvalide });
      return;
    }
    const numero = ++tentative;
    afficher({ occupe: true });
    let reponse;
    try {
      reponse = await Api.connexion(attente.identifiant, attente.motDePasse, code);
    } catch (erreur) {
      if (numero !== tentative || Etat.mfaEnAttente !== attente) return;
      afficher({ erreur: erreur && erreur.status === 401 ? TEXTES.codeIncorrect : messageErreur(erreur) });
      return;
    }
    if (numero !== tentative || Etat.mfaEnAttente !== attente) return;
    Etat.mfaEnAttente = null;
    afficher({ identifiant: attente.identifiant, occupe: true });
    await ouvrirSession(attente.identifiant, attente.motDePasse, reponse, numero);
  }

  // The user name is the identifier as typed, never the one a file or an answer spells.
  function nouvelleSession({ userId, email, salt, token }, identifiant, cle) {
    return { userId, username: identifiant, email, salt, token, cleMaitre: cle };
  }

  async function ouvrirSession(identifiant, motDePasse, reponse, numero) {
    const r = reponse && typeof reponse === 'object' ? reponse : {};
    let session = null;
    let resultat;
    try {
      const cle = await CryptoLayer.deriveKey(motDePasse, r.salt);
      if (numero !== tentative) return;
      session = nouvelleSession({ ...r, userId: r.user_id }, identifiant, cle);
      Etat.session = session;
      Etat.enLigne = true;
      resultat = await Sync.charger();
    } catch (erreur) {
      // A lock during the opening has already drawn its own screen.
      if (numero !== tentative || (session && Etat.session !== session)) return;
      abandonner();
      afficher({ identifiant, erreur: texteOuverture(erreur) });
      return;
    }
    if (Etat.session !== session || !resultat || resultat.interrompu) return;
    if (resultat.provenance === 'serveur' && resultat.mustReset) {
      abandonner();
      afficher({ identifiant, erreur: TEXTES.changementImpose });
      return;
    }
    try {
      await Stockage.ecrireSession(session);
      if (Etat.session !== session) return;
      Etat.verrouille = false;
      demarrerSurveillanceInactivite();
      Api.enregistrerAppareil(infoAppareil()).catch(() => {});
      App.afficherApplication();
    } catch {
      if (Etat.session === session) echecOuverture(identifiant);
      return;
    }
    // What the unlock carried over from the cache (made offline, or left unconfirmed by a quit
    // or a lock) goes out now: the periodic timer may not tick before the next lock.
    if (Sync.nonConfirme()) Sync.reprendre();
    UI.notifierSi('connexions', 'Tavisen', `Coffre déverrouillé pour ${identifiant}.`);
  }

  // Reached only when the login got no answer. No server can vouch for the password here: the
  // proof is that the derived key opens the cache.
  async function deverrouillerHorsLigne(identifiant, motDePasse, numero) {
    const fichier = await Stockage.lireSession();
    if (numero !== tentative) return;
    if (!fichier || typeof fichier !== 'object' || fichier.username !== identifiant) {
      afficher({ identifiant, erreur: TEXTES.aucuneDonnee });
      return;
    }
    let session = null;
    let resultat;
    try {
      const cle = await CryptoLayer.deriveKey(motDePasse, fichier.salt);
      if (numero !== tentative) return;
      session = nouvelleSession(fichier, identifiant, cle);
      Etat.session = session;
      Etat.enLigne = false;
      resultat = await Sync.charger();
      if (Etat.session !== session) return;
      // A load from the server proves nothing about the password.
      if (!resultat || resultat.provenance !== 'cache' || resultat.ouvert !== true) throw new Error('preuve');
    } catch {
      if (numero !== tentative || (session && Etat.session !== session)) return;
      if (session) abandonner();
      afficher({ identifiant, erreur: TEXTES.horsLigneEchec });
      return;
    }
    try {
      Etat.verrouille = false;
      Etat.mfaEnAttente = null;
      demarrerSurveillanceInactivite();
      App.afficherApplication();
    } catch {
      if (Etat.session === session) echecOuverture(identifiant);
      return;
    }
    UI.message(`Mode hors ligne — données du ${UI.dateCourte(resultat.le)}`, 'info');
  }

  function reinitialiserVues() {
    const vues = [
      typeof Partages !== 'undefined' ? Partages : null,
      typeof Compte !== 'undefined' ? Compte : null,
      typeof Securite !== 'undefined' ? Securite : null,
      // Not state from the vault, but a secret all the same: the next account must not see it.
      typeof Generateur !== 'undefined' ? Generateur : null,
    ];
    for (const vue of vues) {
      if (!vue || typeof vue.reinitialiser !== 'function') continue;
      try {
        vue.reinitialiser();
      } catch {
        // One view that fails to reset must not keep the lock from closing the others.
      }
    }
  }

  function verrouiller(raison) {
    if (!Etat.session) {
      // Signed out, a lock has nothing to drop but the password of a pending code step.
      if (Etat.mfaEnAttente) {
        oublierMfa();
        afficher();
      }
      return;
    }
    abandonner();
    afficher({ erreur: typeof raison === 'string' ? raison : '' });
  }

  async function deconnecter() {
    const nom = Etat.session && typeof Etat.session.username === 'string' ? Etat.session.username : '';
    verrouiller();
    // A save made just before still has its cache write on the way: it must not outlive the wipe.
    await Sync.abandonnerEcritures();
    const efface = await Stockage.toutEffacer();
    if (efface) {
      afficher({ identifiant: nom });
      UI.message('Déconnecté — données locales effacées', 'succes');
    } else {
      afficher({ identifiant: nom, erreur: TEXTES.effacementEchoue });
      UI.message(TEXTES.effacementEchoue, 'erreur');
    }
    return efface;
  }

  async function reprendreSession() {
    const fichier = await Stockage.lireSession();
    const nom = fichier && typeof fichier.username === 'string' ? fichier.username : '';
    afficher({ identifiant: nom });
  }

  const minutesInactivite = () => {
    const m = Number(Etat.reglages && Etat.reglages.verrouillageMinutes);
    return Number.isFinite(m) && m > 0 ? m : 0;
  };

  // When the delay runs out on the code screen, only the pending password goes.
  function expirer() {
    minuteurInactivite = null;
    if (Etat.session) {
      verrouiller(RAISON_INACTIVITE);
    } else if (Etat.mfaEnAttente) {
      oublierMfa();
      afficher({ erreur: RAISON_INACTIVITE });
    }
  }

  function rearmer() {
    const minutes = minutesInactivite();
    if (minutes === 0 || (!Etat.session && !Etat.mfaEnAttente)) return;
    if (minuteurInactivite !== null) clearTimeout(minuteurInactivite);
    minuteurInactivite = setTimeout(expirer, minutes * 60000);
  }

  function arreterSurveillanceInactivite() {
    if (minuteurInactivite !== null) clearTimeout(minuteurInactivite);
    minuteurInactivite = null;
    if (ecouteActivite) {
      for (const nom of EVENEMENTS_ACTIVITE) document.removeEventListener(nom, rearmer, { passive: true });
      ecouteActivite = false;
    }
  }

  function demarrerSurveillanceInactivite() {
    arreterSurveillanceInactivite();
    if (minutesInactivite() === 0) return;
    for (const nom of EVENEMENTS_ACTIVITE) document.addEventListener(nom, rearmer, { passive: true });
    ecouteActivite = true;
    rearmer();
  }

  return {
    afficher,
    verrouiller,
    deconnecter,
    reprendreSession,
    demarrerSurveillanceInactivite,
    arreterSurveillanceInactivite,
    infoAppareil,
    messageErreur,
  };
})();
