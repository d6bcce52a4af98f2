'use strict';
// The controls as the real web view draws them, read from its screenshots: in the dark theme
// and in the light one, every kind of drop-down (the settings' and the list's compact ones, the
// editor's and the sharing view's fields, a disabled one) and the text fields show their text
// clearly on a box of the theme's colours. Computed styles cannot tell: the web view may draw
// a control's box itself whatever the style sheet asks.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const o = require('./outils.js');
const { decoderPng, encoderPng, decouper, couleursControle, hex, ecart } = require('./pixels.js');
const { demarrer } = require('../serveur/serveur.js');
const { semerCompte, nouvelId } = require('../serveur/comptes.js');

const IDENTIFIANT = 'apparence';
const MOT_DE_PASSE = 'cheval agrafe lampe';
// The screenshots stay here to be looked at.
const RESULTATS = path.join(__dirname, 'resultats');

// The field surface and the text colours of each theme.
const THEMES = {
  sombre: { surface: [0x27, 0x27, 0x27], texte: [0xff, 0xff, 0xff], 'texte-2': [0xc8, 0xc8, 0xcd] },
  clair: { surface: [0xf9, 0xf9, 0xf9], texte: [0x1b, 0x1b, 0x1f], 'texte-2': [0x5d, 0x5d, 0x63] },
};

test('les listes déroulantes et les champs restent lisibles dans les deux thèmes', async (t) => {
  const serveur = await demarrer({ port: o.PORT_TEST });
  t.after(() => serveur.arreter());
  const maintenant = Date.now();
  await semerCompte(serveur, IDENTIFIANT, MOT_DE_PASSE, {
    parametres: { categories: [{ id: 'perso', name: 'Personnel', parentId: null }] },
    entrees: [{ id: nouvelId(maintenant), type: 'login', name: 'Messagerie', fields: { username: 'moi', password: 'x' },
      tags: [], notes: 'Une note', categoryId: 'perso', created: maintenant, updated: maintenant }],
  });
  const pilote = await o.Pilote.ouvrir();
  t.after(() => pilote.fermer());
  const { evaluer, attendrePage, saisir, cliquer } = o.actionsPage(pilote);
  fs.mkdirSync(RESULTATS, { recursive: true });

  // The whole view, then the control's own rectangle cut out of it.
  async function capturer(selecteur, nom) {
    // A control of a dialog still coming in is drawn through its entrance: the shot waits until
    // every animation and transition of the page that ends has ended.
    await attendrePage(() => document.getAnimations()
      .every((a) => a.playState !== 'running' || a.effect.getComputedTiming().endTime === Infinity), 'les animations achevées');
    const rect = await evaluer((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { x: r.x, y: r.y, l: r.width, h: r.height, echelle: devicePixelRatio };
    }, selecteur);
    const image = await pilote.requete('GET', `/session/${pilote.session}/screenshot`);
    assert.equal(typeof image, 'string', `${selecteur} : ${JSON.stringify(image)}`);
    const octets = Buffer.from(image, 'base64');
    const vue = decoderPng(octets);
    fs.writeFileSync(path.join(RESULTATS, `${nom}-fenetre.png`), octets);
    const controle = decouper(vue, rect);
    fs.writeFileSync(path.join(RESULTATS, `${nom}.png`), encoderPng(controle));
    return controle;
  }

  async function choisirTheme(theme) {
    await cliquer('[data-vue="reglages"]');
    await attendrePage(() => !!document.querySelector('select[data-choix="theme"]'), 'la vue des réglages');
    await evaluer((valeur) => {
      const liste = document.querySelector('select[data-choix="theme"]');
      liste.value = valeur;
      liste.dispatchEvent(new Event('change', { bubbles: true }));
    }, theme);
    await attendrePage((valeur) => document.documentElement.dataset.theme === valeur, `le thème ${theme}`, theme);
  }

  // Each control with the view that shows it; `ouvrir` brings it on screen.
  const controles = [
    { nom: 'réglage', selecteur: 'select[data-choix="verrouillageMinutes"]', ouvrir: () => cliquer('[data-vue="reglages"]') },
    { nom: 'tri de la liste', selecteur: '#tri', ouvrir: () => cliquer('[data-filtre="tous"]') },
    {
      nom: 'dossier de l\'éditeur',
      selecteur: '#ed-dossier',
      ouvrir: async () => {
        await cliquer('[data-filtre="tous"]');
        await attendrePage(() => Etat.entrees.length > 0, 'les éléments');
        await evaluer(() => Coffre.editer(Etat.entrees[0]));
      },
    },
    // A disabled one keeps its box and writes its text in the secondary colour.
    { nom: 'type de l\'éditeur (désactivé)', selecteur: '#ed-type:disabled', ouvrir: async () => {}, texte: 'texte-2' },
    { nom: 'nom dans l\'éditeur', selecteur: '#ed-nom', ouvrir: async () => {} },
    { nom: 'notes de l\'éditeur', selecteur: '#ed-notes', ouvrir: async () => {} },
    {
      nom: 'élément à partager',
      selecteur: '#pg-entree',
      ouvrir: async () => {
        await evaluer(() => UI.fermer());
        await cliquer('[data-vue="partages"]');
        await attendrePage(() => document.querySelector('#pg-entree option')?.textContent === 'Messagerie', 'le choix de l\'élément');
      },
    },
    {
      nom: 'destinataire',
      selecteur: '#pg-destinataire',
      ouvrir: () => saisir('#pg-destinataire', 'quelquun'),
    },
  ];

  await o.attendreVisibilite(true, 'la fenêtre montrée au démarrage');
  await attendrePage(() => !!document.getElementById('auth-identifiant'), "l'écran de connexion");
  await saisir('#auth-identifiant', IDENTIFIANT);
  await saisir('#auth-motdepasse', MOT_DE_PASSE);
  await cliquer('#auth-valider');
  await attendrePage(() => !!document.querySelector('#lateral .lat-item'), 'le coffre ouvert');
  // The web view answers a screenshot with the next frame it draws, and an idle page draws
  // none: a pixel in a corner that no control covers changes all the time meanwhile.
  await evaluer(() => {
    const pouls = document.createElement('div');
    pouls.style.cssText = 'position:fixed;left:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:1000';
    document.body.append(pouls);
    let n = 0;
    setInterval(() => { n += 1; pouls.style.opacity = String((n % 2) / 100); }, 30);
  });

  for (const [theme, attendu] of Object.entries(THEMES)) {
    await t.test(`thème ${theme}`, async () => {
      await choisirTheme(theme);
      const mesures = [];
      for (const c of controles) {
        await c.ouvrir();
        await attendrePage((s) => !!document.querySelector(s), c.nom, c.selecteur);
        await evaluer(() => { if (document.activeElement) document.activeElement.blur(); });
        const image = await capturer(c.selecteur, `${theme}-${c.nom.replace(/[^a-zà-ü]+/gi, '-')}`);
        mesures.push({ nom: c.nom, attendu: attendu[c.texte || 'texte'], ...couleursControle(image) });
      }
      const lignes = mesures.map((m) => `${m.nom} : ${hex(m.texte)} sur ${hex(m.fond)} (${m.contraste.toFixed(2)})`).join('\n');
      for (const m of mesures) {
        assert.ok(m.contraste >= 4.5, `texte peu lisible, ${lignes}`);
        assert.ok(ecart(m.fond, attendu.surface) <= 16, `fond hors du thème, ${lignes}`);
        assert.ok(ecart(m.texte, m.attendu) <= 48, `texte hors du thème, ${lignes}`);
      }
    });
  }
});
