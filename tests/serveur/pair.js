'use strict';
// "Another device" of the same account for the two-device tests: a small client of its own,
// written apart from the page's engine, that speaks the same wire formats and merges by the
// same rules (three ways against the identifiers it last agreed with the server). It always
// publishes everything, with complete keep lists that also hold the rows it cannot read.
//
//   const pair = new Pair(serveur.adresse);
//   await pair.connecter('alice', 'secret');   // login, key, load: the device's state is the server's
//   pair.ajouter({ name: 'x' }); pair.modifier(id, { name: 'y' }); pair.supprimer(id);
//   await pair.synchroniser();                 // fetch, merge, publish
//   pair.entrees                               // its items

const { clesDe, empreinteConnexion, nouvelId } = require('./comptes.js');

const present = (v) => v !== undefined && v !== null && v !== false && v !== 0 && v !== '';
const temps = (o) => Number(present(o.updated) ? o.updated : present(o.created) ? o.created : 0) || 0;

class Pair {
  constructor(adresse) {
    this.adresse = adresse;
    this.entrees = [];
    this.journal = [];
    this.base = new Set();
    this.jeton = null;
    this.cles = null;
    this.horloge = Date.now();
  }

  async appeler(action, corps) {
    const options = { method: corps ? 'POST' : 'GET', headers: {} };
    if (corps) {
      options.headers['Content-Type'] = 'application/json';
      options.body = JSON.stringify(corps);
    }
    if (this.jeton) options.headers.Authorization = `Bearer ${this.jeton}`;
    const reponse = await fetch(`${this.adresse}/api.php?action=${action}`, options);
    const donnees = await reponse.json().catch(() => null);
    if (!reponse.ok || !donnees) throw new Error(`${action} : ${reponse.status} ${donnees && donnees.error}`);
    return donnees;
  }

  async connecter(username, motDePasse) {
    const verifyHash = await empreinteConnexion(username, motDePasse);
    const reponse = await this.appeler('login', { username, verify_hash: verifyHash });
    return this.rejoindre(reponse.token, await clesDe(username, motDePasse, reponse.salt));
  }

  // The device's state made the server's, with a token and the keys of the account.
  async rejoindre(jeton, cles) {
    this.jeton = jeton;
    this.cles = cles;
    const { items, logs } = await this.charger();
    this.entrees = items;
    this.journal = logs;
    this.base = new Set(items.map((e) => String(e.id)));
    return this;
  }

  async charger() {
    const reponse = await this.appeler('load_vault');
    const ouvrir = async (lignes) => {
      const objets = [];
      const illisibles = [];
      for (const l of lignes || []) {
        try {
          const o = await this.cles.dechiffrer(l.encrypted_data);
          if (o && o.id !== undefined && o.id !== null && o.id !== '') objets.push(o);
          else illisibles.push(l.client_id);
        } catch {
          illisibles.push(l.client_id);
        }
      }
      return { objets, illisibles };
    };
    const items = await ouvrir(reponse.entries);
    const logs = await ouvrir(reponse.logs);
    return { items: items.objets, logs: logs.objets, illisibles: { items: items.illisibles, logs: logs.illisibles } };
  }

  // A strictly increasing clock, so that the order of a test's changes is its own.
  maintenant() {
    this.horloge = Math.max(Date.now(), this.horloge + 1);
    return this.horloge;
  }

  ajouter(champs = {}) {
    const t = this.maintenant();
    const item = { id: nouvelId(t), type: 'login', name: '', fields: {}, created: t, updated: t, ...champs };
    this.entrees = [...this.entrees, item];
    return item;
  }

  modifier(id, patch) {
    const t = this.maintenant();
    this.entrees = this.entrees.map((e) => (String(e.id) === String(id) ? { ...e, ...patch, updated: t } : e));
  }

  supprimer(id) {
    this.entrees = this.entrees.filter((e) => String(e.id) !== String(id));
  }

  nom(id) {
    const e = this.entrees.find((x) => String(x.id) === String(id));
    return e ? e.name : undefined;
  }

  async synchroniser() {
    const distant = await this.charger();
    const local = new Map(this.entrees.map((e) => [String(e.id), e]));
    const serveur = new Map(distant.items.map((e) => [String(e.id), e]));
    const fusion = [];
    for (const [id, e] of local) {
      const s = serveur.get(id);
      if (s) fusion.push(temps(e) >= temps(s) ? e : s);
      else if (!this.base.has(id)) fusion.push(e);
    }
    for (const [id, s] of serveur) if (!local.has(id) && !this.base.has(id)) fusion.push(s);
    const journal = new Map(distant.logs.map((r) => [String(r.id), r]));
    for (const r of this.journal) journal.set(String(r.id), r);
    this.entrees = fusion;
    this.journal = [...journal.values()].sort((a, b) => (Number(a.ts) || 0) - (Number(b.ts) || 0)).slice(-200);

    const lignes = async (liste) => Promise.all(liste.map(async (o) => ({ id: o.id, data: await this.cles.chiffrer(o) })));
    const garder = (liste, illisibles) => [...new Set([...liste.map((o) => o.id), ...illisibles])];
    const reponse = await this.appeler('sync_vault', {
      entries: await lignes(this.entrees),
      logs: await lignes(this.journal),
      keep_entries: garder(this.entrees, distant.illisibles.items),
      keep_logs: garder(this.journal, distant.illisibles.logs),
    });
    this.base = new Set(this.entrees.map((e) => String(e.id)));
    return reponse;
  }
}

module.exports = { Pair };
