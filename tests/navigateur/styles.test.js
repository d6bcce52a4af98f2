'use strict';
// The document skeleton and the two style sheets in Chromium: themes, layers, measures and
// states, checked by computed styles; screenshots of both themes go to resultats/ for the eye.
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer, pontFactice, capture, scriptsDuDocument } = require('./harnais.js');

const SCRIPTS = ['js/partage/icons.js', 'js/partage/vault-model.js', 'js/pont.js', 'js/etat.js', 'js/stockage.js', 'js/ui.js'];

let session;
test.before(async () => { session = await demarrer({ scripts: SCRIPTS }); });
test.after(async () => { await session.fermer(); });

const ouvrir = (o = {}) => session.ouvrir({ pont: pontFactice, mouvementReduit: true, ...o });
// A toast lives 2.8 s of the page's clock: measured on the real one, a busy machine can see it
// gone first. Paused, it lives until the test moves the clock.
const HORLOGE = Date.parse('2026-01-05T14:07:00+01:00');

const CLAIR = {
  '--fond': '#f3f3f3', '--surface': '#ffffff', '--surface-2': '#f9f9f9', '--surface-3': '#f0f0f0',
  '--texte': '#1b1b1f', '--texte-2': '#5d5d63', '--texte-3': '#8a8a90', '--barre-fond': '#f3f3f3',
  '--accent': '#6d4ef0', '--accent-clair': '#7c5cf6', '--accent-sombre': '#5c3ed6',
  '--succes': '#107c10', '--alerte': '#9d5d00', '--danger': '#c42b1c',
  '--accent-doux': 'rgba(124, 92, 246, .12)', '--bordure': 'rgba(0, 0, 0, .0578)',
};
const SOMBRE = {
  '--fond': '#202020', '--surface': '#2b2b2b', '--surface-2': '#272727', '--surface-3': '#323232',
  '--texte': '#ffffff', '--texte-2': '#c8c8cd', '--texte-3': '#949499', '--barre-fond': '#202020',
  '--accent': '#8b6cf7', '--accent-clair': '#9d82ff', '--accent-sombre': '#5c3ed6',
  '--succes': '#6ccb5f', '--alerte': '#fce100', '--danger': '#ff99a4',
  '--accent-doux': 'rgba(124, 92, 246, .12)', '--bordure': 'rgba(255, 255, 255, .0837)',
};
const TOUS_LES_JETONS = ['--fond', '--surface', '--surface-2', '--surface-3', '--surface-survol', '--surface-active',
  '--bordure', '--bordure-forte', '--texte', '--texte-2', '--texte-3', '--ombre-carte', '--ombre-volante', '--barre-fond',
  '--accent', '--accent-clair', '--accent-sombre', '--accent-doux', '--accent-anneau', '--succes', '--alerte', '--danger',
  '--succes-doux', '--alerte-doux', '--danger-doux'];

const jetons = (page, noms) => page.evaluate((n) => {
  const s = getComputedStyle(document.documentElement);
  return Object.fromEntries(n.map((j) => [j, s.getPropertyValue(j).trim()]));
}, noms);
const theme = (page, valeur) => page.evaluate(async (v) => { Etat.reglages.theme = v; await UI.appliquerTheme(); }, valeur);
const style = (page, selecteur, proprietes) => page.$eval(selecteur, (el, p) => {
  const s = getComputedStyle(el);
  return Object.fromEntries(p.map((n) => [n, s.getPropertyValue(n)]));
}, proprietes);

test('the document holds the title bar, the three roots and every script in order, with no inline code', async () => {
  const { page, erreurs } = await ouvrir();
  const doc = await page.evaluate(() => {
    const $ = (s) => document.querySelector(s);
    const attributsOn = [...document.querySelectorAll('*')].flatMap((el) => [...el.attributes].map((a) => a.name))
      .filter((n) => n.startsWith('on'));
    return {
      html: [document.documentElement.lang, document.documentElement.dataset.theme],
      titre: document.title,
      feuilles: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
      corps: [...document.body.children].filter((e) => e.tagName !== 'SCRIPT').map((e) => `${e.tagName}#${e.id}.${e.className}`),
      glisser: [$('.bt-glisser').parentElement.id, $('.bt-glisser').getAttribute('data-zone-glisser')],
      marque: [$('.bt-marque svg.icon').getAttribute('width'), $('.bt-marque svg').getAttribute('aria-hidden'), $('.bt-marque').textContent],
      etat: [$('.bt-glisser #bt-etat').className, $('#bt-etat').textContent],
      boutons: [...document.querySelectorAll('.bt-boutons button')]
        .map((b) => [b.id, b.className, b.title, b.getAttribute('aria-label'), b.querySelector('svg').getAttribute('width')]),
      toasts: [$('#racine-toasts').getAttribute('role'), $('#racine-toasts').getAttribute('aria-live')],
      scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.async || s.defer || s.type !== '' || s.textContent !== '']),
      attributsOn,
    };
  });
  assert.deepEqual(doc.html, ['fr', 'auto']);
  assert.equal(doc.titre, 'Tavisen');
  assert.deepEqual(doc.feuilles, ['css/theme.css', 'css/app.css']);
  assert.deepEqual(doc.corps, ['HEADER#barre-titre.barre-titre', 'MAIN#racine.racine', 'DIV#racine-modales.', 'DIV#racine-toasts.toasts']);
  assert.deepEqual(doc.glisser, ['barre-titre', '']);
  assert.deepEqual(doc.marque, ['15', 'true', 'Tavisen']);
  assert.deepEqual(doc.etat, ['bt-etat', '']);
  assert.deepEqual(doc.boutons, [
    ['bt-reduire', 'bt-btn no-focus', 'Réduire', 'Réduire', '10'],
    ['bt-agrandir', 'bt-btn no-focus', 'Agrandir', 'Agrandir', '10'],
    ['bt-fermer', 'bt-btn bt-fermer no-focus', 'Fermer', 'Fermer', '10'],
  ]);
  assert.deepEqual(doc.toasts, ['status', 'polite']);
  assert.deepEqual(doc.scripts.map(([src]) => src), [
    'js/partage/icons.js', 'js/partage/crypto.js', 'js/partage/passwords.js', 'js/partage/vault-model.js', 'js/partage/e2e.js',
    'js/pont.js', 'js/etat.js', 'js/api.js', 'js/stockage.js', 'js/sync.js', 'js/ui.js', 'js/auth.js', 'js/coffre.js',
    'js/securite.js', 'js/partages.js', 'js/generateur.js', 'js/compte.js', 'js/reglages.js', 'js/app.js',
  ]);
  assert.deepEqual(scriptsDuDocument(), doc.scripts.map(([src]) => src));
  assert.ok(doc.scripts.every(([, special]) => !special), 'plain classic scripts with a source only');
  assert.deepEqual(doc.attributsOn, []);
  assert.deepEqual(erreurs, []);
});

test('the policy the host sends is enforced: inline handlers never run, other origins are refused', async () => {
  const { page } = await ouvrir();
  const reponse = await page.request.get(`${session.origine}/css/app.css`);
  assert.match(reponse.headers()['content-security-policy'], /^default-src 'self'; script-src 'self' 'sha256-/);
  const resultat = await page.evaluate(async () => {
    globalThis.attrape = false;
    document.getElementById('racine').innerHTML = '<img id="i" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" onerror="attrape=true">'
      + '<button id="b" onclick="attrape=true">x</button>';
    // Listeners run in the order they were attached: once this one hears the image's error,
    // the inline handler, attached first, has had its turn.
    const image = document.getElementById('i');
    if (!image.complete) await new Promise((r) => image.addEventListener('error', r));
    document.getElementById('b').click();
    let refuse = false;
    try { await fetch('https://ailleurs.example/api.php'); } catch { refuse = true; }
    return [globalThis.attrape, refuse];
  });
  assert.deepEqual(resultat, [false, true]);
});

test('each theme value gives its colour set, and auto follows the system at once', async () => {
  const noms = Object.keys(CLAIR);
  const { page } = await ouvrir({ theme: 'light' });
  assert.deepEqual(await jetons(page, noms), CLAIR, 'auto on a light system');
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.deepEqual(await jetons(page, noms), SOMBRE, 'auto once the system turns dark');
  const autoSombre = await jetons(page, TOUS_LES_JETONS);
  await theme(page, 'clair');
  assert.deepEqual(await jetons(page, noms), CLAIR, 'clair on a dark system');
  await page.emulateMedia({ colorScheme: 'light' });
  await theme(page, 'sombre');
  assert.deepEqual(await jetons(page, TOUS_LES_JETONS), autoSombre, 'the dark set is the same under sombre and auto');
  // Controls the web view draws itself keep following the system whatever the theme.
  assert.equal((await style(page, 'html', ['color-scheme']))['color-scheme'], 'light dark');
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'autre'));
  assert.deepEqual(await jetons(page, noms), CLAIR, 'any other value');
  await theme(page, 'auto');
  assert.deepEqual(await jetons(page, noms), CLAIR, 'auto back on a light system');
});

test('the base rules: no window scroll, no selection but where asked, the icon strokes', async () => {
  const { page } = await ouvrir();
  await page.evaluate(() => {
    document.getElementById('racine').innerHTML = '<p id="libre">a</p><p id="choisi" class="selectionnable mono">b</p>'
      + UI.glyphe('key');
  });
  const corps = await style(page, 'body', ['overflow', 'user-select', 'font-size', 'line-height', 'cursor']);
  assert.deepEqual(corps, { overflow: 'hidden', 'user-select': 'none', 'font-size': '14px', 'line-height': '20.3px', cursor: 'default' });
  assert.equal((await style(page, '#choisi', ['user-select']))['user-select'], 'text');
  assert.match((await style(page, '#choisi', ['font-family']))['font-family'], /Cascadia Mono/);
  assert.deepEqual(await style(page, '#racine svg.icon', ['stroke-width', 'fill', 'stroke-linecap', 'stroke-linejoin', 'flex-shrink']),
    { 'stroke-width': '1.7px', fill: 'none', 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'flex-shrink': '0' });
});

test('reduced motion makes every transition and animation instant; otherwise they keep their durations', async () => {
  const { page } = await ouvrir({ mouvementReduit: true, horloge: HORLOGE });
  await page.evaluate(() => { UI.message('m'); UI.dialogue({ titre: 't' }); });
  assert.equal((await style(page, '.toast', ['transition-duration']))['transition-duration'], '1e-05s');
  assert.equal((await style(page, '.dialogue', ['animation-duration']))['animation-duration'], '1e-05s');
  const vif = await ouvrir({ mouvementReduit: false, horloge: HORLOGE });
  await vif.page.evaluate(() => { UI.message('m'); UI.dialogue({ titre: 't' }); });
  assert.equal((await style(vif.page, '.toast', ['transition-duration']))['transition-duration'], '0.18s, 0.18s');
  assert.equal((await style(vif.page, '.dialogue', ['animation-name']))['animation-name'], 'monter');
  assert.equal((await style(vif.page, '.voile', ['animation-duration']))['animation-duration'], '0.12s');
});

test('the layers stack title bar, backdrop, menu and toasts in that order', async () => {
  const { page } = await ouvrir({ horloge: HORLOGE });
  await page.evaluate(() => {
    UI.dialogue({ titre: 'Dialogue', corps: '<p>corps</p>' });
    UI.menu(20, 10, [{ libelle: 'Au-dessus' }]);
    UI.message('Toast au-dessus');
  });
  const couches = await page.evaluate(() => ['.barre-titre', '.voile', '.menu-ctx', '.toasts']
    .map((s) => [getComputedStyle(document.querySelector(s)).position, getComputedStyle(document.querySelector(s)).zIndex]));
  assert.deepEqual(couches, [['fixed', '100'], ['fixed', '200'], ['fixed', '300'], ['fixed', '400']]);
  const dessus = await page.evaluate(() => {
    const t = document.querySelector('.toast').getBoundingClientRect();
    return [document.elementFromPoint(30, 20).closest('.menu-ctx') !== null,
      document.elementFromPoint(800, 20).id,
      document.elementFromPoint(t.x + t.width / 2, t.y + t.height / 2).closest('.toast') !== null];
  });
  assert.deepEqual(dessus, [true, 'voile', true]);
  assert.deepEqual(await style(page, '.barre-titre', ['height', 'top']), { height: '40px', top: '0px' });
  assert.deepEqual(await style(page, '.racine', ['top', 'bottom', 'display']), { top: '40px', bottom: '0px', display: 'flex' });
});

test('dialogs keep to their widths, the window and 84 % of its height', async () => {
  const { page } = await ouvrir({ largeur: 1000, hauteur: 600 });
  const boite = () => page.$eval('.dialogue', (d) => {
    const r = d.getBoundingClientRect();
    const corps = d.querySelector('.dlg-corps');
    const pied = d.querySelector('.dlg-pied').getBoundingClientRect();
    return { largeur: r.width, hauteur: r.height, haut: r.top, piedEnVue: pied.bottom <= r.bottom + 0.5, defile: corps.scrollHeight > corps.clientHeight };
  });
  await page.evaluate(() => UI.dialogue({ titre: 'Sans largeur' }));
  assert.equal((await boite()).largeur, 480);
  await page.evaluate(() => UI.dialogue({ titre: 'Long', corps: '<p style="height:2000px">long</p>', actions: '<button class="btn">OK</button>' }));
  const longue = await boite();
  assert.equal(Math.round(longue.hauteur), Math.round(600 * 0.84));
  assert.ok(longue.piedEnVue && longue.defile && longue.haut > 0, JSON.stringify(longue));
  const etroite = await ouvrir({ largeur: 560, hauteur: 600 });
  await etroite.page.evaluate(() => UI.dialogue({ titre: 'Éditeur', largeur: 520 }));
  assert.equal(await etroite.page.$eval('.dialogue', (d) => d.getBoundingClientRect().width), 560 - 48);
});

// Measures where one rule must win over a shared or an earlier one: a component that shares a
// base rule with others, a last row, a compact variant of a field or a key.
test('components keep their own measures over the rules they share', async () => {
  const { page } = await ouvrir({ horloge: HORLOGE });
  await page.evaluate(() => {
    document.getElementById('racine').innerHTML = `<div class="contenu"><div class="page"><section class="carte">
      <div class="ligne-reglage" id="lr1"><div class="lr-texte"><span>a</span><small>b</small></div><kbd class="raccourci">Ctrl+Maj+L</kbd></div>
      <div class="ligne-reglage" id="lr2"><div class="lr-texte"><span>c</span></div></div></section>
      <section class="carte"><div class="pg-ligne" id="pg1"></div><div class="pg-ligne" id="pg2"></div><p class="note-discrete">n</p></section>
      <label class="champ"><span>Nom</span><input id="champ"></label><select class="mini-select"><option>Récents</option></select>
      <button class="btn-icone mini">x</button><button class="lat-item" id="nav">x</button><button class="ba-ligne" id="audit">x</button>
      <dl class="detail-meta"><dt>Dossier</dt><dd>Aucun</dd><dt>Créé le</dt><dd>—</dd></dl></div></div>`;
    UI.dialogue({ titre: 'D', corps: '<p class="dlg-texte">x</p>', actions: '<button class="btn">OK</button>' });
    UI.menu(10, 60, [{ libelle: 'Modifier', raccourci: 'Ctrl+E' }, '-', { libelle: 'Supprimer', danger: true }]);
    UI.message('t');
  });
  const cas = [
    ['.menu-item', { padding: '7px 9px', gap: '10px', 'font-size': '13px' }],
    ['#nav', { padding: '7px 8px', 'margin-bottom': '1px' }],
    ['#audit', { padding: '7px 8px' }],
    ['.menu-sep', { height: '1px', margin: '4px 6px' }],
    ['.menu-ctx', { 'min-width': '216px', padding: '4px' }],
    ['.menu-item kbd', { 'font-size': '10.5px', padding: '1px 5px' }],
    ['kbd.raccourci', { 'font-size': '11.5px', padding: '4px 8px' }],
    ['#lr1', { 'padding-bottom': '12px', 'border-bottom-width': '1px' }],
    ['#lr2', { 'padding-bottom': '0px', 'border-bottom-width': '0px' }],
    ['#pg1', { 'border-bottom-width': '1px' }],
    ['#pg2', { 'border-bottom-width': '0px' }],
    ['#champ', { padding: '8px 11px', 'font-size': '13.5px' }],
    // The right side also holds the drawn arrow.
    ['.mini-select', { padding: '5px 30px 5px 8px', 'font-size': '12.5px', appearance: 'none' }],
    ['.btn-icone.mini', { width: '26px', height: '26px' }],
    ['.detail-meta', { 'row-gap': '7px', 'column-gap': '7px', 'margin-top': '8px', 'font-size': '12.5px' }],
    ['.dlg-tete', { padding: '16px 16px 8px' }],
    ['.dlg-corps', { padding: '0px 16px 12px' }],
    ['.dlg-pied', { padding: '12px 16px 16px', gap: '8px' }],
    ['.dlg-x', { width: '30px', height: '30px' }],
    ['.toasts', { bottom: '16px', gap: '8px' }],
    ['.toast', { padding: '9px 15px', gap: '9px' }],
  ];
  for (const [selecteur, attendu] of cas) {
    assert.deepEqual(await style(page, selecteur, Object.keys(attendu)), attendu, selecteur);
  }
  // The mini select keeps its natural width where a field's control fills the line.
  const [largeurChamp, largeurMini] = await page.evaluate(() => ['#champ', '.mini-select']
    .map((s) => document.querySelector(s).getBoundingClientRect().width));
  assert.ok(largeurMini < largeurChamp / 4, `${largeurMini} / ${largeurChamp}`);
});

test('a long toast wraps within half the window, centred above the bottom edge', async () => {
  const { page } = await ouvrir({ largeur: 1000, hauteur: 700, horloge: HORLOGE });
  await page.evaluate(() => UI.message('Une notification beaucoup trop longue pour une seule ligne '.repeat(6), 'erreur'));
  // One frame puts it in place (reduced motion: no slide), far from the end of its life.
  await page.clock.runFor(100);
  assert.equal(await page.$eval('.toast', (t) => t.classList.contains('visible')), true);
  const b = await page.$eval('.toast', (t) => { const r = t.getBoundingClientRect(); return { g: r.left, d: r.right, bas: r.bottom, h: r.height }; });
  assert.ok(b.d - b.g <= 500 && b.d - b.g > 400, JSON.stringify(b));
  assert.ok(Math.abs((b.g + b.d) / 2 - 500) <= 1, JSON.stringify(b));
  assert.equal(Math.round(b.bas), 700 - 16);
  assert.ok(b.h > 50, 'the text runs onto further lines');
});

test('the sidebar narrows at 1040 px and below', async () => {
  for (const [largeur, attendu] of [[1040, '200px'], [1041, '248px']]) {
    const { page } = await ouvrir({ largeur });
    await page.evaluate(() => { document.getElementById('racine').innerHTML = '<aside class="lateral"></aside><div class="contenu"></div>'; });
    assert.equal((await style(page, '.lateral', ['width'])).width, attendu, String(largeur));
  }
});

test('buttons keep their colours and size through hover, press and disabling', async () => {
  const { page } = await ouvrir();
  await page.evaluate(() => {
    document.getElementById('racine').innerHTML = '<div style="padding:40px;display:flex;gap:10px;align-items:flex-start">'
      + '<button id="p" class="btn btn-primaire">Enregistrer</button>'
      + '<button id="d" class="btn btn-danger">Supprimer</button>'
      + '<button id="n" class="btn">Normal</button><button id="x" class="btn" disabled>Désactivé</button></div>';
  });
  const jeu = await jetons(page, ['--accent', '--accent-clair', '--accent-sombre', '--danger']);
  const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
  // Even an instant transition lands on a later frame: wait for the colour, then check the rest.
  const fond = (sel, hex) => page.waitForFunction(([s2, v]) => getComputedStyle(document.querySelector(s2)).backgroundColor === v,
    [sel, rgb(hex)]);
  await fond('#p', jeu['--accent']);
  await page.hover('#p');
  await fond('#p', jeu['--accent-clair']);
  await page.mouse.down();
  await fond('#p', jeu['--accent-sombre']);
  await page.mouse.up();
  await page.hover('#d');
  await page.mouse.down();
  await page.waitForFunction(() => getComputedStyle(document.getElementById('d')).transform === 'matrix(0.985, 0, 0, 0.985, 0, 0)');
  assert.deepEqual(await style(page, '#d', ['background-color', 'color', 'transform']),
    { 'background-color': rgb(jeu['--danger']), color: 'rgb(255, 255, 255)', transform: 'matrix(0.985, 0, 0, 0.985, 0, 0)' });
  await page.mouse.up();
  const [normal, eteint] = await page.evaluate(() => ['n', 'x'].map((id) => document.getElementById(id).getBoundingClientRect().height));
  assert.equal(eteint, normal);
  assert.equal((await style(page, '#x', ['opacity'])).opacity, '0.5');
});

test('long names end in an ellipsis while notes and generated values wrap', async () => {
  const { page } = await ouvrir();
  const long = 'Un nom d’entrée beaucoup trop long pour tenir sur une seule ligne du volet '.repeat(4);
  await page.evaluate((l) => {
    document.getElementById('racine').innerHTML = `<div style="width:300px">
      <div class="entree"><span class="entree-glyphe"></span><div class="entree-texte">
        <div class="entree-nom" id="nom"><span class="etoile">★</span>${l}</div><div class="entree-sous" id="sous">${l}</div></div></div>
      <div class="cd-notes" id="notes">${l}</div><div class="resultat mono" id="resultat">${'x'.repeat(200)}</div></div>`;
    document.getElementById('bt-etat').textContent = l;
  }, long);
  const mesure = (sel) => page.$eval(sel, (el) => ({
    ellipse: getComputedStyle(el).textOverflow, uneLigne: el.scrollWidth > el.clientWidth && el.clientHeight < 30, hauteur: el.clientHeight,
  }));
  for (const sel of ['#nom', '#sous', '#bt-etat']) {
    const m = await mesure(sel);
    assert.equal(m.ellipse, 'ellipsis', sel);
    assert.ok(m.uneLigne, sel);
  }
  assert.ok((await mesure('#notes')).hauteur > 40);
  assert.ok((await mesure('#resultat')).hauteur > 80);
});

test('dragging the splitter shows the resize pointer everywhere and selects nothing', async () => {
  const { page } = await ouvrir();
  await page.evaluate(() => {
    document.getElementById('racine').innerHTML = '<div class="contenu contenu-coffre"><div class="volet-liste"><p class="selectionnable" id="t">texte</p></div>'
      + '<div class="poignee" tabindex="0"></div><div class="volet-detail"></div></div>';
  });
  const avant = await style(page, '.volet-liste', ['width']);
  assert.equal(avant.width, '380px');
  assert.deepEqual(await style(page, '.poignee', ['width', 'cursor', 'z-index', 'margin-left']),
    { width: '5px', cursor: 'col-resize', 'z-index': '5', 'margin-left': '-2px' });
  await page.evaluate(() => document.body.classList.add('redimensionne'));
  assert.deepEqual(await style(page, '#t', ['cursor', 'user-select']), { cursor: 'col-resize', 'user-select': 'none' });
  assert.equal((await style(page, '.bt-btn', ['cursor'])).cursor, 'col-resize');
});
