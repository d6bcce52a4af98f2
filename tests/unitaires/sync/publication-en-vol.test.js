'use strict';
// A publish still on the wire while its session ends and the account opens again: every order
// in which the server can apply it, its answer can reach the page (in time or past its delay),
// the vault can lock (or the user sign out), the user can unlock (the load answered before or
// after the server applied the publish, its decryption held), and another device can add an
// item or delete the published one. The orders are generated, and a seeded draw of them runs.
//
//   TAVISEN_ORDRES=n     how many orders to draw (default 300; "tous" for every one)
//   TAVISEN_GRAINE=k     the draw's seed (a new one at each run otherwise; failures name it)
//   TAVISEN_ORDRE=text   one order only, as a failure names it ("diff tard verrou W: D F O U1 U2 A R U3")

const test = require('node:test');
const assert = require('node:assert/strict');
const { randomInt } = require('node:crypto');
const { demarrer } = require('../../serveur/serveur.js');
const { clesDe, semerCompte } = require('../../serveur/comptes.js');
const { Pair } = require('../../serveur/pair.js');
const { seme, creerPage, item, versHote } = require('./outils.js');

const SEL = 'sel-des-ordres';

// ——— The orders ———

// A: the server applies the held publish. R: its answer reaches the page. D: the page's delay
// for it passes. F: the vault locks (or the user signs out). U1: the unlock's load goes out;
// U2: the server answers it; U3: its decryption goes on. O: the other device adds W, or
// deletes x (which needs x landed).
function contraintes(variante) {
  const avant = [['A', 'R'], ['F', 'U1'], ['U1', 'U2'], ['U2', 'U3']];
  if (variante.tard) avant.push(['D', 'R']);
  if (variante.autre === 'X') avant.push(['A', 'O']);
  return avant;
}

// What each step touches: two neighbours that touch nothing in common can be swapped without
// changing anything, and such orders count once. The answer reaching an open vault sends what
// waited, so it touches the server as well.
const TOUCHE = {
  A: ['serveur'], O: ['serveur'], U2: ['serveur', 'page'], R: ['serveur', 'page'],
  D: ['page'], F: ['page'], U1: ['page'], U3: ['page'],
};
const independants = (a, b) => !TOUCHE[a].some((r) => TOUCHE[b].includes(r));

function permutations(liste) {
  if (liste.length <= 1) return [liste];
  return liste.flatMap((e, i) => permutations([...liste.slice(0, i), ...liste.slice(i + 1)]).map((p) => [e, ...p]));
}

// The smallest order of its class, by the steps' rank: at each place, the smallest step that
// every step before it in the rest of the order is independent of.
function formeNormale(ordre) {
  const reste = [...ordre];
  const forme = [];
  while (reste.length) {
    let choisi = -1;
    for (let i = 0; i < reste.length; i += 1) {
      if (!reste.slice(0, i).every((p) => independants(p, reste[i]))) continue;
      if (choisi < 0 || reste[i] < reste[choisi]) choisi = i;
    }
    forme.push(reste[choisi]);
    reste.splice(choisi, 1);
  }
  return forme.join(' ');
}

function variantes() {
  const liste = [];
  for (const serveur of ['diff', 'sans-diff']) {
    for (const tard of [false, true]) {
      for (const fin of ['verrou', 'sortie']) {
        for (const autre of ['W', 'X']) liste.push({ serveur, tard, fin, autre });
      }
    }
  }
  return liste;
}

const nomVariante = (v) => `${v.serveur} ${v.tard ? 'tard' : 'à-temps'} ${v.fin} ${v.autre}`;

function ordres() {
  const tous = [];
  for (const variante of variantes()) {
    const etapes = ['A', 'R', 'F', 'U1', 'U2', 'U3', 'O', ...(variante.tard ? ['D'] : [])];
    const avant = contraintes(variante);
    const vues = new Set();
    for (const ordre of permutations(etapes)) {
      const rang = (e) => ordre.indexOf(e);
      if (!avant.every(([a, b]) => rang(a) < rang(b))) continue;
      // The delay is the page's clock, which also bounds the unlock's load on the wire.
      if (variante.tard && rang('U1') < rang('D') && rang('D') < rang('U2')) continue;
      const forme = formeNormale(ordre);
      if (vues.has(forme)) continue;
      vues.add(forme);
      tous.push({ variante, ordre: forme.split(' ') });
    }
  }
  return tous;
}

const nomOrdre = ({ variante, ordre }) => `${nomVariante(variante)}: ${ordre.join(' ')}`;

// A small seeded generator (mulberry32), so that a failing draw can be run again.
function aleatoire(graine) {
  let a = graine >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let x = a;
    x = Math.imul(x ^ (x >>> 15), x | 1);
    x ^= x + Math.imul(x ^ (x >>> 7), x | 61);
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
}

function tirage(tous, nombre, graine) {
  const hasard = aleatoire(graine);
  const melange = [...tous];
  for (let i = melange.length - 1; i > 0; i -= 1) {
    const j = Math.floor(hasard() * (i + 1));
    [melange[i], melange[j]] = [melange[j], melange[i]];
  }
  return melange.slice(0, nombre);
}

// What the page, the server and the other device must all hold in the end. x stays unless it
// was deleted elsewhere after it landed. W stays unless it was added before the server applied
// the publish and no load of this page saw it in between: that publish's keep list purges it
// before this page could know of it.
function attendus({ variante, ordre }) {
  const rang = (e) => ordre.indexOf(e);
  const ids = ['a', 'b', 'c'];
  if (variante.autre === 'X') return ids;
  ids.push('x');
  const vu = rang('O') < rang('U2') && rang('U2') < rang('A');
  if (rang('O') > rang('A') || vu) ids.push('W');
  return ids;
}

// ——— One order, run ———

const idsDe = (liste) => versHote(liste.map((e) => String(e.id))).sort();
const idsServeur = (serveur, username = 'alice') => [...serveur.compte(username).entrees.keys()].sort();
const ajouter = (p, id) => { p.Etat.entrees = [...p.Etat.entrees, item(p, { id, name: id.toUpperCase() })]; };

// The page's own clock, paused: it moves only when the test says so. Node's timers stay real,
// since its HTTP client keeps timers of its own that a paused global clock would leave behind.
function horlogePage() {
  let maintenant = 0;
  let prochain = 1;
  const minuteurs = new Map();
  return {
    setTimeout(f, ms, ...args) {
      const id = prochain++;
      minuteurs.set(id, { quand: maintenant + Math.max(0, Number(ms) || 0), f, args });
      return id;
    },
    clearTimeout(id) { minuteurs.delete(id); },
    avancer(ms) {
      const fin = maintenant + ms;
      for (;;) {
        const dus = [...minuteurs].filter(([, m]) => m.quand <= fin).sort((a, b) => a[1].quand - b[1].quand);
        if (!dus.length) break;
        const [id, m] = dus[0];
        minuteurs.delete(id);
        maintenant = m.quand;
        m.f(...m.args);
      }
      maintenant = fin;
    },
  };
}

// Promise jobs and I/O callbacks only: the page's clock stays where the test put it. The bound
// is wall-clock time and only ends a run that is stuck.
async function jusqua(condition, message) {
  const limite = Date.now() + 30000;
  while (!(await condition())) {
    if (Date.now() > limite) assert.fail(`jamais atteint : ${message}`);
    await new Promise(setImmediate);
  }
}
const reglee = (promesse) => {
  const etat = { fait: false };
  promesse.then(() => { etat.fait = true; }, () => { etat.fait = true; });
  return () => etat.fait;
};
// A step's promise, failing rather than hanging when it never settles.
async function attendreQue(promesse, message) {
  await jusqua(reglee(promesse), message);
  return promesse;
}

// The page's fetch, holding the answer of the next publish once the server has sent it: the
// server applying a publish and the page learning of it are two steps.
function fetchAPortail() {
  const portail = { arme: false };
  let recue;
  let ouvrir;
  portail.recue = new Promise((r) => { recue = r; });
  portail.ouverte = new Promise((r) => { ouvrir = r; });
  portail.ouvrir = ouvrir;
  portail.fetch = async (adresse, options) => {
    const reponse = await fetch(adresse, options);
    if (!portail.arme || !String(adresse).endsWith('?action=sync_vault')) return reponse;
    portail.arme = false;
    const texte = await reponse.text();
    recue();
    await portail.ouverte;
    return new Response(texte, { status: reponse.status, headers: reponse.headers });
  };
  return portail;
}

const semer = (serveur, cles, username = 'alice') => semerCompte(serveur, username, null, {
  salt: SEL, cles, entrees: seme(), parametres: { categories: [] },
});

// The session opened as the sign-in does once the login has answered, with the key derived
// once for the whole file: hundreds of orders could not each pay for the derivation.
async function ouvrir(p, serveur, cles, username = 'alice') {
  p.Etat.reglages.serveur = serveur.adresse;
  const { userId, email } = serveur.compte(username);
  const session = { userId, username, email, salt: SEL, token: serveur.jetonPour(username), cleMaitre: cles.cle };
  p.Etat.session = session;
  p.Etat.enLigne = true;
  await p.Sync.charger();
  if (p.Etat.session === session) p.Etat.verrouille = false;
}

const autreAppareil = (serveur, cles) => new Pair(serveur.adresse).rejoindre(serveur.jetonPour('alice'), cles);

async function derouler(cles, cas) {
  const { variante, ordre } = cas;
  const serveur = await demarrer({ publication: variante.serveur === 'diff' ? 'differentiel' : 'purgeSilencieuse' });
  try {
    await semer(serveur, cles);
    const portail = fetchAPortail();
    const horloge = horlogePage();
    const p = creerPage({ fetch: portail.fetch, globaux: { setTimeout: horloge.setTimeout, clearTimeout: horloge.clearTimeout } });
    await ouvrir(p, serveur, cles);
    // The first publish of a session is full; the one held here is as usual afterwards.
    await p.Sync.synchroniser();
    const pair = await autreAppareil(serveur, cles);

    let w = null;
    ajouter(p, 'x');
    const retenue = serveur.retenir('sync_vault');
    portail.arme = true;
    const publication = p.Sync.enregistrer();
    await attendreQue(retenue.arrivee, 'la publication retenue par le serveur');
    let chargement = null;
    let porte = null;
    let ouverture = null;
    const etapes = {
      async A() {
        retenue.relacher();
        await attendreQue(portail.recue, 'la réponse du serveur à la publication');
      },
      async D() {
        horloge.avancer(60000);
        await attendreQue(publication, 'la publication lâchée à son délai');
      },
      async R() {
        portail.ouvrir();
        if (!variante.tard) await attendreQue(publication, 'la publication répondue');
        await attendreQue(p.Sync.terminer(), 'la réponse prise en compte');
      },
      async F() {
        if (variante.fin === 'verrou') p.verrouiller();
        else await attendreQue(p.deconnecter(), 'la déconnexion');
      },
      async U1() {
        porte = p.porte('decrypt');
        chargement = serveur.retenir('load_vault');
        ouverture = ouvrir(p, serveur, cles);
        await attendreQue(chargement.arrivee, 'le chargement du déverrouillage parti');
      },
      async U2() {
        chargement.relacher();
        await attendreQue(porte.atteinte, 'le chargement du déverrouillage en déchiffrement');
      },
      async U3() {
        porte.ouvrir();
        await attendreQue(ouverture, 'le déverrouillage achevé');
      },
      async O() {
        if (variante.autre === 'W') {
          w = pair.ajouter({ name: 'W' }).id;
          await pair.synchroniser();
        } else {
          await pair.synchroniser();
          pair.supprimer('x');
          await pair.synchroniser();
        }
      },
    };
    for (const etape of ordre) await etapes[etape]();
    await attendreQue(publication, 'la publication achevée');
    await attendreQue(p.Sync.terminer(), 'la page au repos');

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
    await serveur.arreter();
  }
}

function choisir() {
  const tous = ordres();
  const seul = process.env.TAVISEN_ORDRE;
  if (seul) return { graine: null, cas: tous.filter((c) => nomOrdre(c) === seul), total: tous.length };
  const graine = process.env.TAVISEN_GRAINE !== undefined ? Number(process.env.TAVISEN_GRAINE) : randomInt(2 ** 31);
  const nombre = process.env.TAVISEN_ORDRES === 'tous' ? tous.length : Number(process.env.TAVISEN_ORDRES || 300);
  return { graine, cas: tirage(tous, nombre, graine), total: tous.length };
}

test('a publish on the wire across a lock and an unlock: every order ends with the same vault on page, server and the other device', async () => {
  const cles = await clesDe('alice', 'secret', SEL);
  const { graine, cas, total } = choisir();
  assert.ok(cas.length > 0, 'aucun ordre choisi');
  const echecs = [];
  for (const c of cas) {
    let fin;
    try {
      fin = await derouler(cles, c);
    } catch (e) {
      e.message = `${nomOrdre(c)} (graine ${graine}) : ${e.message}`;
      throw e;
    }
    if (![fin.page, fin.serveur, fin.autre].every((l) => JSON.stringify(l) === JSON.stringify(fin.attendu))) {
      echecs.push(`${nomOrdre(c)} → page ${fin.page} · serveur ${fin.serveur} · autre ${fin.autre} · attendu ${fin.attendu}`);
    }
  }
  assert.deepEqual(echecs, [], `graine ${graine}, ${cas.length} ordres sur ${total}`);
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
