'use strict';
// The accounts the command line seeds, as the demonstration starts them: each can receive a
// share before it has ever signed in, and opens it with the pair its settings hold.
const test = require('node:test');
const assert = require('node:assert/strict');
const { PairPartage } = require('../../serveur/pair-partage.js');
const { lancerServeur } = require('../../serveur/enfant.js');

test('the seeded accounts share with each other before either has signed in to a client', async (t) => {
  const serveur = await lancerServeur(t, ['--compte', 'demo:demo-tavisen', '--compte', 'ami:ami-tavisen']);
  for (const [de, vers] of [[['demo', 'demo-tavisen'], ['ami', 'ami-tavisen']], [['ami', 'ami-tavisen'], ['demo', 'demo-tavisen']]]) {
    const envoi = await new PairPartage(serveur.adresse).connecter(...de);
    const objet = { type: 'login', name: `De ${de[0]}`, fields: { password: 'p' }, notes: '', tags: [] };
    await envoi.envoyer(vers[0], objet);

    const reception = await new PairPartage(serveur.adresse).connecter(...vers);
    const lus = await reception.lireParametres();
    // The pair is the settings' own, under the account's master key: nothing is made anew.
    await reception.creerCles(lus);
    assert.deepEqual(reception.cles.record, lus.keys);
    assert.deepEqual(await reception.clePubliqueDe(vers[0]), lus.keys.publicJwk);
    assert.deepEqual((await reception.recus()).map((p) => p.objet), [objet]);
  }
  await serveur.arreter();
});
