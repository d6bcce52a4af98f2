'use strict';
// A publish still on the wire while its session ends and the account opens again: every order
// in which the server can apply it (or refuse it with a 500), its answer can reach the page (in
// time or past its delay, or be cut), a synchronisation can run while it may still land, the
// vault can lock (or the user sign out, or the program quit and start again over the same
// sealed files), an unlock can go (its load answered before or after the server applied the
// publish, its decryption held, its tail before the vault shows open), fail, be interrupted by a
// lock or a quit, fall back to the cache at the page's delay, or be another account's, and
// another device can add an item (and delete it again) or delete the published one. Each order
// ends with the vault opened again from the sealed files, so that what only memory held counts.
// The orders are generated, and a seeded draw of them runs.
//
//   TAVISEN_ORDRES=n     how many orders to draw (default 700, as many of each kind of unlock; "tous" for every one)
//   TAVISEN_GRAINE=k     the draw's seed (a new one at each run otherwise; failures name it)
//   TAVISEN_ORDRE=text   one order only, as a failure names it ("diff tard verrou X echec: A D F U1 R E O V")
//   TAVISEN_GENRES=a,b   only the orders of these kinds of unlock (for instance "quittee")
//   TAVISEN_PART=i/n     the i-th of n shares of the orders chosen (0 ≤ i < n), to spread them over processes

const test = require('node:test');
const assert = require('node:assert/strict');
const { randomInt } = require('node:crypto');
const { demarrer } = require('../../serveur/serveur.js');
const { clesDe, semerCompte } = require('../../serveur/comptes.js');
const { Pair } = require('../../serveur/pair.js');
const {
  seme, creerPage, fauxStockage, item, versHote, horlogePage, retenues, auRepos, quitter, processus, jusqua, reglee,
  attendreQue, aleatoire, commencerOuverture: commencerOuvertureAvecCle, ouvrir: ouvrirAvecCle,
} = require('./outils.js');

const SEL = 'sel-des-ordres';

// ——— The orders ———

// A: the server applies the held publish (refus: answers it 500 instead). R: its answer reaches
// the page (coupure: the connection is cut instead, once the server applied it). D: the page's
// delay for it passes. S (tard+synchro): a synchronisation while it may still land. F: the vault
// locks, the user signs out, or the program quits: the host asks the page to end what is under
// way and ends the process once it answers or only waits for what the test holds, and a new
// page starts over the same sealed files. O: the other device adds W, or deletes x (which needs
// x landed); Z (WZ): it deletes W again. Then the first unlock after F, of one of these kinds:
//   ok           U1 its load goes out, U2 the server answers it, U3 its decryption goes on and
//                the load returns, T its tail ends: the vault shows open, L it locks again;
//   echec, refus U1, E the load is answered 503 (refus: 401) and the unlock gives up, V a later
//                unlock;
//   interrompue  U1 U2 U3 as for ok, with G, a lock, somewhere between U1 and U3, then V;
//   quittee      U1 U2 U3 as for ok, with Q, the program's quit and restart, somewhere after U1,
//                then V, an unlock of the new page;
//   horsligne    U1, H the page's delay for the load passes and the unlock falls back to the
//                sealed cache, U3, T, L;
//   autre, autre-echec
//                B1 another account's unlock sends its load, B2 the server answers it (503 for
//                autre-echec), V the other account locks and this one unlocks.
const ETAPES_OUVERTURE = {
  ok: ['U1', 'U2', 'U3', 'T', 'L'],
  echec: ['U1', 'E', 'V'],
  refus: ['U1', 'E', 'V'],
  interrompue: ['U1', 'U2', 'U3', 'G', 'V'],
  horsligne: ['U1', 'H', 'U3', 'T', 'L'],
  autre: ['B1', 'B2', 'V'],
  'autre-echec': ['B1', 'B2', 'V'],
  quittee: ['U1', 'U2', 'U3', 'Q', 'V'],
};
// Steps that may come anywhere after U1, the unlock's other steps going on around them.
const INTERRUPTIONS = ['G', 'Q'];

function contraintes(variante) {
  const etapes = ETAPES_OUVERTURE[variante.ouverture];
  const avant = [['A', 'R'], ['F', etapes[0]]];
  const chaine = etapes.filter((e) => !INTERRUPTIONS.includes(e));
  for (let i = 1; i < chaine.length; i += 1) avant.push([chaine[i - 1], chaine[i]]);
  if (etapes.includes('G')) avant.push(['U1', 'G'], ['G', 'U3'], ['G', 'V']);
  if (etapes.includes('Q')) avant.push(['U1', 'Q'], ['Q', 'V']);
  if (variante.tard) avant.push(['D', 'R']);
  // In time: the answer comes before the page's clock moves at all.
  else if (etapes.includes('H') && variante.fin !== 'quitter') avant.push(['R', 'H']);
  if (variante.synchro) avant.push(['D', 'S'], ['S', 'F']);
  if (variante.autre === 'X') avant.push(['A', 'O']);
  if (variante.autre === 'WZ') {
    avant.push(['O', 'Z']);
    // Added before a publish that lands, W may be purged by it: that is the rows of W.
    if (variante.issue !== 'refus') avant.push(['A', 'O']);
  }
  return avant;
}

// The page's one clock also bounds every load on the wire: the publish's delay cannot pass
// while one waits without giving it up too, and the cache fall-back's own advance of the clock
// would release the publish, so that its delay comes first. A page started after a quit has a
// clock of its own.
function exclu(variante, rang) {
  if (!variante.tard || variante.fin === 'quitter') return false;
  const etapes = ETAPES_OUVERTURE[variante.ouverture];
  if (etapes.includes('H')) return rang('D') > rang('U1');
  const [depart, reponse] = etapes[0] === 'B1' ? ['B1', 'B2'] : ['U1', etapes.includes('E') ? 'E' : 'U2'];
  return rang(depart) < rang('D') && rang('D') < rang(reponse);
}

// What each step touches: two neighbours that touch nothing in common can be swapped without
// changing anything, and such orders count once. The answer reaching an open vault sends what
// waited, so it touches the server as well; so does every step that an answer of the server
// ends.
const TOUCHE = {
  A: ['serveur'], O: ['serveur'], Z: ['serveur'], U2: ['serveur', 'page'], R: ['serveur', 'page'],
  S: ['serveur', 'page'], D: ['page'], F: ['page'], U1: ['page'], U3: ['page'], T: ['page'], G: ['page'],
  Q: ['page'], H: ['page'], L: ['page'], E: ['serveur', 'page'], V: ['serveur', 'page'], B1: ['page'],
  B2: ['serveur', 'page'],
};
const independants = (a, b) => !TOUCHE[a].some((r) => TOUCHE[b].includes(r));

// Every order of the steps that the constraints allow, once per class of orders that differ
// only by swapping independent neighbours: the smallest of its class, by the steps' rank, which
// is the order in which no step follows a greater one that it could be swapped back past.
function formesNormales(etapes, avant) {
  const ordres = [];
  const place = [];
  const reste = new Set(etapes);
  const pret = (e) => avant.every(([a, b]) => b !== e || !reste.has(a));
  const normal = (e) => {
    for (let j = place.length - 1; j >= 0; j -= 1) {
      if (!independants(place[j], e)) return true;
      if (place[j] > e) return false;
    }
    return true;
  };
  (function suivre() {
    if (reste.size === 0) {
      ordres.push([...place]);
      return;
    }
    for (const e of [...reste].sort()) {
      if (!pret(e) || !normal(e)) continue;
      reste.delete(e);
      place.push(e);
      suivre();
      place.pop();
      reste.add(e);
    }
  })();
  return ordres;
}

// The earlier rows (a publish answered or past its delay, a lock or a sign-out, W added or x
// deleted) and the new ones: a refused or cut answer, a synchronisation during the hold, a quit,
// W deleted again. A cut or refused publish never landed x for the other device to delete; a
// quit or the unlock's quit leave no page to delete W again from the same run (the orders of
// W with a quit have their own rows).
function variantes() {
  const liste = [];
  for (const serveur of ['diff', 'sans-diff']) {
    for (const [tard, synchro] of [[false, false], [true, false], [true, true]]) {
      for (const fin of ['verrou', 'sortie', 'quitter']) {
        for (const issue of ['succes', 'refus', 'coupure']) {
          for (const autre of ['W', 'X', 'WZ']) {
            if (autre === 'X' && issue !== 'succes') continue;
            for (const ouverture of Object.keys(ETAPES_OUVERTURE)) {
              if (autre === 'WZ' && (fin === 'quitter' || ouverture === 'quittee')) continue;
              liste.push({ serveur, tard, synchro, fin, issue, autre, ouverture });
            }
          }
        }
      }
    }
  }
  return liste;
}

const nomVariante = (v) => `${v.serveur} ${v.tard ? (v.synchro ? 'tard+synchro' : 'tard') : 'à-temps'} ${v.fin} ${v.autre} ${v.ouverture}${v.issue === 'succes' ? '' : ` ${v.issue}`}`;

function ordres(genres = null) {
  const tous = [];
  for (const variante of variantes()) {
    if (genres && !genres.includes(variante.ouverture)) continue;
    const etapes = ['A', 'R', 'F', 'O', ...ETAPES_OUVERTURE[variante.ouverture], ...(variante.tard ? ['D'] : []),
      ...(variante.synchro ? ['S'] : []), ...(variante.autre === 'WZ' ? ['Z'] : [])];
    for (const ordre of formesNormales(etapes, contraintes(variante))) {
      if (!exclu(variante, (e) => ordre.indexOf(e))) tous.push({ variante, ordre });
    }
  }
  return tous;
}

const nomOrdre = ({ variante, ordre }) => `${nomVariante(variante)}: ${ordre.join(' ')}`;

// As many orders of each kind of unlock as can be, so that the few orders of one kind are not
// drowned by the many of another.
function tirage(tous, nombre, graine) {
  const hasard = aleatoire(graine);
  const parGenre = new Map();
  for (const cas of tous) {
    const genre = cas.variante.ouverture;
    if (!parGenre.has(genre)) parGenre.set(genre, []);
    parGenre.get(genre).push(cas);
  }
  for (const liste of parGenre.values()) {
    for (let i = liste.length - 1; i > 0; i -= 1) {
      const j = Math.floor(hasard() * (i + 1));
      [liste[i], liste[j]] = [liste[j], liste[i]];
    }
  }
  const choisis = [];
  for (let rang = 0; choisis.length < Math.min(nombre, tous.length); rang += 1) {
    for (const liste of parGenre.values()) {
      if (rang < liste.length && choisis.length < nombre) choisis.push(liste[rang]);
    }
  }
  return choisis;
}

// What the page, the server and the other device must all hold in the end.
// W stays unless the publish landed (accepted or cut) after W was added and no load of the
// publishing page that opened the vault, or synchronised it, saw it in between: that publish's
// keep list purges it before this page could know of it. What such a load saw survives as long
// as the sealed file or the page holds it: a sign-out or another account's unlock after a
// synchronisation's sighting erases it, and so does, after a quit, a load of the new page
// before the publish lands, since that page knows nothing of a publish of the page before and
// agrees W with the server. Unless the answer reached the open vault first, and the
// synchronisation it sets going sent W again. WZ: W is deleted elsewhere, and stays deleted.
// x stays unless it was deleted elsewhere after it landed and this device had agreed it with
// the server by then: the publish's answer reached the page that sent it, or a load that
// opened the vault (or, for a synchronisation, showed the publish landed) held it. An answer
// lost with the process that waited for it cannot be told from a publish never applied. A
// refused publish never landed x: a sign-out loses it unless the page sent it again before. The
// machine's sealed file holds one account: another account's unlock replaces it, and what only
// that file held is gone.
function attendus({ variante: v, ordre }) {
  const rang = (e) => ordre.indexOf(e);
  const etapes = ETAPES_OUVERTURE[v.ouverture];
  const mort = v.fin === 'quitter' ? rang('F') : etapes.includes('Q') ? rang('Q') : Infinity;
  const chargements = [];
  const surLaPage = (r) => (r < mort ? 'premiere' : 'suivante');
  if (v.ouverture === 'ok') chargements.push({ rang: rang('U2'), page: surLaPage(rang('U2')) });
  if (v.ouverture === 'quittee' && rang('U3') < rang('Q')) chargements.push({ rang: rang('U2'), page: surLaPage(rang('U2')) });
  if (etapes.includes('V')) chargements.push({ rang: rang('V'), page: surLaPage(rang('V')) });
  if (v.synchro) chargements.push({ rang: rang('S'), page: 'premiere', synchro: true });
  const ids = ['a', 'b', 'c'];
  const fichierPerdu = v.fin === 'sortie' || v.ouverture === 'autre';
  if (v.autre === 'X') {
    const convenu = rang('R') < mort || chargements.some((c) => rang('A') < c.rang && c.rang < rang('O'));
    if (!fichierPerdu && !convenu) ids.push('x');
    return ids;
  }
  const renvoye = (v.tard && rang('R') < rang('F')) || (v.synchro && rang('R') < rang('S'));
  if (!(v.issue === 'refus' && fichierPerdu && !renvoye)) ids.push('x');
  if (v.autre === 'WZ') return ids;
  const protege = (c) => {
    const effacee = [];
    if (c.synchro && v.fin === 'sortie') effacee.push(rang('F'));
    if (c.synchro && v.ouverture === 'autre') effacee.push(rang('B2'));
    if (mort > c.rang) effacee.push(...chargements.filter((n) => n.page === 'suivante' && n.rang < rang('A')).map((n) => n.rang));
    if (effacee.length === 0) return true;
    return c.synchro && v.tard && rang('R') < rang('F') && rang('R') < Math.min(...effacee);
  };
  const vu = chargements.some((c) => c.page === 'premiere' && rang('O') < c.rang && c.rang < rang('A') && protege(c));
  if (v.issue === 'refus' || rang('O') > rang('A') || vu) ids.push('W');
  return ids;
}

// ——— One order, run ———

const idsDe = (liste) => versHote(liste.map((e) => String(e.id))).sort();
const idsServeur = (serveur, username = 'alice') => [...serveur.compte(username).entrees.keys()].sort();
const ajouter = (p, id) => { p.Etat.entrees = [...p.Etat.entrees, item(p, { id, name: id.toUpperCase() })]; };

const semer = (serveur, cles, username = 'alice') => semerCompte(serveur, username, null, {
  salt: SEL, cles, entrees: seme(), parametres: { categories: [] },
});

const commencerOuverture = (p, serveur, cles, username = 'alice') => commencerOuvertureAvecCle(p, serveur, cles, username, SEL);
const ouvrir = (p, serveur, cles, username = 'alice') => ouvrirAvecCle(p, serveur, cles, username, SEL);

const autreAppareil = (serveur, cles) => new Pair(serveur.adresse).rejoindre(serveur.jetonPour('alice'), cles);

async function derouler(cles, cas) {
  const { variante, ordre } = cas;
  const serveur = await demarrer({ publication: variante.serveur === 'diff' ? 'differentiel' : 'purgeSilencieuse' });
  const tenues = retenues(serveur);
  try {
    await semer(serveur, cles.alice);
    await semer(serveur, cles.bob, 'bob');
    const stockage = fauxStockage();
    // The page that publishes, and the page of the moment (another one after a quit).
    const premier = processus(stockage);
    let { p, horloge, suivi } = premier;
    const vivant = () => p === premier.p;
    await ouvrir(p, serveur, cles.alice);
    // The first publish of a session is full; the one held here is as usual afterwards.
    await p.Sync.synchroniser();
    const pair = await autreAppareil(serveur, cles.alice);
    const retenir = (action) => tenues.retenir(action, p);

    let w = null;
    ajouter(p, 'x');
    const retenue = retenir('sync_vault');
    premier.suivi.arme = true;
    const publication = p.Sync.enregistrer();
    await attendreQue(retenue.arrivee, 'la publication retenue par le serveur');
    let chargement = null;
    let porte = null;
    let ouverture = null;
    // The page the unlock under way belongs to: after a quit, what it waited for goes nowhere.
    let pageDeLOuverture = null;
    const partir = async (username) => {
      porte = p.porte('decrypt');
      chargement = retenir('load_vault');
      pageDeLOuverture = p;
      ouverture = commencerOuverture(p, serveur, cles[username], username);
      await attendreQue(chargement.arrivee, 'le chargement du déverrouillage parti');
    };
    const quitterEtRepartir = async () => {
      await quitter(p, suivi, tenues);
      ({ p, horloge, suivi } = processus(stockage));
    };
    const etapes = {
      async A() {
        if (variante.issue === 'refus') {
          serveur.forcer('sync_vault', { statut: 500, corps: { success: false, error: 'Erreur interne' }, fois: 1 });
        }
        retenue.relacher();
        await attendreQue(premier.suivi.recue, 'la réponse du serveur à la publication');
      },
      async D() {
        // A process that has ended runs nothing any more.
        if (!vivant()) return;
        premier.horloge.avancer(60000);
        await attendreQue(publication, 'la publication lâchée à son délai');
      },
      async R() {
        if (variante.issue === 'coupure') premier.suivi.couper();
        else premier.suivi.ouvrir();
        if (!vivant()) return;
        if (!variante.tard) await attendreQue(publication, 'la publication répondue');
        await auRepos(p, suivi, tenues);
      },
      async S() {
        await attendreQue(p.Sync.synchroniser(), 'la synchronisation pendant la retenue');
      },
      async F() {
        if (variante.fin === 'verrou') p.verrouiller();
        else if (variante.fin === 'sortie') await attendreQue(p.deconnecter(), 'la déconnexion');
        else await quitterEtRepartir();
      },
      Q: () => quitterEtRepartir(),
      U1: () => partir('alice'),
      B1: () => partir('bob'),
      async U2() {
        chargement.relacher();
        if (pageDeLOuverture !== p) return;
        // An unlock that a lock interrupted meanwhile decrypts nothing: it ends.
        const [dechiffre, finie] = [reglee(porte.atteinte), reglee(ouverture.chargement)];
        await jusqua(() => dechiffre() || finie(), 'le chargement du déverrouillage en déchiffrement');
      },
      async U3() {
        if (pageDeLOuverture !== p) return;
        porte.ouvrir();
        await attendreQue(ouverture.chargement, 'le chargement du déverrouillage achevé');
      },
      T: () => ouverture.montrer(),
      G: () => p.verrouiller(),
      L: () => p.verrouiller(),
      async E() {
        serveur.forcer('load_vault', variante.ouverture === 'refus'
          ? { statut: 401, corps: { success: false, error: 'Jeton invalide ou expiré' }, fois: 1 }
          : { statut: 503, corps: { success: false, error: 'Service indisponible' }, fois: 1 });
        porte.ouvrir();
        chargement.relacher();
        assert.equal(await attendreQue(ouverture.chargement, 'le déverrouillage en échec'), false, 'le déverrouillage aurait dû échouer');
      },
      async H() {
        horloge.avancer(60000);
        chargement.delaisser();
        // After a sign-out no cache is left to fall back to: that unlock ends there.
        const [dechiffre, finie] = [reglee(porte.atteinte), reglee(ouverture.chargement)];
        await jusqua(() => dechiffre() || finie(), 'le déverrouillage hors ligne en déchiffrement');
      },
      async B2() {
        if (variante.ouverture === 'autre-echec') serveur.forcer('load_vault', { statut: 503, corps: { success: false }, fois: 1 });
        porte.ouvrir();
        chargement.relacher();
        await attendreQue(ouverture.chargement, "le déverrouillage de l'autre compte achevé");
        ouverture.montrer();
      },
      async V() {
        p.verrouiller();
        assert.equal(await attendreQue(ouvrir(p, serveur, cles.alice), 'le déverrouillage suivant'), true, 'le déverrouillage suivant');
      },
      async O() {
        if (variante.autre === 'X') {
          await pair.synchroniser();
          pair.supprimer('x');
          await pair.synchroniser();
        } else {
          w = pair.ajouter({ name: 'W' }).id;
          await pair.synchroniser();
        }
      },
      async Z() {
        await pair.synchroniser();
        pair.supprimer(w);
        await pair.synchroniser();
      },
    };
    for (const etape of ordre) await etapes[etape]();
    if (vivant()) await attendreQue(publication, 'la publication achevée');
    await attendreQue(p.Sync.terminer(), 'la page au repos');

    // The vault opened again from the sealed files: what only memory held is gone.
    p.verrouiller();
    assert.equal(await attendreQue(ouvrir(p, serveur, cles.alice), 'la réouverture finale'), true, 'la réouverture finale');
    // Two exchanges of the page around one of the other device's: whatever one side still
    // has to tell, the others have heard it.
    await p.Sync.synchroniser();
    await pair.synchroniser();
    await p.Sync.synchroniser();
    const attendu = attendus(cas).map((id) => (id === 'W' ? String(w) : id)).sort();
    return {
      page: idsDe(p.Etat.entrees),
      serveur: idsServeur(serveur),
      autre: idsDe(pair.entrees),
      attendu,
    };
  } finally {
    tenues.toutRelacher();
    await serveur.arreter();
  }
}

function choisir() {
  const genres = process.env.TAVISEN_GENRES ? process.env.TAVISEN_GENRES.split(',') : null;
  const tous = ordres(genres);
  const part = /^(\d+)\/(\d+)$/.exec(process.env.TAVISEN_PART || '0/1');
  if (!part || Number(part[1]) >= Number(part[2])) throw new Error(`TAVISEN_PART : ${process.env.TAVISEN_PART}`);
  const partage = (cas) => cas.filter((_, i) => i % Number(part[2]) === Number(part[1]));
  const seul = process.env.TAVISEN_ORDRE;
  if (seul) return { graine: null, cas: tous.filter((c) => nomOrdre(c) === seul), total: tous.length };
  const graine = process.env.TAVISEN_GRAINE !== undefined ? Number(process.env.TAVISEN_GRAINE) : randomInt(2 ** 31);
  const nombre = process.env.TAVISEN_ORDRES === 'tous' ? tous.length : Number(process.env.TAVISEN_ORDRES || 700);
  return { graine, cas: partage(tirage(tous, nombre, graine)), total: tous.length };
}

test('a publish on the wire across a lock and an unlock: every order ends with the same vault on page, server and the other device, opened again from the sealed files', async () => {
  const [alice, bob] = await Promise.all([clesDe('alice', 'secret', SEL), clesDe('bob', 'autre-secret', SEL)]);
  const { graine, cas, total } = choisir();
  assert.ok(cas.length > 0, 'aucun ordre choisi');
  const echecs = [];
  for (const c of cas) {
    let fin;
    try {
      fin = await derouler({ alice, bob }, c);
    } catch (e) {
      e.message = `${nomOrdre(c)} (graine ${graine}) : ${e.message}`;
      throw e;
    }
    if (![fin.page, fin.serveur, fin.autre].every((l) => JSON.stringify(l) === JSON.stringify(fin.attendu))) {
      echecs.push(`${nomOrdre(c)} → page ${fin.page} · serveur ${fin.serveur} · autre ${fin.autre} · attendu ${fin.attendu}`);
    }
  }
  // Every failing order named, however many: a class of them shows in the list.
  if (echecs.length > 0) assert.fail(`graine ${graine}, ${cas.length} ordres sur ${total}, ${echecs.length} en échec :\n${echecs.join('\n')}`);
});

// Another account signs in on the same machine while the first one's publish is still held by
// the server past its delay: that publish cannot purge anything of this account, whose saves
// go out at once and read online, and whose sign-out then loses nothing.
test('another account publishes at once while the first account\'s publish may still land', async () => {
  const [alice, bob] = await Promise.all([clesDe('alice', 'secret', SEL), clesDe('bob', 'autre-secret', SEL)]);
  for (const fin of ['verrou', 'sortie']) {
    const serveur = await demarrer();
    try {
      await semer(serveur, alice, 'alice');
      await semer(serveur, bob, 'bob');
      const horloge = horlogePage();
      const p = creerPage({ globaux: { setTimeout: horloge.setTimeout, clearTimeout: horloge.clearTimeout } });
      await ouvrir(p, serveur, alice, 'alice');
      ajouter(p, 'x');
      const retenue = serveur.retenir('sync_vault');
      const premiere = p.Sync.enregistrer();
      await retenue.arrivee;
      horloge.avancer(60000);
      await premiere;
      if (fin === 'verrou') p.verrouiller();
      else await p.deconnecter();

      await ouvrir(p, serveur, bob, 'bob');
      ajouter(p, 'y');
      assert.deepEqual(versHote(await p.Sync.enregistrer()), { aChange: false }, fin);
      assert.deepEqual(idsServeur(serveur, 'bob'), ['a', 'b', 'c', 'y'], fin);
      assert.equal(p.Etat.enLigne, true, fin);
      assert.equal(p.Etat.synchronisation, 'inactive', fin);
      await p.deconnecter();
      assert.deepEqual(idsServeur(serveur, 'bob'), ['a', 'b', 'c', 'y'], fin);

      retenue.relacher();
      await p.Sync.terminer();
      assert.deepEqual(idsServeur(serveur, 'alice'), ['a', 'b', 'c', 'x'], fin);
    } finally {
      await serveur.arreter();
    }
  }
});
