'use strict';
// The test server keeps each request whole or not at all: one it cannot keep (a value of the
// wrong kind, one it could not write back, a failure part-way) changes nothing in memory or in
// its state file, and every later request is answered as before it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { demarrer } = require('../../serveur/serveur.js');
const { Pair } = require('../../serveur/pair.js');
const { PairPartage } = require('../../serveur/pair-partage.js');
const { lancerServeur } = require('../../serveur/enfant.js');

const DEMO = ['demo', 'demo-tavisen'];
const AMI = ['ami', 'ami-tavisen'];

// A body sent as it is written: JSON.stringify writes neither 1e999 nor a value nested that deep.
async function brut(adresse, jeton, action, texte) {
  const reponse = await fetch(`${adresse}/api.php?action=${action}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${jeton}` },
    body: texte,
  });
  return { statut: reponse.status, corps: await reponse.json().catch(() => null) };
}

const profond = (n) => `${'['.repeat(n)}${']'.repeat(n)}`;

// What every account is answered, as later requests see the server.
async function vu(pairs) {
  const vues = [];
  for (const p of pairs) {
    vues.push(await p.appeler('load_vault'), await p.appeler('my_devices'), await p.appeler('shares_inbox'), await p.appeler('shares_outbox'));
    for (const nom of ['demo', 'ami']) vues.push(await p.appeler(`get_public_key&username=${nom}`));
  }
  return vues;
}

test('a request the server cannot keep changes nothing it answers or writes, and the next is answered as before', async (t) => {
  const dossier = fs.mkdtempSync(path.join(os.tmpdir(), 'tavisen-requetes-'));
  t.after(() => fs.rmSync(dossier, { recursive: true, force: true }));
  const etat = path.join(dossier, 'serveur.etat');
  const serveur = await lancerServeur(t, ['--compte', DEMO.join(':'), '--compte', AMI.join(':'), '--etat', etat]);
  const demo = await new PairPartage(serveur.adresse).connecter(...DEMO);
  const ami = await new PairPartage(serveur.adresse).connecter(...AMI);
  await demo.creerCles();
  await ami.creerCles();
  const partage = await demo.envoyer('ami', { type: 'login', name: 'Envoyé', fields: {}, notes: '', tags: [] });
  await demo.appeler('device_register', { client_id: 'poste-1', name: 'Poste', browser: 'Tavisen', os: 'Linux' });
  const [appareil] = (await demo.appeler('my_devices')).devices;
  const ids = (await demo.appeler('load_vault')).entries.map((e) => e.client_id);
  const garder = JSON.stringify(ids);

  const avant = await vu([demo, ami]);
  const fichier = fs.readFileSync(etat, 'utf8');
  // [action, who sends, body, status]
  const REFUS = [
    ['device_register', demo, '{"client_id":"poste-2","name":{"toString":1},"browser":"b","os":"o"}', 400],
    ['device_register', demo, '{"client_id":"poste-1","name":"Poste","browser":7,"os":"Linux"}', 400],
    ['device_register', demo, `{"client_id":"poste-3","name":"n","browser":"b","os":"o","x":${profond(600)}}`, 400],
    ['set_public_key', demo, `{"public_jwk":{"kty":"RSA","n":${profond(100000)}},"algo":"RSA-OAEP-2048"}`, 400],
    ['set_public_key', demo, '{"public_jwk":{},"algo":"RSA-OAEP-2048"}', 400],
    ['set_public_key', demo, '{"public_jwk":{"kty":"RSA","e":1e999},"algo":"RSA-OAEP-2048"}', 400],
    ['sync_vault', demo, `{"entries":[{"id":1e999,"data":"x"}],"logs":[],"keep_entries":${garder.slice(0, -1)},1e999],"keep_logs":[]}`, 400],
    ['sync_vault', demo, `{"entries":[{"id":"n1","data":"x"},{"id":{},"data":"y"}],"logs":[],"keep_entries":${garder},"keep_logs":[]}`, 400],
    ['sync_vault', demo, `{"entries":[{"id":"n1","data":"x"}],"logs":[],"keep_entries":[{"toString":1}],"keep_logs":[]}`, 400],
    ['sync_settings', demo, '{"encrypted_settings":1e999}', 400],
    ['device_action', demo, `{"id":${appareil.id},"action":"revoke","raison":-1e999}`, 400],
    ['device_action', demo, '{"id":{"toString":1},"action":"revoke"}', 404],
    ['share_create', demo, `{"to_username":"ami","ciphertext":"c","wrapped_key":${profond(513)}}`, 400],
    ['share_delete', demo, '{"id":{"toString":1}}', 404],
    ['share_read', ami, `{"id":${partage},"lu":1e999}`, 400],
    ['login', null, `{"username":"demo","verify_hash":${profond(100000)}}`, 400],
  ];
  for (const [action, pair, corps, statut] of REFUS) {
    const cas = `${action} ${corps.slice(0, 90)}`;
    const reponse = await brut(serveur.adresse, pair && pair.jeton, action, corps);
    assert.equal(reponse.statut, statut, `${cas} : ${JSON.stringify(reponse.corps)}`);
    assert.equal(reponse.corps.success, false, cas);
    assert.doesNotMatch(reponse.corps.error, /Erreur interne/, cas);
    assert.deepEqual(await vu([demo, ami]), avant, cas);
    assert.equal(fs.readFileSync(etat, 'utf8'), fichier, cas);
  }
  // The line says why, in the server's words.
  const trop = await brut(serveur.adresse, demo.jeton, 'sync_vault', `{"entries":[{"id":1e999,"data":"x"}],"logs":[],"keep_entries":${garder},"keep_logs":[]}`);
  assert.equal(trop.corps.error, 'Requête refusée : entries[0].id est un nombre que le serveur ne peut écrire (Infinity).');
  const cle = await brut(serveur.adresse, demo.jeton, 'set_public_key', `{"public_jwk":${profond(100000)}}`);
  assert.equal(cle.corps.error, "Requête refusée : public_jwk est imbriqué sur plus de 512 niveaux : le serveur ne peut l'écrire.");

  // Sessions and changes go on: no id was taken by a refused request.
  const autre = await new Pair(serveur.adresse).connecter(...DEMO);
  autre.ajouter({ name: 'Après les refus' });
  await autre.synchroniser();
  const suivant = await demo.envoyer('ami', { type: 'login', name: 'Suivant', fields: {}, notes: '', tags: [] });
  assert.equal(suivant, appareil.id + 1);
  await serveur.arreter();
  assert.equal(serveur.erreurs(), '');

  // The file the refusals left is taken whole at the next run.
  const second = await lancerServeur(t, ['--compte', DEMO.join(':'), '--compte', AMI.join(':'), '--etat', etat]);
  autre.adresse = second.adresse;
  assert.ok((await autre.charger()).items.some((e) => e.name === 'Après les refus'));
  await second.arreter();
  assert.equal(second.erreurs(), '');
});

test('a request that fails part-way leaves every object as it was, the next id included', async (t) => {
  const ecrits = [];
  const serveur = await demarrer({ enregistrer: (texte) => ecrits.push(texte) });
  t.after(() => serveur.arreter());
  for (const username of ['alice', 'bruno']) serveur.ajouterCompte({ username, verifyHash: `h-${username}`, salt: 's' });
  const jeton = serveur.jetonPour('alice');
  serveur.enregistrerSiChange();
  const poster = (action, corps) => brut(serveur.adresse, jeton, action, JSON.stringify(corps));
  await poster('device_register', { client_id: 'p', name: 'n', browser: 'b', os: 'o' });
  const compte = serveur.compte('alice');
  const avant = serveur.instantane();
  const ecritsAvant = ecrits.length;

  // A share takes its id before its date is made: a failure there comes after a change.
  const toISOString = Date.prototype.toISOString;
  t.after(() => { Date.prototype.toISOString = toISOString; });
  Date.prototype.toISOString = () => { throw new Error('horloge en panne'); };
  const reponse = await poster('share_create', { to_username: 'bruno', ciphertext: 'c', wrapped_key: 'w' });
  Date.prototype.toISOString = toISOString;

  assert.equal(reponse.statut, 500);
  assert.deepEqual(serveur.instantane(), avant);
  assert.equal(ecrits.length, ecritsAvant);
  assert.equal(serveur.compte('alice'), compte);
  const { corps } = await poster('share_create', { to_username: 'bruno', ciphertext: 'c', wrapped_key: 'w' });
  assert.equal(corps.id, avant.prochainId);
});
