'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { charger } = require('../harnais.js');

const { obtenir } = charger(['js/partage/icons.js']);
const Icons = obtenir('Icons');
const icon = obtenir('icon');

// The shared vocabulary: these names are stored in items and folders by every client.
const NOMS = [
  'dashboard', 'vault', 'shield', 'key', 'clock', 'settings', 'swap', 'search', 'plus', 'star', 'copy',
  'edit', 'trash', 'eye', 'eyeOff', 'lock', 'share', 'sun', 'moon', 'monitor', 'command', 'chevronRight',
  'tag', 'folder', 'dice', 'alert', 'check', 'refresh', 'x', 'menu', 'user', 'download', 'upload',
  'logout', 'award', 'users', 'building', 'activity', 'sliders', 'bell', 'brand', 'crown',
  'globe', 'mail', 'creditCard', 'smartphone', 'briefcase', 'gamepad', 'box', 'wifi', 'antenna',
  'hardDrive', 'server', 'database', 'landmark', 'coins', 'idCard', 'passport', 'car', 'umbrella',
  'heartPulse', 'plug', 'ticket', 'terminal', 'scroll', 'fileKey', 'stickyNote', 'fileText',
  'home', 'heart', 'book', 'wrench', 'plane', 'gift', 'camera', 'music',
];

const ENVELOPPE = /^<svg class="icon" viewBox="0 0 24 24" width="(\d+(?:\.\d+)?)" height="\1" aria-hidden="true">(.*)<\/svg>$/;

function dessin(nom) {
  const m = ENVELOPPE.exec(Icons.get(nom));
  assert.ok(m, `enveloppe de ${nom}`);
  return m[2];
}

// End points and control points of a path, in absolute coordinates, so that a mistyped
// number that throws a stroke off the grid shows up.
function pointsDuTrace(d) {
  const jetons = d.match(/[MmLlHhVvCcSsQqTtAaZz]|-?(?:\d+\.?\d*|\.\d+)/g);
  assert.equal(jetons.join('').length, d.replace(/[\s,]/g, '').length, `caractères inattendus dans ${d}`);
  const ARITE = { m: 2, l: 2, h: 1, v: 1, c: 6, s: 4, q: 4, t: 2, a: 7, z: 0 };
  const points = [];
  let x = 0, y = 0, x0 = 0, y0 = 0, i = 0, cmd = null;
  while (i < jetons.length) {
    if (/[a-z]/i.test(jetons[i])) cmd = jetons[i++];
    assert.ok(cmd, `le tracé commence par une commande : ${d}`);
    const c = cmd.toLowerCase();
    const rel = cmd !== cmd.toUpperCase();
    if (c === 'z') { x = x0; y = y0; cmd = null; continue; }
    const n = jetons.slice(i, i + ARITE[c]).map(Number);
    assert.equal(n.length, ARITE[c], `arguments de ${cmd} dans ${d}`);
    assert.ok(n.every(Number.isFinite), `nombres de ${cmd} dans ${d}`);
    i += ARITE[c];
    const px = (v) => (rel ? x + v : v);
    const py = (v) => (rel ? y + v : v);
    if (c === 'h') { x = px(n[0]); } else if (c === 'v') { y = py(n[0]); } else {
      const paires = c === 'a' ? [[n[5], n[6]]] : [];
      if (c !== 'a') for (let k = 0; k < n.length; k += 2) paires.push([n[k], n[k + 1]]);
      const abs = paires.map(([a, b]) => [px(a), py(b)]);
      points.push(...abs.slice(0, -1));
      [x, y] = abs[abs.length - 1];
      if (c === 'a') assert.ok(n[0] > 0 && n[1] > 0 && [n[3], n[4]].every((f) => f === 0 || f === 1), `arc de ${d}`);
    }
    points.push([x, y]);
    if (c === 'm') { x0 = x; y0 = y; cmd = rel ? 'l' : 'L'; }
  }
  return points;
}

test('the set holds exactly the shared names', () => {
  assert.equal(NOMS.length, 76);
  assert.equal(new Set(NOMS).size, 76);
  for (const nom of NOMS) assert.equal(Icons.has(nom), true, nom);
});

test('has is false for what is not a name of the set, inherited members included', () => {
  const cas = ['toString', '__proto__', 'constructor', 'hasOwnProperty', 'valueOf', '', 'info', 'Key', ' key',
    '\u{1F511}', '\u2709\uFE0F', undefined, null, 0, {}];
  for (const v of cas) assert.equal(Icons.has(v), false, String(v));
});

test('get wraps a drawing in the svg element the style sheet styles, at the asked size', () => {
  const cas = [
    [['key'], 20],
    [['key', 15], 15],
    [['key', 34], 34],
    [['key', 12.5], 12.5],
  ];
  for (const [args, taille] of cas) {
    const m = ENVELOPPE.exec(Icons.get(...args));
    assert.ok(m, String(args));
    assert.equal(Number(m[1]), taille);
    assert.notEqual(m[2], '');
  }
  assert.equal(icon('key'), Icons.get('key'));
  assert.equal(icon('lock', 15), Icons.get('lock', 15));
});

test('a name outside the set gives an empty glyph of the asked size, never a failure', () => {
  for (const nom of ['info', '', '\u{1F511}', 'toString', '__proto__', undefined, null, 42]) {
    assert.equal(Icons.get(nom, 15),
      '<svg class="icon" viewBox="0 0 24 24" width="15" height="15" aria-hidden="true"></svg>', String(nom));
  }
  assert.match(icon('info'), /width="20" height="20"/);
});

test('a size that is not a number never reaches the markup', () => {
  for (const taille of ['"><script>alert(1)</script>', '15', NaN, Infinity, -3, null, {}]) {
    assert.match(Icons.get('key', taille), /^<svg class="icon" viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">/);
  }
});

test('every drawing is bare line work on the 24 × 24 grid', () => {
  const ELEMENT = /<(path|circle|rect|ellipse)((?: [a-z]+="[^"]*")+)\/>/g;
  const ATTRIBUTS = { path: ['d'], circle: ['cx', 'cy', 'r'], rect: ['x', 'y', 'width', 'height', 'rx'], ellipse: ['cx', 'cy', 'rx', 'ry'] };
  const dansLaGrille = (v) => v >= 0 && v <= 24;
  for (const nom of NOMS) {
    const interieur = dessin(nom);
    assert.notEqual(interieur, '', nom);
    assert.equal(interieur.replace(ELEMENT, ''), '', `${nom} : éléments hors de path, circle, rect, ellipse`);
    for (const [, element, attrs] of interieur.matchAll(ELEMENT)) {
      const valeurs = Object.fromEntries([...attrs.matchAll(/ ([a-z]+)="([^"]*)"/g)].map((m) => [m[1], m[2]]));
      for (const a of Object.keys(valeurs)) assert.ok(ATTRIBUTS[element].includes(a), `${nom} : attribut ${a} sur ${element}`);
      if (element === 'path') {
        for (const [px, py] of pointsDuTrace(valeurs.d)) {
          assert.ok(dansLaGrille(px) && dansLaGrille(py), `${nom} : point (${px}, ${py}) hors de la grille`);
        }
      } else {
        const n = Object.fromEntries(Object.entries(valeurs).map(([k, v]) => [k, Number(v)]));
        assert.ok(Object.values(n).every((v) => Number.isFinite(v) && v >= 0), `${nom} : ${attrs}`);
        const [gauche, haut, droite, bas] = element === 'rect'
          ? [n.x, n.y, n.x + n.width, n.y + n.height]
          : [n.cx - (n.rx ?? n.r), n.cy - (n.ry ?? n.r), n.cx + (n.rx ?? n.r), n.cy + (n.ry ?? n.r)];
        assert.ok([gauche, haut, droite, bas].every(dansLaGrille), `${nom} : ${element} hors de la grille`);
      }
    }
  }
});

test('the mark is the shield with a keyhole that the title bar and sign-in card repeat', () => {
  assert.equal(dessin('brand'),
    '<path d="M12 2.6l7.4 4.1v6.5c0 4.5-3.1 7.3-7.4 8.6-4.3-1.3-7.4-4.1-7.4-8.6V6.7z"/>' +
    '<circle cx="12" cy="11" r="2"/><path d="M12 13v3.2"/>');
  assert.notEqual(dessin('shield'), dessin('brand'));
});

test('dots are short segments that the round caps turn into dots', () => {
  for (const nom of ['wifi', 'hardDrive', 'server', 'gamepad', 'car']) assert.match(dessin(nom), /[hv]\.01\b/, nom);
  assert.match(dessin('alert'), /v\.2\b/);
});

test('no two names share a drawing', () => {
  const vus = new Map();
  for (const nom of NOMS) {
    const d = dessin(nom);
    assert.ok(!vus.has(d), `${nom} et ${vus.get(d)}`);
    vus.set(d, nom);
  }
});

test('every icon named by the item types and by the emoji of older items is drawn', () => {
  const h = charger(['js/partage/icons.js', 'js/partage/vault-model.js']);
  const VaultModel = h.obtenir('VaultModel');
  const jeu = h.obtenir('Icons');
  for (const t of VaultModel.all()) assert.equal(jeu.has(t.icon), true, t.key);
  const emoji = ['\u{1F511}', '\u2709\uFE0F', '\u{1F4F6}', '\u{1F4E1}', '\u{1F5C4}\uFE0F', '\u{1F6E1}\uFE0F',
    '\u{1F5A7}', '\u{1F4BE}', '\u{1F4B3}', '\u{1F3E6}', '\u{1FA99}', '\u{1FAAA}', '\u{1F6C2}', '\u{1F697}',
    '\u2602\uFE0F', '\u2695\uFE0F', '\u{1F50C}', '\u{1F3AB}', '\u{1F510}', '\u{1F4DC}', '\u{1F9FE}', '\u{1F4DD}',
    '\u{1F4C4}', '\u{1F310}', '\u{1F4F1}', '\u{1F4BC}', '\u{1F3AE}', '\u{1F4E6}', '\u{1F4C1}', '\u2B50',
    '\u{1F3E0}', '\u2764\uFE0F'];
  assert.equal(new Set(emoji).size, 32);
  for (const e of emoji) {
    // A sentinel fall-back shows whether the emoji itself was recognised.
    const nom = VaultModel.iconNameFor(e, '-');
    assert.notEqual(nom, '-', `emoji ${[...e].map((c) => c.codePointAt(0).toString(16)).join(' ')}`);
    assert.equal(jeu.has(nom), true, nom);
  }
});
