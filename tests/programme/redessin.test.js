'use strict';
// In the real program's web view: a merge from another device of the account redraws the
// sharing view while its send form is being filled. The chosen item, the typed recipient and
// the caret stay; an item deleted elsewhere leaves nothing chosen, so nothing else is sent.

const test = require('node:test');
const assert = require('node:assert/strict');
const o = require('./outils.js');
const { demarrer } = require('../serveur/serveur.js');
const { semerCompte, nouvelId } = require('../serveur/comptes.js');
const { Pair } = require('../serveur/pair.js');

const COMPTE = 'fenetre';
const MOT_DE_PASSE = 'cheval agrafe batterie';

test('une fusion venue d’un autre appareil garde le formulaire d’envoi tel que l’utilisateur l’a laissé', async (t) => {
  const serveur = await demarrer({ port: o.PORT_TEST });
  t.after(() => serveur.arreter());
  const maintenant = Date.now();
  const entrees = ['A', 'B'].map((name, i) => ({
    id: nouvelId(maintenant + i), type: 'login', name, fields: {}, tags: [], notes: '', created: maintenant + i, updated: maintenant + i,
  }));
  await semerCompte(serveur, COMPTE, MOT_DE_PASSE, { parametres: { categories: [] }, entrees });

  const pilote = await o.Pilote.ouvrir();
  t.after(() => pilote.fermer());
  const { evaluer, attendrePage, cliquer, deverrouiller } = o.actionsPage(pilote);
  await deverrouiller(COMPTE, MOT_DE_PASSE);
  await cliquer('#lateral [data-vue="partages"]');
  await attendrePage(() => !!document.getElementById('pg-entree'), "le formulaire d'envoi");

  await evaluer((id) => {
    const choix = document.getElementById('pg-entree');
    choix.value = id;
    choix.dispatchEvent(new Event('change', { bubbles: true }));
    const champ = document.getElementById('pg-destinataire');
    champ.value = 'bernadette';
    champ.dispatchEvent(new Event('input', { bubbles: true }));
    champ.focus();
    champ.setSelectionRange(2, 5);
  }, entrees[1].id);

  const appareil = await new Pair(serveur.adresse).connecter(COMPTE, MOT_DE_PASSE);
  const fusion = async (changer) => {
    changer();
    await appareil.synchroniser();
    await evaluer(() => {
      document.querySelector('#contenu > *').dataset.avant = '1';
      return Sync.reprendre();
    });
    await attendrePage(() => !document.querySelector('#contenu [data-avant]'), 'la vue redessinée');
  };
  const forme = () => evaluer(() => {
    const choix = document.getElementById('pg-entree');
    const champ = document.getElementById('pg-destinataire');
    return {
      options: [...choix.options].map((x) => x.textContent),
      choisi: choix.selectedIndex < 0 ? null : choix.options[choix.selectedIndex].textContent,
      destinataire: champ.value,
      focus: document.activeElement === champ ? [champ.selectionStart, champ.selectionEnd] : null,
    };
  });

  await fusion(() => appareil.ajouter({ name: 'C' }));
  assert.deepEqual(await forme(), { options: ['A', 'B', 'C'], choisi: 'B', destinataire: 'bernadette', focus: [2, 5] });

  await fusion(() => appareil.supprimer(entrees[1].id));
  assert.deepEqual(await forme(), { options: ['A', 'C'], choisi: null, destinataire: 'bernadette', focus: [2, 5] });
  await cliquer('#pg-envoyer');
  assert.equal(await evaluer(() => document.getElementById('pg-resultat').textContent), 'Choisissez un élément et un destinataire.');
  assert.deepEqual(serveur.requetes('share_create'), []);
});
