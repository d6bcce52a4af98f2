'use strict';
// Reading what the web view drew: a screenshot taken through WebKitWebDriver (a PNG) decoded
// into its pixels, and the two colours a control shows, its box and its text, with their
// contrast as the eye sees it.

const zlib = require('node:zlib');

// The 8-bit RGB and RGBA images, not interlaced, that a screenshot is.
function decoderPng(octets) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (!octets.subarray(0, 8).equals(signature)) throw new Error('pas une image PNG');
  let largeur = 0;
  let hauteur = 0;
  let canaux = 0;
  const donnees = [];
  for (let i = 8; i < octets.length;) {
    const longueur = octets.readUInt32BE(i);
    const genre = octets.toString('latin1', i + 4, i + 8);
    const contenu = octets.subarray(i + 8, i + 8 + longueur);
    if (genre === 'IHDR') {
      largeur = contenu.readUInt32BE(0);
      hauteur = contenu.readUInt32BE(4);
      const [profondeur, couleur, , , entrelace] = contenu.subarray(8, 13);
      canaux = { 2: 3, 6: 4 }[couleur];
      if (profondeur !== 8 || !canaux || entrelace !== 0) throw new Error(`PNG non pris en charge (${profondeur}, ${couleur}, ${entrelace})`);
    } else if (genre === 'IDAT') {
      donnees.push(contenu);
    } else if (genre === 'IEND') {
      break;
    }
    i += 12 + longueur;
  }
  const brut = zlib.inflateSync(Buffer.concat(donnees));
  const ligne = largeur * canaux;
  const pixels = Buffer.alloc(largeur * hauteur * 4, 255);
  let precedente = Buffer.alloc(ligne);
  for (let y = 0; y < hauteur; y += 1) {
    const filtre = brut[y * (ligne + 1)];
    const courante = Buffer.from(brut.subarray(y * (ligne + 1) + 1, (y + 1) * (ligne + 1)));
    for (let x = 0; x < ligne; x += 1) {
      const a = x >= canaux ? courante[x - canaux] : 0;
      const b = precedente[x];
      const c = x >= canaux ? precedente[x - canaux] : 0;
      let predit = 0;
      if (filtre === 1) predit = a;
      else if (filtre === 2) predit = b;
      else if (filtre === 3) predit = (a + b) >> 1;
      else if (filtre === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predit = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
      }
      courante[x] = (courante[x] + predit) & 0xff;
    }
    for (let x = 0; x < largeur; x += 1) {
      for (let k = 0; k < canaux; k += 1) pixels[(y * largeur + x) * 4 + k] = courante[x * canaux + k];
    }
    precedente = courante;
  }
  return { largeur, hauteur, pixels };
}

// The rectangle of a page element (CSS pixels, with the screen's scale) cut out of the view.
function decouper(image, { x, y, l, h, echelle = 1 }) {
  const x0 = Math.max(0, Math.round(x * echelle));
  const y0 = Math.max(0, Math.round(y * echelle));
  const largeur = Math.min(image.largeur - x0, Math.round(l * echelle));
  const hauteur = Math.min(image.hauteur - y0, Math.round(h * echelle));
  const pixels = Buffer.alloc(Math.max(0, largeur * hauteur * 4));
  for (let ligne = 0; ligne < hauteur; ligne += 1) {
    const debut = ((y0 + ligne) * image.largeur + x0) * 4;
    image.pixels.copy(pixels, ligne * largeur * 4, debut, debut + largeur * 4);
  }
  return { largeur, hauteur, pixels };
}

// An RGBA image as a PNG file, to keep what a test saw.
function encoderPng({ largeur, hauteur, pixels }) {
  const table = new Int32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c;
  });
  const crc = (octets) => {
    let c = -1;
    for (const o of octets) c = table[(c ^ o) & 0xff] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  };
  const bloc = (genre, contenu) => {
    const tete = Buffer.alloc(8);
    tete.writeUInt32BE(contenu.length, 0);
    tete.write(genre, 4, 'latin1');
    const fin = Buffer.alloc(4);
    fin.writeUInt32BE(crc(Buffer.concat([tete.subarray(4), contenu])), 0);
    return Buffer.concat([tete, contenu, fin]);
  };
  const entete = Buffer.alloc(13);
  entete.writeUInt32BE(largeur, 0);
  entete.writeUInt32BE(hauteur, 4);
  entete.set([8, 6, 0, 0, 0], 8);
  const lignes = Buffer.alloc(hauteur * (largeur * 4 + 1));
  for (let y = 0; y < hauteur; y += 1) pixels.copy(lignes, y * (largeur * 4 + 1) + 1, y * largeur * 4, (y + 1) * largeur * 4);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), bloc('IHDR', entete),
    bloc('IDAT', zlib.deflateSync(lignes)), bloc('IEND', Buffer.alloc(0))]);
}

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
function luminance([r, g, b]) {
  const lineaire = (v) => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * lineaire(r) + 0.7152 * lineaire(g) + 0.0722 * lineaire(b);
}

function contraste(a, b) {
  const [claire, sombre] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (claire + 0.05) / (sombre + 0.05);
}

// The box is the colour most of the control's inside shows (its edges, where the border and
// the corners are, left out); the text is the pixel that stands out most from it. Only the
// left part is read, where the text starts: a drop-down's arrow sits at the right end.
function couleursControle(image, marge = 4, part = 0.6) {
  const { largeur, hauteur, pixels } = image;
  const comptes = new Map();
  const lire = (x, y) => { const i = (y * largeur + x) * 4; return [pixels[i], pixels[i + 1], pixels[i + 2]]; };
  for (let y = marge; y < hauteur - marge; y += 1) {
    for (let x = marge; x < Math.round(largeur * part); x += 1) {
      const cle = lire(x, y).join(',');
      comptes.set(cle, (comptes.get(cle) || 0) + 1);
    }
  }
  if (comptes.size === 0) throw new Error(`contrôle trop petit (${largeur} × ${hauteur})`);
  const fond = [...comptes.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
  let texte = fond;
  for (const cle of comptes.keys()) {
    const c = cle.split(',').map(Number);
    if (contraste(c, fond) > contraste(texte, fond)) texte = c;
  }
  return { fond, texte, contraste: contraste(fond, texte) };
}

const hex = (c) => `#${c.map((v) => v.toString(16).padStart(2, '0')).join('')}`;
const ecart = (a, b) => Math.max(...a.map((v, i) => Math.abs(v - b[i])));

module.exports = { decoderPng, encoderPng, decouper, luminance, contraste, couleursControle, hex, ecart };
