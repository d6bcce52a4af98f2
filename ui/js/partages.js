// The sharing view, and the owner of the user's sharing key pair while the vault is unlocked:
// the pair is opened from the account settings, or made and stored there when it is missing or
// no longer opens. Received shares come from other users: every member of a share and of its
// payload is untrusted, and a share that cannot be used shows as unreadable, never as a fault.
const Partages = (() => {
  'use strict';

  const ALGO = 'RSA-OAEP-2048';
  const SESSION_EXPIREE = 'Session expirée. Reconnectez-vous.';
  const PARAMETRES_ILLISIBLES = 'Les paramètres de votre compte n\'ont pas pu être lus : '
    + 'réessayez après la prochaine synchronisation.';
  // A share's encrypted item beyond this many characters is not opened: no vault item comes
  // near it, and one sender must not be able to stall the view or swell the vault.
  const CHIFFRE_MAX = 4 * 1024 * 1024;
  const TROP_GRAND = 'Cet élément est trop volumineux pour être partagé.';

  let recus = null;
  let envoyes = [];
  let dechiffres = null;
  let chargement = false;
  // Bumped by every reset: a load that started before a lock changes nothing when it ends.
  let generation = 0;
  // Per session, so that they leave with it: the running key check, shared by every caller
  // (the view, the background load and a send may ask at once, and the account must get one
  // pair), and the pair the session holds with the record it came from.
  const assurances = new WeakMap();
  const paires = new WeakMap();

  const e = (v) => UI.echapper(v);
  const g = (nom, taille) => UI.glyphe(nom, taille);
  const estRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
  const actif = (session) => Boolean(session) && Etat.session === session && !Etat.verrouille;
  const texte = (v) => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
  const idValide = (id) => (typeof id === 'string' && id !== '') || (typeof id === 'number' && Number.isFinite(id));
  const vueCourante = () => Etat.vue === 'partages';

  // A load that ends while the user fills the send form must not wipe what was chosen and typed
  // (the shell keeps that), nor the outcome line of the last send. `perime`: a line this redraw
  // clears, as a send's redraw clears its own success line; a later send's line stays.
  function redessiner(perime = null) {
    if (!vueCourante() || typeof App === 'undefined' || !App || typeof App.rafraichirEnGardant !== 'function') return;
    const avant = UI.$('pg-resultat');
    const resultatAvant = avant ? avant.innerHTML : '';
    App.rafraichirEnGardant();
    const zone = UI.$('pg-resultat');
    if (zone && resultatAvant !== '' && resultatAvant !== perime) zone.innerHTML = resultatAvant;
  }

  // The item identifier form of the vault: creation time in ms, then up to five base-36 digits
  // of a uniform fraction.
  function nouvelId(maintenant) {
    const tirage = new Uint32Array(1);
    crypto.getRandomValues(tirage);
    return `${Math.floor(maintenant)}${(tirage[0] / 4294967296).toString(36).slice(2, 7)}`;
  }

  // The server's table takes a share id as a number; an id of another form goes as it came.
  function idServeur(id) {
    return /^-?\d+$/.test(id) && Number.isSafeInteger(Number(id)) ? Number(id) : id;
  }

  // ---------------------------------------------------------------------------------------
  // The key pair

  const utilisable = (r) => estRecord(r) && estRecord(r.wrappedPrivate) && estRecord(r.publicJwk);

  async function ouvrirPaire(record, cleMaitre) {
    try {
      const clePrivee = await E2E.unwrapPrivateKey(record.wrappedPrivate, cleMaitre);
      return { record, clePrivee, jwkPublic: record.publicJwk };
    } catch {
      return null;
    }
  }

  async function nouvellePaire(cleMaitre) {
    const paire = await E2E.generateKeypair();
    const jwkPublic = await E2E.exportPublicJwk(paire.publicKey);
    const record = { publicJwk: jwkPublic, wrappedPrivate: await E2E.wrapPrivateKey(paire.privateKey, cleMaitre), algo: ALGO };
    return { record, clePrivee: paire.privateKey, jwkPublic };
  }

  function erreurVerrouille() {
    return new Error('coffre verrouillé');
  }

  const memeRecord = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  const stocke = () => (estRecord(Etat.parametres) ? Etat.parametres.keys : undefined);

  // The pair of the record the settings hold: the held one when it is that record's, else the
  // record opened, or null when there is none or it does not open. A synchronisation may
  // replace the settings while a record is being opened: they are looked at again then.
  async function paireDuRecord(tenue, cleMaitre, verifier) {
    for (;;) {
      const record = stocke();
      if (tenue && memeRecord(record, tenue.record)) return { paire: tenue, record };
      const paire = utilisable(record) ? await ouvrirPaire(record, cleMaitre) : null;
      verifier();
      if (memeRecord(stocke(), record)) return { paire, record };
    }
  }

  function tenir(session, tenue) {
    paires.set(session, tenue);
    session.clePrivee = tenue.clePrivee;
    session.jwkPublic = tenue.jwkPublic;
  }

  // The account has one pair: the one whose record the settings hold. A new one is made only
  // when no record opens, and goes in only over settings that still hold no record that opens.
  async function assurer(session) {
    const verifier = () => {
      if (!actif(session)) throw erreurVerrouille();
    };
    const cleMaitre = session.cleMaitre;
    if (!estRecord(Etat.parametres)) Etat.parametres = {};
    let tenue = paires.get(session) || null;
    let vu = await paireDuRecord(tenue, cleMaitre, verifier);
    if (!vu.paire && !tenue) {
      // Empty only because the server's copy could not be read: a new pair pushed now would
      // replace the account's settings, folders included.
      if (Sync.parametresIllisibles()) {
        const err = new Error(PARAMETRES_ILLISIBLES);
        err.parametresIllisibles = true;
        throw err;
      }
      tenue = await nouvellePaire(cleMaitre);
      verifier();
      // Made from settings that may be older than the account's (an offline unlock from an old
      // cache): a record that a synchronisation brought meanwhile wins, and the new pair goes.
      if (!memeRecord(stocke(), vu.record)) vu = await paireDuRecord(null, cleMaitre, verifier);
    }
    // No record that opens: the held or the new pair goes in, over one that does not open.
    const ranger = !vu.paire;
    if (vu.paire) tenue = vu.paire;
    tenir(session, tenue);
    if (ranger) Etat.parametres = { ...Etat.parametres, keys: tenue.record };
    const pousser = ranger || Sync.clesEnAttente();
    if (pousser) {
      await Sync.enregistrerParametres();
      verifier();
      // The push, or a synchronisation queued before it, may have found another client's
      // record on the server: that one is the account's pair, and ours was never published.
      vu = await paireDuRecord(tenue, cleMaitre, verifier);
      if (!vu.paire) return true;
      tenue = vu.paire;
      tenir(session, tenue);
    }
    // Only the key of the record the settings hold, and only once the server holds it: a key
    // whose private half could still be lost with this session must not receive shares. The
    // engine publishes the key itself when its push put the record on the server.
    const publiee = pousser && memeRecord(Sync.clePubliee(), tenue.jwkPublic);
    if (!Sync.clesEnAttente() && !publiee && memeRecord(stocke(), tenue.record)) {
      try {
        await Api.publierClePublique(tenue.jwkPublic);
      } catch {
        // Made again at the next load or send.
      }
    }
    return true;
  }

  function assurerCles() {
    const session = Etat.session;
    if (!session || !session.cleMaitre || Etat.verrouille) return Promise.reject(erreurVerrouille());
    let enCours = assurances.get(session);
    if (!enCours) {
      enCours = assurer(session).finally(() => {
        if (assurances.get(session) === enCours) assurances.delete(session);
      });
      assurances.set(session, enCours);
    }
    return enCours;
  }

  // ---------------------------------------------------------------------------------------
  // Loading and decrypting

  // Only the members this view reads, each of the type it reads; entries without a usable id
  // cannot be acted on and are left out.
  function partagesDe(liste, membres) {
    return (Array.isArray(liste) ? liste : []).filter((p) => estRecord(p) && idValide(p.id)).map((p) => ({
      id: p.id,
      ...membres(p),
      at: typeof p.at === 'string' || typeof p.at === 'number' ? p.at : null,
      read: Api.drapeau(p.read),
    }));
  }
  const recusDe = (liste) => partagesDe(liste, (p) => ({ from: texte(p.from), ciphertext: p.ciphertext, wrappedKey: p.wrappedKey }));
  const envoyesDe = (liste) => partagesDe(liste, (p) => ({ to: texte(p.to) }));

  function copieChamps(fields) {
    const copie = {};
    if (!estRecord(fields)) return copie;
    for (const [cle, v] of Object.entries(fields)) {
      if (typeof v !== 'string' && typeof v !== 'number' && typeof v !== 'boolean') continue;
      // A member named "__proto__" stays a member.
      Object.defineProperty(copie, cle, { value: v, enumerable: true, writable: true, configurable: true });
    }
    return copie;
  }

  // The five members of a payload, each as the vault holds it; anything else the sender put
  // there is dropped. Null when the payload is not an object.
  function chargeUtile(objet) {
    if (!estRecord(objet)) return null;
    return {
      type: typeof objet.type === 'string' && objet.type !== '' ? objet.type : 'login',
      name: texte(objet.name),
      fields: copieChamps(objet.fields),
      notes: typeof objet.notes === 'string' ? objet.notes : '',
      tags: Array.isArray(objet.tags) ? objet.tags.filter((t) => typeof t === 'string') : [],
    };
  }

  const tropGrand = (partage) => typeof partage.ciphertext === 'string' && partage.ciphertext.length > CHIFFRE_MAX;

  async function ouvrirPartage(partage, clePrivee) {
    if (typeof partage.ciphertext !== 'string' || tropGrand(partage)) return null;
    try {
      return chargeUtile(await E2E.decryptFromSender(partage, clePrivee));
    } catch {
      return null;
    }
  }

  // Null when the session ended meanwhile.
  async function dechiffrerRecus(session, liste) {
    try {
      await assurerCles();
    } catch (err) {
      if (err && err.parametresIllisibles) return liste.map((p) => ({ ...p, entree: null, illisible: true, enAttente: true }));
      return [];
    }
    const sortie = [];
    for (const p of liste) {
      if (!actif(session)) return null;
      const entree = await ouvrirPartage(p, session.clePrivee);
      sortie.push({ ...p, entree, illisible: entree === null, tropGrand: tropGrand(p) });
    }
    return sortie;
  }

  async function charger() {
    const session = Etat.session;
    if (chargement || !actif(session)) return;
    const tour = generation;
    const aJour = () => tour === generation && actif(session);
    chargement = true;
    try {
      let listes = null;
      try {
        listes = await Promise.all([Api.partagesRecus(), Api.partagesEnvoyes()]);
      } catch {
        listes = null;
      }
      if (!aJour()) return;
      if (listes) {
        recus = recusDe(listes[0]);
        envoyes = envoyesDe(listes[1]);
        const liste = await dechiffrerRecus(session, recus);
        if (!aJour() || liste === null) return;
        dechiffres = liste;
      } else {
        if (recus === null) recus = [];
        if (dechiffres === null) dechiffres = [];
      }
    } catch {
      // A load never rejects: the lists keep what they held.
    } finally {
      if (tour === generation) {
        chargement = false;
        if (actif(session)) redessiner();
      }
    }
  }

  function nonLus() {
    return dechiffres ? dechiffres.filter((d) => !d.read).length : 0;
  }

  function reinitialiser() {
    generation += 1;
    recus = null;
    envoyes = [];
    dechiffres = null;
    chargement = false;
  }

  // ---------------------------------------------------------------------------------------
  // The view

  const envoyables = () => (Array.isArray(Etat.entrees) ? Etat.entrees : [])
    .filter((x) => estRecord(x) && !x.trashed && !x.archived && idValide(x.id));

  const nomDe = (x) => (texte(x.name) !== '' ? texte(x.name) : VaultModel.get(x.type).label);

  const boutonSupprimer = (id) => `<button type="button" class="btn-icone" data-supprimer="${e(id)}" `
    + `title="Supprimer" aria-label="Supprimer">${g('trash', 15)}</button>`;

  function ligneRecue(d) {
    if (d.illisible || !d.entree) {
      const titre = d.enAttente ? "Partage illisible pour l'instant" : 'Partage illisible';
      let raison = 'chiffré pour une clé que vous ne possédez plus';
      if (d.enAttente) raison = "les paramètres du compte n'ont pas pu être lus";
      else if (d.tropGrand) raison = 'trop volumineux pour être ouvert';
      return `<div class="pg-ligne"><span class="pg-glyphe danger">${g('alert', 15)}</span>`
        + `<div class="pg-texte"><span>${e(titre)}</span><small>de @${e(d.from)} · ${e(raison)}</small></div>`
        + `${boutonSupprimer(d.id)}</div>`;
    }
    const type = VaultModel.get(d.entree.type);
    const teinte = `--c:${VaultModel.colorCss(type.color)};--c-doux:${VaultModel.colorCss(type.color, 'soft')}`;
    return `<div class="pg-ligne${d.read ? '' : ' nouveau'}">`
      + `<span class="pg-glyphe" style="${e(teinte)}">${g(type.icon, 15)}</span>`
      + `<div class="pg-texte"><span>${e(nomDe(d.entree))}</span>`
      + `<small>${e(type.label)} · de @${e(d.from)} · ${e(UI.dateCourte(d.at))}</small></div>`
      + `<button type="button" class="btn" data-importer="${e(d.id)}">${g('download', 14)}Importer</button>`
      + `${boutonSupprimer(d.id)}</div>`;
  }

  function ligneEnvoyee(p) {
    return `<div class="pg-ligne"><span class="pg-glyphe">${g('share', 15)}</span>`
      + `<div class="pg-texte"><span>Partagé avec @${e(p.to)}</span>`
      + `<small>${e(UI.dateCourte(p.at))} · ${p.read ? 'ouvert' : 'non ouvert'}</small></div>`
      + `<button type="button" class="btn-icone" data-revoquer="${e(p.id)}" title="Révoquer" aria-label="Révoquer">`
      + `${g('trash', 15)}</button></div>`;
  }

  function rendre() {
    if (dechiffres === null && !chargement) charger();
    const items = envoyables();
    const options = items.length > 0
      ? items.map((x) => `<option value="${e(x.id)}">${e(nomDe(x))}</option>`).join('')
      : '<option value="">Coffre vide</option>';
    const h = [];
    h.push('<div class="page"><header class="page-tete"><h1>Partage sécurisé</h1>'
      + '<p>Transmettez un élément à un autre utilisateur Tavisen. Lui seul pourra le lire.</p></header>');
    h.push('<section class="carte"><h2 class="carte-titre">Envoyer un élément</h2><div class="grille-2">'
      + `<label class="champ"><span>Élément</span><select id="pg-entree">${options}</select></label>`
      + '<label class="champ"><span>Destinataire</span><input id="pg-destinataire" type="text" '
      + 'placeholder="identifiant Tavisen" spellcheck="false" autocomplete="off"></label></div>'
      + `<button type="button" id="pg-envoyer" class="btn btn-primaire"${items.length > 0 ? '' : ' disabled'}>`
      + `${g('share', 15)}Chiffrer et envoyer</button>`
      + '<p class="note-discrete">Chiffré pour la clé publique du destinataire (RSA-OAEP 2048). '
      + 'Le serveur ne voit que des données chiffrées.</p><div id="pg-resultat"></div></section>');
    const n = dechiffres ? dechiffres.length : 0;
    let recusHtml;
    if (dechiffres === null) recusHtml = `<p class="note-discrete">${g('refresh', 14)}Déchiffrement…</p>`;
    else if (n === 0) recusHtml = '<p class="note-discrete">Aucun élément partagé avec vous.</p>';
    else recusHtml = dechiffres.map(ligneRecue).join('');
    h.push(`<section class="carte"><h2 class="carte-titre">Reçus${n > 0 ? ` <b>${e(n)}</b>` : ''}</h2>${recusHtml}</section>`);
    if (envoyes.length > 0) {
      h.push(`<section class="carte"><h2 class="carte-titre">Envoyés <b>${e(envoyes.length)}</b></h2>`
        + `${envoyes.map(ligneEnvoyee).join('')}</section>`);
    }
    h.push('</div>');
    return h.join('');
  }

  function resultat(ton, texteLigne, glyphe) {
    const zone = UI.$('pg-resultat');
    if (!zone) return;
    const classe = ton ? `pg-msg ${ton}` : 'pg-msg';
    zone.innerHTML = `<div class="${classe}">${glyphe ? g(glyphe, 14) : ''}<span>${e(texteLigne)}</span></div>`;
  }

  // ---------------------------------------------------------------------------------------
  // Actions

  const chargeDe = (x) => ({
    type: x.type,
    name: x.name,
    fields: x.fields,
    notes: typeof x.notes === 'string' ? x.notes : '',
    tags: Array.isArray(x.tags) ? x.tags : [],
  });

  // The length of the encrypted item a payload gives: {"iv":"…","ct":"…"}, the IV's 12 bytes and
  // the ciphertext with its 16-byte tag in Base64.
  function longueurChiffree(charge) {
    const octets = new TextEncoder().encode(JSON.stringify(charge)).length;
    return 33 + 4 * Math.ceil((octets + 16) / 3);
  }

  async function envoyer() {
    const session = Etat.session;
    const choix = UI.$('pg-entree');
    const champ = UI.$('pg-destinataire');
    // The option's value exactly: ids are compared as text, and " 5" is not "5".
    const id = choix ? choix.value : '';
    const destinataire = champ ? champ.value.trim() : '';
    if (id === '' || destinataire === '') {
      resultat('erreur', 'Choisissez un élément et un destinataire.');
      return;
    }
    if (!actif(session)) return;
    if (destinataire === session.username) {
      resultat('erreur', 'Vous ne pouvez pas vous partager un élément à vous-même.');
      return;
    }
    const item = (Array.isArray(Etat.entrees) ? Etat.entrees : []).find((x) => estRecord(x) && String(x.id) === id);
    if (!item) return;
    const charge = chargeDe(item);
    // The recipient's client would refuse to open it.
    if (longueurChiffree(charge) > CHIFFRE_MAX) {
      resultat('erreur', TROP_GRAND);
      return;
    }
    resultat('', 'Chiffrement et envoi…', 'refresh');
    const bouton = UI.$('pg-envoyer');
    if (bouton) bouton.disabled = true;
    // Every request reads the token of the session unlocked at that moment: after a lock, and
    // perhaps another account's unlock, nothing of this send may go out.
    const encore = () => {
      if (!actif(session)) throw erreurVerrouille();
    };
    let etape = 'cles';
    try {
      await assurerCles();
      encore();
      etape = 'destinataire';
      const reponse = await Api.clePubliqueDe(destinataire);
      encore();
      etape = 'envoi';
      const cle = await E2E.importPublicJwk(estRecord(reponse) ? reponse.publicJwk : undefined);
      encore();
      const enveloppe = await E2E.encryptForRecipient(charge, cle);
      encore();
      await Api.creerPartage({ to_username: destinataire, ciphertext: enveloppe.ciphertext, wrapped_key: enveloppe.wrappedKey });
    } catch (err) {
      if (!actif(session)) return;
      if (bouton) bouton.disabled = false;
      let message;
      if (err && err.parametresIllisibles) message = PARAMETRES_ILLISIBLES;
      else if (etape === 'destinataire' && err && err.status === 404) {
        message = "Ce destinataire n'a pas encore de clé publique : il doit se connecter au moins une fois.";
      } else message = err && typeof err.message === 'string' && err.message !== '' ? err.message : 'Envoi impossible.';
      resultat('erreur', message);
      return;
    }
    if (!actif(session)) return;
    if (bouton) bouton.disabled = false;
    resultat('succes', `Envoyé à @${destinataire}, chiffré de bout en bout.`, 'check');
    const zone = UI.$('pg-resultat');
    const succes = zone ? zone.innerHTML : null;
    UI.message('Partage envoyé', 'succes');
    if (champ) champ.value = '';
    try {
      const liste = await Api.partagesEnvoyes();
      if (actif(session)) envoyes = envoyesDe(liste);
    } catch {
      // The previous list stays.
    }
    if (actif(session)) redessiner(succes);
  }

  async function importer(id) {
    const session = Etat.session;
    const d = (dechiffres || []).find((x) => String(x.id) === id);
    if (!d || !d.entree || !actif(session)) return;
    const p = d.entree;
    const maintenant = Date.now();
    const item = VaultModel.normalize({
      type: p.type,
      name: p.name !== '' ? p.name : VaultModel.get(p.type).label,
      fields: { ...p.fields },
      notes: p.notes,
      tags: p.tags.slice(),
      id: nouvelId(maintenant),
      created: maintenant,
      updated: maintenant,
      favourite: false,
      passwordHistory: [],
    });
    Etat.entrees = [...Etat.entrees, item];
    try {
      await Sync.enregistrer();
    } catch {
      if (!actif(session)) return;
      Etat.entrees = Etat.entrees.filter((x) => !estRecord(x) || x.id !== item.id);
      // The save sealed the new item into the cache before its task ran: taken back here, it
      // must not come back from there at the next unlock.
      Sync.rafraichirCache();
      UI.message('Import impossible', 'erreur');
      return;
    }
    if (!actif(session)) return;
    UI.message('Importé dans votre coffre', 'succes');
    Api.marquerPartageLu(String(d.id)).catch(() => {});
    const marquer = (x) => (String(x.id) === id ? { ...x, read: true } : x);
    if (dechiffres) dechiffres = dechiffres.map(marquer);
    if (recus) recus = recus.map(marquer);
    redessiner();
  }

  // Received or sent alike. Gone from the lists only once the server has agreed: a revoked
  // share that the recipient can still open must not look revoked. One the server no longer
  // knows (the sender revoked it, or another device deleted it) is gone all the same.
  async function supprimer(id) {
    const session = Etat.session;
    if (!actif(session)) return;
    let supprime = true;
    try {
      await Api.supprimerPartage(idServeur(id));
    } catch (err) {
      if (!actif(session)) return;
      if (err && err.status === 401) {
        Auth.verrouiller(SESSION_EXPIREE);
        return;
      }
      supprime = Boolean(err) && err.status === 404;
    }
    if (!actif(session)) return;
    if (!supprime) {
      UI.message('Suppression impossible', 'erreur');
      return;
    }
    const autre = (x) => String(x.id) !== id;
    if (recus) recus = recus.filter(autre);
    if (dechiffres) dechiffres = dechiffres.filter(autre);
    envoyes = envoyes.filter(autre);
    UI.message('Partage supprimé', 'succes');
    redessiner();
  }

  function cabler() {
    const bouton = UI.$('pg-envoyer');
    if (bouton) bouton.addEventListener('click', () => { envoyer().catch(() => {}); });
    const sur = (attribut, action) => {
      for (const b of document.querySelectorAll(`#contenu [${attribut}]`)) {
        b.addEventListener('click', () => {
          b.disabled = true;
          action(b.getAttribute(attribut)).catch(() => {}).finally(() => { b.disabled = false; });
        });
      }
    };
    sur('data-importer', importer);
    sur('data-supprimer', supprimer);
    sur('data-revoquer', supprimer);
  }

  return {
    rendre,
    cabler,
    charger,
    nonLus,
    reinitialiser,
    assurerCles,
  };
})();
