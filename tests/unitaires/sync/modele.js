'use strict';
// The reference model of the random walk: what each user did to each item, and nothing of how
// the engine does it. Each version of an item carries a name of its own, so that a version is
// found wherever it is by its (id, name). The walk tells the model what the users did and what
// they chose; it hands the model what each place holds (the page, the sealed file, the server,
// the other device) and the exchanges it saw, and the model says what breaks its rules.
//
// The rules, for each account:
//   perdue           the latest version of an item nobody deleted exists nowhere
//   revenue          an item deleted by a user, once gone from a place, is back there
//   non-confirmee    `nonConfirme()` is false while the server lacks a change made here
// and, checked by the walk with the model's help: an online unlock that carries work publishes
// it; after a quit the file holds what memory showed; at rest the file opens as memory; the
// indicator never says "À jour" while `nonConfirme()` is true.
//
// What the protocol cannot do, and the model allows, from what happened:
//   - a publish of this device that the server applied with a keep list older than an item
//     added elsewhere purges that item, when no load of that page showed it before (or only a
//     load of a page started after a quit, or before a sign-out or another account's sign-in,
//     which know nothing of that publish);
//   - an item deleted elsewhere may come back when this device never agreed it with the
//     server: no load showed it while no publish of this device was in doubt, and no answer
//     of a publish keeping it reached the page (an answer lost after the server applied a
//     publish, a deletion-only publish that no load can show landed);
//   - what the user gave up: "Déconnecter" on the sign-out's warning, going on past the warning
//     of another account's sign-in, a change the editor took back (a deletion taken back puts
//     the item back here, against any deletion);
//   - a publish of this machine sent before a deletion reached the server and applied after it
//     brings the item back; so does one of a page since ended, or one its page gave up, which
//     may also put back an older version.

const ICI = 'ici';
const AUTRE = 'autre';

class Modele {
  constructor() {
    this.comptes = new Map();
    this.temps = 0;
  }

  compte(nom) {
    if (!this.comptes.has(nom)) this.comptes.set(nom, { items: new Map() });
    return this.comptes.get(nom);
  }

  // A strictly increasing time for the users' changes, so that the newest version is known.
  maintenant() {
    this.temps = Math.max(Date.now(), this.temps + 1);
    return this.temps;
  }

  noterTemps(t) {
    this.temps = Math.max(this.temps, t);
  }

  item(compte, id) {
    const items = this.compte(compte).items;
    if (!items.has(id)) {
      items.set(id, { versions: [], supprime: new Map(), vu: new Set(), absent: new Set(), convenu: false });
    }
    return items.get(id);
  }

  version(compte, id, nom, temps, par) {
    this.noterTemps(temps);
    this.item(compte, id).versions.push({ nom, temps, par });
  }

  supprimer(compte, id, par) {
    const it = this.item(compte, id);
    if (!it.supprime.has(par)) it.supprime.set(par, this.temps);
    // Gone from where it was deleted, at once: the save that follows may bring it back.
    const lieu = par === ICI ? 'page' : 'autre';
    it.vu.add(lieu);
    it.absent.add(lieu);
  }

  // The editor took the change back: it never happened.
  reprendre(compte, id, nom, supprimeIci) {
    const it = this.item(compte, id);
    if (supprimeIci) {
      // The editor puts it back as the user saw it: kept here again, against any deletion.
      this.revoquer(it);
      it.reprise = true;
    } else {
      it.versions = it.versions.filter((v) => v.nom !== nom);
    }
  }

  // The user gave up what only this machine held: versions found in no other place, and
  // deletions made here that the server does not hold.
  // A version given up may still come back (a publish on the wire lands with it): it is no
  // longer required, but where it is found it stands for every older one.
  // A deletion given up while a publish of this machine is on the wire may land with it or
  // not: that item is no longer checked. `lieux.garde`: that publish's keep list.
  abandonner(compte, lieux) {
    for (const [id, it] of this.compte(compte).items) {
      for (const v of it.versions) {
        if (v.par === ICI && !['serveur', 'autre'].some((l) => lieux[l] && lieux[l].get(id) === v.nom)) v.abandonnee = true;
      }
      if (it.supprime.has(ICI)) {
        if (lieux.garde && (lieux.serveur.has(id) || lieux.fil.has(id) || !lieux.garde.has(id))) it.incertain = true;
        else if (lieux.serveur.has(id)) this.revoquer(it);
      }
      // The page starts again from the server.
      it.absent.delete('page');
      it.convenu = false;
    }
  }

  // A deletion made here that never happened after all: the page may hold the item again, and
  // so may every place while nobody else deleted it.
  revoquer(it) {
    it.supprime.delete(ICI);
    if (it.supprime.size === 0) it.absent.clear();
    else it.absent.delete('page');
  }

  mort(it) {
    return it.supprime.size > 0;
  }

  // The newest version still required, and the names that stand for it: its own and those of
  // newer versions given up.
  gagnante(it) {
    let g = null;
    for (const v of it.versions) if (!v.abandonnee && (g === null || v.temps > g.temps)) g = v;
    if (g === null) return null;
    return { ...g, noms: new Set(it.versions.filter((v) => v.temps >= g.temps).map((v) => v.nom)) };
  }

  // The ids of the account the server lacks a change made here for: a newest version made here
  // that it does not hold, or a deletion made here of an item it still holds.
  manquesServeur(compte, serveur, admis = () => false) {
    const manques = [];
    for (const [id, it] of this.compte(compte).items) {
      if (it.incertain || admis(id)) continue;
      if (this.mort(it)) {
        if (it.supprime.has(ICI) && serveur.has(id)) manques.push(`${id} supprimé ici`);
        continue;
      }
      const g = this.gagnante(it);
      if (g && g.par === ICI && !g.noms.has(serveur.get(id))) manques.push(`${id}=${g.nom}`);
    }
    return manques;
  }

  // lieux: { page, fichier, serveur, autre, fil }, each a Map id → name, or null when that
  // place says nothing now (a locked page, a file of another account); `fil` is a publish of
  // this machine that the server holds, not applied yet. `admis(id)`: whether the loss
  // of that item is one the protocol allows. `revenueAdmise(id, ici)`: the same for a deleted
  // item that comes back (`ici`: deleted on this machine).
  verifier(compte, lieux, { admis = () => false, revenueAdmise = () => false } = {}) {
    const fautes = [];
    for (const [id, it] of this.compte(compte).items) {
      if (it.incertain) continue;
      for (const lieu of ['page', 'serveur', 'autre']) if (lieux[lieu] && lieux[lieu].has(id)) it.vu.add(lieu);
      if (this.mort(it)) {
        // A place that never held it and adopts it now (its deletion has not reached it) is
        // not a return.
        for (const lieu of ['page', 'serveur', 'autre']) {
          const l = lieux[lieu];
          if (!l) continue;
          if (!l.has(id)) {
            if (it.vu.has(lieu)) it.absent.add(lieu);
          } else if (it.absent.has(lieu)) {
            const ici = it.supprime.has(ICI);
            if (it.reprise || revenueAdmise(id, ici)) {
              // Back by a limit, it is as new everywhere: what follows from it is no return.
              it.absent.clear();
              it.vu.clear();
              it.vu.add(lieu);
              continue;
            }
            fautes.push({
              classe: ici ? 'revenue (supprimée ici)' : 'revenue (supprimée ailleurs)',
              texte: `${compte} : ${id}, supprimé par ${[...it.supprime.keys()].join('+')}, est revenu (${lieu})`,
            });
            it.absent.delete(lieu);
          }
        }
        continue;
      }
      const g = this.gagnante(it);
      if (!g) continue;
      const ou = ['page', 'fichier', 'serveur', 'autre', 'fil'].filter((lieu) => lieux[lieu] && g.noms.has(lieux[lieu].get(id)));
      if (ou.length === 0 && !admis(id, g)) {
        const vus = ['page', 'fichier', 'serveur', 'autre'].map((lieu) => `${lieu} ${lieux[lieu] ? lieux[lieu].get(id) || '–' : '?'}`);
        fautes.push({ classe: 'perdue', texte: `${compte} : ${id}=${g.nom} (faite ${g.par}) n'est plus nulle part (${vus.join(', ')})` });
      }
    }
    return fautes;
  }
}

module.exports = { Modele, ICI, AUTRE };
