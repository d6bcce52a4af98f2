'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { clesDe } = require('../../serveur/comptes.js');
const { lancerServeur } = require('../../serveur/enfant.js');
const { creerPage, fauxStockage, ouvrirSession, item, versHote } = require('./outils.js');

const IDENTIFIANT = 'demo';
const MOT_DE_PASSE = 'demo-tavisen';

// The test server as scripts/lancer.sh --demo starts it, on a free port.
const lancerDemonstration = (t) => lancerServeur(t, ['--compte', `${IDENTIFIANT}:${MOT_DE_PASSE}`]);

// The offline unlock as the sign-in module does it: the login gets no answer, the key comes from
// the session file's salt, and only the cache can open the vault.
async function ouvrirHorsLigne(p, fichierSession) {
  await assert.rejects(p.Api.connexion(IDENTIFIANT, MOT_DE_PASSE), (e) => e.horsLigne === true);
  const cleMaitre = await p.CryptoLayer.deriveKey(MOT_DE_PASSE, fichierSession.salt);
  p.Etat.session = { ...fichierSession, username: IDENTIFIANT, cleMaitre };
  p.Etat.enLigne = false;
  const resultat = versHote(await p.Sync.charger());
  assert.equal(resultat.provenance, 'cache');
  assert.equal(resultat.ouvert, true);
  p.Etat.verrouille = false;
}

test('what was done offline after a demonstration reaches the next run\'s server', async (t) => {
  // The sealed files outlive the client and the server, as build/demo/donnees does.
  const stockage = fauxStockage();

  const premier = await lancerDemonstration(t);
  const avant = creerPage({ stockage });
  await ouvrirSession(avant, premier, IDENTIFIANT, MOT_DE_PASSE);
  const { userId, email, salt, token } = avant.Etat.session;
  const fichierSession = { userId, email, salt, token };
  const parNom = (p, nom) => p.Etat.entrees.find((e) => e.name === nom);
  const supprime = parNom(avant, 'Wi-Fi maison');
  assert.ok(supprime && parNom(avant, 'Messagerie'));
  await avant.Sync.terminer();
  await premier.arreter();

  // The client started again without the server: one item added, one renamed, one deleted.
  const horsLigne = creerPage({ stockage });
  horsLigne.Etat.reglages.serveur = premier.adresse;
  await ouvrirHorsLigne(horsLigne, fichierSession);
  const ajoute = item(horsLigne, { id: 'ajout-hors-ligne', name: 'Ajouté hors ligne', fields: { username: 'moi' } });
  const renomme = { ...parNom(horsLigne, 'Messagerie'), name: 'Messagerie renommée', updated: Date.now() };
  horsLigne.Etat.entrees = [
    ...horsLigne.Etat.entrees.filter((e) => e.id !== supprime.id).map((e) => (e.id === renomme.id ? renomme : e)),
    ajoute,
  ];
  await horsLigne.Sync.enregistrer();
  await horsLigne.Sync.terminer();
  assert.equal(horsLigne.Etat.synchronisation, 'horsligne');

  // The next demonstration, and its online unlock with the synchronisation that follows.
  const second = await lancerDemonstration(t);
  const apres = creerPage({ stockage });
  assert.equal(versHote(await ouvrirSession(apres, second, IDENTIFIANT, MOT_DE_PASSE)).provenance, 'serveur');
  await apres.Sync.synchroniser();
  await apres.Sync.terminer();

  const cles = await clesDe(IDENTIFIANT, MOT_DE_PASSE, apres.Etat.session.salt);
  const lignes = (await apres.Api.chargerCoffre()).entries;
  const surLeServeur = await Promise.all(lignes.map((l) => cles.dechiffrer(l.encrypted_data)));
  assert.deepEqual(surLeServeur.map((e) => e.name).sort(),
    ['Ajouté hors ligne', 'Banque en ligne', 'Carte Visa', 'Codes de secours', 'Messagerie renommée']);
  assert.equal(surLeServeur.find((e) => e.id === ajoute.id).fields.username, 'moi');
  assert.equal(surLeServeur.find((e) => e.name === 'Messagerie renommée').id, renomme.id);
  await second.arreter();
});
