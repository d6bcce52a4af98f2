// The page's one door to the host. Inside the desktop client the host injects, before any
// script runs, the global object `__TAVISEN__`, one member per facility:
//   core.invoke(nom, arguments)            → promise of the command's JSON answer; rejects with
//                                            the host's French failure text
//   event.listen(nom, action)              → promise of a function that stops listening
//   window.getCurrentWindow().theme()      → promise of "dark", "light" or null
//   clipboardManager.writeText(texte), .readText()
//   notification.isPermissionGranted()     → promise of a boolean
//   notification.requestPermission()       → promise of "granted" or another state
//   notification.sendNotification({ title, body })
//   globalShortcut.register(combinaison, action), .unregister(combinaison)
//   opener.openUrl(adresse)                (called by the settings view only)
// Any member may be missing; each operation then answers its fallback. Outside the client
// (an ordinary browser, Node) local files live in memory only, so nothing of the vault is
// ever left in a browser's storage.
const Pont = (() => {
  'use strict';

  // Decided once: a bridge object that appears later is not trusted to be the host's.
  const pont = typeof globalThis.__TAVISEN__ === 'object' && globalThis.__TAVISEN__ !== null
    ? globalThis.__TAVISEN__
    : null;
  const natif = pont !== null;

  const memoire = new Map();
  let notificationsAutorisees = null;
  const raccourcisPoses = new Set();

  const facilite = (nom) => {
    const f = natif ? pont[nom] : null;
    return f && typeof f === 'object' ? f : null;
  };
  const rien = () => {};

  async function invoquer(commande, args = {}) {
    const core = facilite('core');
    if (!core || typeof core.invoke !== 'function') {
      throw new Error('commande native indisponible hors du client');
    }
    return core.invoke(commande, args);
  }

  async function ecrireLocal(nom, contenu) {
    if (!natif) {
      memoire.set(String(nom), String(contenu));
      return null;
    }
    await invoquer('local_ecrire', { nom, contenu });
    return null;
  }

  async function lireLocal(nom) {
    if (!natif) {
      const texte = memoire.get(String(nom));
      return texte === undefined ? null : texte;
    }
    const texte = await invoquer('local_lire', { nom });
    return texte === undefined ? null : texte;
  }

  async function supprimerLocal(nom) {
    if (!natif) {
      memoire.delete(String(nom));
      return null;
    }
    await invoquer('local_supprimer', { nom });
    return null;
  }

  async function toutEffacerLocal() {
    if (!natif) {
      memoire.clear();
      return null;
    }
    await invoquer('local_tout_effacer');
    return null;
  }

  const fenetre = (commande) => async () => {
    if (!natif) return null;
    await invoquer(commande);
    return null;
  };

  function pressePapiersWeb() {
    const nav = globalThis.navigator;
    return nav && nav.clipboard ? nav.clipboard : null;
  }

  async function copier(texte) {
    const presse = facilite('clipboardManager');
    if (presse && typeof presse.writeText === 'function') {
      await presse.writeText(String(texte));
      return;
    }
    const web = pressePapiersWeb();
    if (!web || typeof web.writeText !== 'function') throw new Error('presse-papiers indisponible');
    await web.writeText(String(texte));
  }

  async function lirePressePapiers() {
    try {
      const presse = facilite('clipboardManager');
      const source = presse && typeof presse.readText === 'function' ? presse : pressePapiersWeb();
      if (!source || typeof source.readText !== 'function') return null;
      const texte = await source.readText();
      return typeof texte === 'string' ? texte : null;
    } catch {
      return null;
    }
  }

  async function notifier(titre, corps) {
    const notif = facilite('notification');
    if (!notif) return false;
    try {
      if (notificationsAutorisees === null) {
        let accorde = (await notif.isPermissionGranted()) === true;
        if (!accorde) accorde = (await notif.requestPermission()) === 'granted';
        notificationsAutorisees = accorde;
      }
      if (!notificationsAutorisees) return false;
      const envoi = notif.sendNotification({ title: String(titre), body: String(corps) });
      if (envoi && typeof envoi.catch === 'function') envoi.catch(rien);
      return true;
    } catch {
      return false;
    }
  }

  async function demarrageAuto() {
    if (!natif) return false;
    try {
      return (await invoquer('demarrage_auto_actif')) === true;
    } catch {
      return false;
    }
  }

  async function definirDemarrageAuto(actif) {
    if (!natif) return false;
    try {
      await invoquer('demarrage_auto_definir', { actif: actif === true });
      return true;
    } catch {
      return false;
    }
  }

  async function poserRaccourci(combinaison, action) {
    const raccourcis = facilite('globalShortcut');
    if (!raccourcis || typeof combinaison !== 'string' || combinaison === '') return false;
    try {
      if (raccourcisPoses.has(combinaison)) {
        await raccourcis.unregister(combinaison);
        raccourcisPoses.delete(combinaison);
      }
      await raccourcis.register(combinaison, action);
      raccourcisPoses.add(combinaison);
      return true;
    } catch {
      return false;
    }
  }

  async function retirerTousRaccourcis() {
    const raccourcis = facilite('globalShortcut');
    if (raccourcis) {
      for (const combinaison of raccourcisPoses) {
        try {
          await raccourcis.unregister(combinaison);
        } catch {
          // The set is emptied anyway: a shortcut the shell refuses to drop is not ours to retry.
        }
      }
    }
    raccourcisPoses.clear();
  }

  async function ecouter(nom, action) {
    const evenements = facilite('event');
    if (!evenements || typeof evenements.listen !== 'function') return rien;
    try {
      const arreter = await evenements.listen(nom, action);
      return typeof arreter === 'function' ? arreter : rien;
    } catch {
      return rien;
    }
  }

  function themeDuWeb() {
    try {
      const requete = globalThis.matchMedia && globalThis.matchMedia('(prefers-color-scheme: dark)');
      return requete && requete.matches ? 'sombre' : 'clair';
    } catch {
      return 'clair';
    }
  }

  async function themeSysteme() {
    const fen = facilite('window');
    if (fen && typeof fen.getCurrentWindow === 'function') {
      try {
        const theme = await fen.getCurrentWindow().theme();
        if (theme === 'dark') return 'sombre';
        if (theme === 'light') return 'clair';
      } catch {
        // The web platform's preference answers instead.
      }
    }
    return themeDuWeb();
  }

  async function version() {
    if (!natif) return '0.0.0-dev';
    try {
      const texte = await invoquer('version_application');
      return typeof texte === 'string' && texte !== '' ? texte : '0.0.0';
    } catch {
      return '0.0.0';
    }
  }

  return {
    estNatif: () => natif,
    invoquer,
    ecrireLocal,
    lireLocal,
    supprimerLocal,
    toutEffacerLocal,
    reduire: fenetre('fenetre_reduire'),
    agrandir: fenetre('fenetre_agrandir'),
    masquer: fenetre('fenetre_masquer'),
    afficher: fenetre('fenetre_afficher'),
    quitter: fenetre('quitter'),
    copier,
    lirePressePapiers,
    notifier,
    demarrageAuto,
    definirDemarrageAuto,
    poserRaccourci,
    retirerTousRaccourcis,
    ecouter,
    themeSysteme,
    version,
  };
})();
