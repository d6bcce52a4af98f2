// The account view: the devices registered on the user's account, as the server keeps them,
// with this client's rows marked and a revoke button on the others' and its own. The list
// lives in memory only, and only until the lock.
const Compte = (() => {
  'use strict';

  // The two values this client registers with (see Auth's device description).
  const CLIENT_ICI = 'bureau-windows';
  const NOM_ICI = 'Client Windows';
  const SESSION_EXPIREE = 'Session expirée. Reconnectez-vous.';

  let appareils = null;
  let chargement = false;
  // Set when a load has failed while the view was on screen: the drawing that follows says so
  // instead of trying again at once; the one after it tries again.
  let echecAMontrer = false;
  // Every forgetting bumps it: a load that started before must not bring its list back.
  let generation = 0;

  const e = (v) => UI.echapper(v);
  const estRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
  const texte = (v) => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
  const present = (v) => v !== undefined && v !== null && v !== '' && v !== 0 && v !== false;

  function redessiner() {
    if (Etat.vue === 'compte' && typeof App !== 'undefined' && App) App.rafraichirVue();
  }

  function sessionRefusee(erreur) {
    if (erreur && erreur.status === 401 && typeof Auth !== 'undefined' && Auth) {
      Auth.verrouiller(SESSION_EXPIREE);
      return true;
    }
    return false;
  }

  function oublier() {
    appareils = null;
    chargement = false;
    echecAMontrer = false;
    generation += 1;
  }

  // A list as the server gave it, without the members that are not records; null when the
  // answer does not hold one.
  function listeDe(reponse) {
    if (!estRecord(reponse)) return null;
    if (reponse.devices === undefined) return [];
    return Array.isArray(reponse.devices) ? reponse.devices.filter(estRecord) : null;
  }

  async function charger() {
    if (chargement) return;
    chargement = true;
    const tour = generation;
    let liste = null;
    let erreur = null;
    try {
      liste = listeDe(await Api.mesAppareils());
    } catch (err) {
      erreur = err;
    }
    if (tour !== generation) return;
    chargement = false;
    // A refused token is a session that has ended (this device revoked, for one): lock, as
    // every other refusal does.
    if (sessionRefusee(erreur)) return;
    appareils = liste;
    echecAMontrer = liste === null && Etat.vue === 'compte';
    redessiner();
  }

  const estIci = (a) => a.clientId === CLIENT_ICI || a.name === NOM_ICI;

  function idRevocable(id) {
    return (typeof id === 'number' || (typeof id === 'string' && id.trim() !== '')) && Number.isFinite(Number(id));
  }

  function rangee(a) {
    const nom = texte(a.name);
    const ici = estIci(a) ? ' <b class="ici">cet appareil</b>' : '';
    const details = [texte(a.browser), texte(a.os)].filter((x) => x !== '').join(' · ');
    const vu = present(a.lastSeen) ? ` · vu le ${UI.dateCourte(a.lastSeen)}` : '';
    let fin = '';
    if (a.status === 'revoked') fin = '<span class="marque alerte">révoqué</span>';
    else if (idRevocable(a.id)) {
      fin = `<button type="button" class="btn-icone" title="Révoquer" aria-label="Révoquer" data-revoquer-appareil="${e(a.id)}">`
        + `${UI.glyphe('logout', 15)}</button>`;
    }
    return `<div class="pg-ligne"><span class="pg-glyphe">${UI.glyphe('monitor', 15)}</span>`
      + `<div class="pg-texte"><span>${e(nom === '' ? 'Appareil' : nom)}${ici}</span>`
      + `<small>${e(details === '' ? '—' : details)}${e(vu)}</small></div>${fin}</div>`;
  }

  function corps() {
    if (appareils === null) {
      if (echecAMontrer) {
        echecAMontrer = false;
        return '<p class="note-discrete">Liste des appareils indisponible.</p>';
      }
      if (!chargement) charger().catch(() => {});
      return `<p class="note-discrete">${UI.glyphe('refresh', 14)} Chargement…</p>`;
    }
    if (appareils.length === 0) return '<p class="note-discrete">Aucun appareil enregistré.</p>';
    return appareils.map(rangee).join('');
  }

  function rendre() {
    const liste = corps();
    const nombre = appareils && appareils.length > 0 ? ` <b>${e(appareils.length)}</b>` : '';
    return '<div class="page"><div class="page-tete"><h1>Compte</h1>'
      + '<p>Les appareils reliés à ce compte, tels que le serveur les connaît.</p></div>'
      + `<section class="carte"><h2 class="carte-titre">Appareils${nombre}</h2>${liste}`
      + '<p class="note-discrete">Révoquer un appareil le déconnecte ; il devra à nouveau'
      + ' déverrouiller le coffre avec le mot de passe maître.</p></section></div>';
  }

  async function revoquer(id) {
    try {
      await Api.actionAppareil(Number(id), 'revoke');
    } catch (err) {
      UI.message('Révocation impossible', 'erreur');
      sessionRefusee(err);
      return;
    }
    oublier();
    await charger();
    UI.message('Appareil révoqué', 'succes');
  }

  function cabler() {
    const contenu = UI.$('contenu') || document;
    for (const b of contenu.querySelectorAll('[data-revoquer-appareil]')) {
      b.addEventListener('click', () => {
        const id = b.getAttribute('data-revoquer-appareil');
        UI.confirmer({
          titre: 'Révoquer cet appareil',
          message: 'Il sera déconnecté et devra à nouveau déverrouiller le coffre.',
          libelle: 'Révoquer',
          danger: true,
          action: () => { revoquer(id).catch(() => {}); },
        });
      });
    }
  }

  function reinitialiser() {
    oublier();
  }

  return { charger, rendre, cabler, reinitialiser };
})();
