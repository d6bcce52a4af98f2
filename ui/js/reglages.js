// The settings view: the client settings of this machine in cards, each change applied and
// sealed at once (there is no save button), synchronising now, locking, signing out, and the
// check for a newer version published on the server. It keeps no state of the settings:
// every drawing reads Etat.
const Reglages = (() => {
  'use strict';

  const FICHIER_MISE_A_JOUR = '/telechargements/windows/version.json';
  const PAGE_TELECHARGEMENT = '/telechargements/windows/';
  const LIBELLE_MAJ = 'Rechercher une mise à jour';
  const OUVERTURE_IMPOSSIBLE = 'Ouverture de la page de téléchargement impossible';

  const e = (v) => UI.echapper(v);

  const CHOIX = {
    theme: [['auto', 'Automatique'], ['clair', 'Clair'], ['sombre', 'Sombre']],
    verrouillageMinutes: [[0, 'Jamais'], [1, '1 minute'], [5, '5 minutes'], [15, '15 minutes'], [30, '30 minutes'],
      [60, '1 heure']],
    effacerPressePapiersSecondes: [[0, 'Jamais'], [10, 'Après 10 s'], [30, 'Après 30 s'], [60, 'Après 1 min'],
      [120, 'Après 2 min']],
    syncMinutes: [[1, 'Toutes les minutes'], [5, 'Toutes les 5 minutes'], [15, 'Toutes les 15 minutes'],
      [30, 'Toutes les 30 minutes']],
  };

  // Writes are chained: each starts only once the one before has ended and seals the settings
  // as they stand when it starts, so the last one to end always holds the last state, however
  // long the host takes over any of them.
  let fileEcritures = Promise.resolve();

  function enregistrer() {
    const ecriture = fileEcritures.then(async () => {
      const ecrit = await Stockage.ecrireReglages(Etat.reglages);
      if (!ecrit) UI.message('Réglage non enregistré sur ce poste', 'erreur');
      return ecrit;
    });
    fileEcritures = ecriture.catch(() => false);
    return fileEcritures;
  }

  function valeurAuChemin(chemin) {
    let objet = Etat.reglages;
    for (const cle of chemin.split('.')) {
      if (!objet || typeof objet !== 'object') return undefined;
      objet = objet[cle];
    }
    return objet;
  }

  // `idAide` names a help line that is filled in after the drawing.
  function ligne(libelle, aide, controle, idAide) {
    const attribut = idAide ? ` id="${idAide}"` : '';
    const petit = aide ? `<small${attribut}>${e(aide)}</small>` : '';
    return `<div class="ligne-reglage"><div class="lr-texte"><span>${e(libelle)}</span>${petit}</div>${controle}</div>`;
  }

  function bascule(chemin, libelle, aide) {
    const coche = valeurAuChemin(chemin) === true ? ' checked' : '';
    return ligne(libelle, aide, `<label class="bascule"><input type="checkbox" data-bascule="${e(chemin)}"`
      + ` aria-label="${e(libelle)}"${coche}><span class="bascule-piste"><span class="bascule-pouce"></span></span></label>`);
  }

  function choix(cle, libelle, aide) {
    const actuelle = String(Etat.reglages[cle]);
    const options = CHOIX[cle].map(([valeur, texte]) => `<option value="${e(valeur)}"`
      + `${String(valeur) === actuelle ? ' selected' : ''}>${e(texte)}</option>`).join('');
    return ligne(libelle, aide, `<select class="mini-select" data-choix="${e(cle)}" aria-label="${e(libelle)}">${options}</select>`);
  }

  const bouton = (id, contenu, classes = 'btn') => `<button type="button" class="${classes}" id="${id}">${contenu}</button>`;

  const carte = (titre, lignes) => `<section class="carte"><h2 class="carte-titre">${e(titre)}</h2>${lignes.join('')}</section>`;

  function libelleRaccourci(combinaison) {
    return String(combinaison === null || combinaison === undefined ? '' : combinaison).replace('CommandOrControl', 'Ctrl');
  }

  function rendre() {
    const r = Etat.reglages;
    const session = Etat.session;
    const nom = session && typeof session.username === 'string' && session.username !== '' ? session.username : '—';
    const version = Etat.version ? Etat.version : '—';
    return '<div class="page"><div class="page-tete"><h1>Paramètres</h1>'
      + '<p>Ces réglages ne concernent que ce poste. Ils sont scellés pour votre compte Windows.</p></div>'
      + carte('Apparence', [choix('theme', 'Thème', 'Suit Windows en mode automatique.')])
      + carte('Sécurité', [
        choix('verrouillageMinutes', 'Verrouillage automatique', 'Le coffre se verrouille après cette durée sans activité.'),
        bascule('verrouillerAuMasquage', 'Verrouiller en repliant la fenêtre',
          'Le coffre se verrouille dès que la fenêtre est fermée ou repliée dans la zone de notification.'),
        choix('effacerPressePapiersSecondes', 'Effacer le presse-papiers',
          "La valeur copiée n'est effacée que si elle est toujours présente."),
      ])
      + carte('Synchronisation', [
        choix('syncMinutes', 'Fréquence', 'Intervalle entre deux synchronisations automatiques.'),
        ligne('État', '—', bouton('rg-sync', `${UI.glyphe('refresh', 15)}Synchroniser`), 'rg-etat-sync'),
      ])
      + carte('Notifications Windows', [
        bascule('notifications.securite', 'Alertes de sécurité', 'Mots de passe faibles, réutilisés ou compromis.'),
        bascule('notifications.connexions', 'Nouvelles connexions', ''),
        bascule('notifications.synchronisation', 'Synchronisation terminée', 'Événement fréquent : désactivé par défaut.'),
      ])
      + carte('Intégration Windows', [
        bascule('demarrageAuto', 'Lancer au démarrage de Windows', 'Ouvre Tavisen à l\'ouverture de votre session Windows.'),
        ligne('Raccourci global', 'Affiche la fenêtre de Tavisen depuis n\'importe quelle application.',
          `<kbd class="raccourci">${e(libelleRaccourci(r.raccourciGlobal))}</kbd>`),
      ])
      + carte('Compte', [
        ligne('Connecté', nom, bouton('rg-verrouiller', `${UI.glyphe('lock', 15)}Verrouiller`)),
        ligne('Se déconnecter', 'Efface le coffre local et le jeton de ce poste.',
          bouton('rg-deconnecter', 'Déconnecter', 'btn btn-danger')),
      ])
      + carte('À propos', [
        ligne('Tavisen pour Windows', `Version ${version} · serveur ${r.serveur}`, bouton('rg-maj', LIBELLE_MAJ)),
      ])
      + '</div>';
  }

  function texteEtatSync() {
    if (!Etat.enLigne) return 'Hors ligne — les modifications repartiront au retour du réseau';
    if (Etat.derniereSync) return `Dernière synchronisation à ${UI.heure(Etat.derniereSync)}`;
    return 'Pas encore synchronisé';
  }

  function majEtatSync() {
    const el = UI.$('rg-etat-sync');
    if (el) el.textContent = texteEtatSync();
  }

  async function surBascule(caseACocher) {
    const chemin = caseACocher.getAttribute('data-bascule');
    const cles = chemin.split('.');
    const derniere = cles.pop();
    let objet = Etat.reglages;
    for (const cle of cles) {
      if (!objet[cle] || typeof objet[cle] !== 'object') objet[cle] = {};
      objet = objet[cle];
    }
    const etat = caseACocher.checked;
    objet[derniere] = etat;
    if (chemin === 'demarrageAuto') {
      // One question to the host at a time: a second click meanwhile would be answered out of
      // order with the first.
      caseACocher.disabled = true;
      let accepte = false;
      try {
        accepte = await Pont.definirDemarrageAuto(etat);
      } finally {
        caseACocher.disabled = false;
      }
      if (accepte !== true) {
        Etat.reglages.demarrageAuto = !etat;
        caseACocher.checked = !etat;
        UI.message('Modification du démarrage automatique impossible', 'erreur');
      }
    }
    await enregistrer();
  }

  async function surChoix(liste) {
    const cle = liste.getAttribute('data-choix');
    const texte = liste.value;
    const nombre = Number(texte);
    Etat.reglages[cle] = texte.trim() !== '' && Number.isFinite(nombre) ? nombre : texte;
    Etat.reglages = normaliserReglages(Etat.reglages);
    await enregistrer();
    if (cle === 'theme') await UI.appliquerTheme();
    else if (cle === 'verrouillageMinutes') Auth.demarrerSurveillanceInactivite();
    else if (cle === 'syncMinutes') Sync.demarrerMinuterie();
  }

  async function synchroniser() {
    UI.message('Synchronisation…', 'info');
    await Sync.reprendre();
    majEtatSync();
  }

  // The sign-out sends nothing: a change the server has not confirmed lives only in the local
  // vault it wipes, so the user is told, and may synchronise first or keep the session.
  function deconnecter() {
    if (!Sync.nonConfirme()) {
      UI.confirmer({
        titre: 'Se déconnecter',
        message: 'Le coffre local et le jeton de ce poste seront effacés. Vos données restent sur le serveur.',
        libelle: 'Déconnecter',
        danger: true,
        action: () => { Auth.deconnecter(); },
      });
      return;
    }
    UI.dialogue({
      titre: 'Se déconnecter',
      largeur: 420,
      corps: '<p class="dlg-texte">Des modifications faites sur ce poste n\'ont pas encore été confirmées par le serveur. '
        + 'Se déconnecter maintenant les effacera définitivement avec le coffre local.</p>',
      actions: '<button type="button" class="btn" id="dlg-non">Annuler</button>'
        + '<button type="button" class="btn btn-primaire" id="dlg-synchroniser">Synchroniser</button>'
        + '<button type="button" class="btn btn-danger" id="dlg-oui">Déconnecter</button>',
    });
    UI.$('dlg-non').addEventListener('click', () => UI.fermer());
    UI.$('dlg-synchroniser').addEventListener('click', async () => {
      UI.fermer();
      const session = Etat.session;
      await Sync.reprendre();
      if (Etat.session !== session || Etat.verrouille) return;
      if (Sync.nonConfirme()) UI.message('Le serveur n\'a pas confirmé les modifications : elles restent sur ce poste.', 'erreur');
      deconnecter();
    });
    UI.$('dlg-oui').addEventListener('click', () => {
      UI.fermer();
      Auth.deconnecter();
    });
  }

  function baseServeur() {
    const adresse = Etat.reglages.serveur ? Etat.reglages.serveur : REGLAGES_DEFAUT.serveur;
    return String(adresse).replace(/\/+$/, '');
  }

  // The update file comes from the network: only an address the host's opener accepts is
  // handed to it, read by the host's own rules rather than by the URL parser, which mends what
  // the host refuses ("https:///x" gets a host, a backslash turns into "/", "@" and non-ASCII
  // hosts pass): https, a host of plain letters, digits, ".", "-" and "_" or a bracketed IPv6
  // literal, an optional port from 1 to 65535, no user information, and nothing but printable
  // ASCII other than a backslash.
  const ADRESSE_OUVRABLE = /^https:\/\/(?:[a-z0-9._-]+|\[[0-9a-f:.]+\])(?::(\d{0,5}))?(?:[/?#].*)?$/i;

  function adresseSure(valeur) {
    if (typeof valeur !== 'string' || !/^[\x21-\x5b\x5d-\x7e]+$/.test(valeur)) return false;
    const lue = ADRESSE_OUVRABLE.exec(valeur);
    const port = lue ? lue[1] : undefined;
    return lue !== null && (port === undefined || port === '' || (Number(port) >= 1 && Number(port) <= 65535));
  }

  // A published version or its notes, as text; null for a value that is neither text nor a
  // number, which makes the file unusable.
  function texteOuNul(v) {
    if (typeof v === 'string') return v;
    if (typeof v === 'number' && Number.isFinite(v)) return String(v);
    return null;
  }

  async function lireMiseAJour(base) {
    const reponse = await fetch(base + FICHIER_MISE_A_JOUR, { method: 'GET', cache: 'no-store' });
    if (reponse.status < 200 || reponse.status > 299) throw new Error('statut');
    const donnees = JSON.parse(await reponse.text());
    const info = donnees && typeof donnees === 'object' && !Array.isArray(donnees) ? donnees : {};
    const version = info.version === undefined || info.version === null ? '' : texteOuNul(info.version);
    if (version === null) throw new Error('version illisible');
    const notes = texteOuNul(info.notes);
    return { version, notes: notes === null ? '' : notes, url: info.url };
  }

  function proposer(info, base) {
    const notes = info.notes !== '' ? `<p class="dlg-texte">${e(info.notes)}</p>` : '';
    UI.dialogue({
      titre: 'Mise à jour disponible',
      largeur: 440,
      corps: `<p class="dlg-texte">La version <strong>${e(info.version)}</strong> est disponible`
        + ` (vous utilisez la ${e(Etat.version)}).</p>${notes}`,
      actions: bouton('maj-plus-tard', 'Plus tard') + bouton('maj-ouvrir', 'Télécharger', 'btn btn-primaire'),
    });
    UI.$('maj-plus-tard').addEventListener('click', () => UI.fermer());
    UI.$('maj-ouvrir').addEventListener('click', () => {
      UI.fermer();
      if (!Pont.estNatif()) return;
      const adresse = adresseSure(info.url) ? info.url : base + PAGE_TELECHARGEMENT;
      const ouvreur = globalThis.__TAVISEN__ && globalThis.__TAVISEN__.opener;
      Promise.resolve().then(() => {
        if (!ouvreur || typeof ouvreur.openUrl !== 'function') throw new Error('pas d\'ouvreur');
        return ouvreur.openUrl(adresse);
      }).catch(() => { UI.message(OUVERTURE_IMPOSSIBLE, 'erreur'); });
    });
  }

  async function verifierMiseAJour() {
    const bouton = UI.$('rg-maj');
    if (bouton) {
      bouton.disabled = true;
      bouton.textContent = 'Vérification…';
    }
    // An answer that arrives once the vault has been locked (even if it was opened again
    // since) belongs to a session that is over: it shows nothing, over the sign-in screen or
    // the next session.
    const session = Etat.session;
    const perimee = () => Etat.verrouille || Etat.session !== session;
    try {
      const base = baseServeur();
      let info;
      try {
        info = await lireMiseAJour(base);
      } catch {
        if (!perimee()) UI.message('Vérification impossible', 'erreur');
        return;
      }
      if (perimee()) return;
      if (info.version !== '' && info.version !== Etat.version) proposer(info, base);
      else UI.message('Tavisen est à jour', 'succes');
    } finally {
      if (bouton) {
        bouton.disabled = false;
        bouton.textContent = LIBELLE_MAJ;
      }
    }
  }

  function cabler() {
    const contenu = UI.$('contenu') || document;
    for (const caseACocher of contenu.querySelectorAll('input[data-bascule]')) {
      caseACocher.addEventListener('change', () => { surBascule(caseACocher).catch(() => {}); });
    }
    for (const liste of contenu.querySelectorAll('select[data-choix]')) {
      liste.addEventListener('change', () => { surChoix(liste).catch(() => {}); });
    }
    const sur = (id, action) => {
      const el = UI.$(id);
      if (el) el.addEventListener('click', () => { Promise.resolve().then(action).catch(() => {}); });
    };
    sur('rg-sync', synchroniser);
    sur('rg-verrouiller', () => Auth.verrouiller());
    sur('rg-deconnecter', deconnecter);
    sur('rg-maj', verifierMiseAJour);
    majEtatSync();
  }

  return { rendre, cabler, enregistrer, verifierMiseAJour };
})();
