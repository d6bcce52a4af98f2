// Vault cryptography shared with the service's other clients: master-key derivation, the
// Envelope every blob travels in, the login verification hash and one-time codes. Every
// constant and byte layout here is part of stored data and of the server's protocol: vaults
// and accounts written by the other clients only open while they stay exactly as they are.
const CryptoLayer = (() => {
  'use strict';

  const PBKDF2_ITERATIONS = 150000;
  // Appended to the text whose hash the server checks at sign-in; every client of the service
  // uses the same one, so an account made elsewhere signs in here.
  const VERIFY_SUFFIX = 'tavisen-auth';

  const IV_OCTETS = 12;
  const TAG_OCTETS = 16;
  const ENVELOPPE_MINIMUM = IV_OCTETS + TAG_OCTETS;

  const ALPHABET_64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const ALPHABET_32 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  // String.fromCharCode.apply is bounded by the engine's argument limit; this slice stays well
  // below it on every engine the clients run on.
  const TRANCHE_64 = 0x8000;

  // Platform facilities are looked up at each call: the module must load in a page or a
  // script context that lacks them, and only the operation that needs one fails.
  function plateforme() {
    const c = typeof crypto !== 'undefined' ? crypto : undefined;
    if (!c || !c.subtle || typeof c.getRandomValues !== 'function') {
      throw new Error('Cryptographie du navigateur indisponible');
    }
    return c;
  }

  let encodeur = null;
  let decodeur = null;

  function utf8(texte) {
    if (!encodeur) encodeur = new TextEncoder();
    return encodeur.encode(texte);
  }

  // Malformed sequences become U+FFFD rather than failing: a damaged but authentic text is
  // still shown, as the other clients show it.
  function depuisUtf8(octets) {
    if (!decodeur) decodeur = new TextDecoder('utf-8');
    return decodeur.decode(octets);
  }

  function aleatoire(n) {
    return plateforme().getRandomValues(new Uint8Array(n));
  }

  function versBase64(octets) {
    const vue = ArrayBuffer.isView(octets)
      ? new Uint8Array(octets.buffer, octets.byteOffset, octets.byteLength)
      : new Uint8Array(octets);
    const morceaux = [];
    for (let i = 0; i < vue.length; i += TRANCHE_64) {
      morceaux.push(String.fromCharCode.apply(null, vue.subarray(i, i + TRANCHE_64)));
    }
    return btoa(morceaux.join(''));
  }

  const VALEUR_64 = (() => {
    const t = new Int8Array(128).fill(-1);
    for (let i = 0; i < ALPHABET_64.length; i += 1) t[ALPHABET_64.charCodeAt(i)] = i;
    return t;
  })();

  function estBlancAscii(code) {
    return code === 0x09 || code === 0x0a || code === 0x0c || code === 0x0d || code === 0x20;
  }

  // The web platform's forgiving decoding, no more lenient: ASCII white space is ignored, the
  // closing "=" signs may be missing, and anything else (another character, "=" other than one
  // or two that complete the last group of four, a length that leaves one character over) is
  // refused. Returns null when refused. One pass, since every vault item goes through it.
  function depuisBase64(texte) {
    if (typeof texte !== 'string') return null;
    const longueur = texte.length;
    let fin = longueur;
    while (fin > 0 && longueur - fin < 2 && texte.charCodeAt(fin - 1) === 0x3d) fin -= 1;
    // Exact when the text holds no white space, the usual case; otherwise trimmed below.
    const sortie = new Uint8Array(Math.floor((fin * 3) / 4));
    let o = 0;
    let acc = 0;
    let bits = 0;
    let n = 0;
    let egaux = 0;
    for (let i = 0; i < longueur; i += 1) {
      const code = texte.charCodeAt(i);
      const v = code < 128 ? VALEUR_64[code] : -1;
      if (v >= 0) {
        if (egaux > 0) return null;
        acc = ((acc << 6) | v) & 0xffffff;
        bits += 6;
        n += 1;
        if (bits >= 8) {
          bits -= 8;
          sortie[o] = (acc >>> bits) & 0xff;
          o += 1;
        }
      } else if (code === 0x3d) {
        egaux += 1;
      } else if (!estBlancAscii(code)) {
        return null;
      }
    }
    if (egaux > 0 && (egaux > 2 || (n + egaux) % 4 !== 0)) return null;
    if (n % 4 === 1) return null;
    return o === sortie.length ? sortie : sortie.slice(0, o);
  }

  async function deriveKey(password, saltStr) {
    const { subtle } = plateforme();
    // The salt is used as the text the server gives, never decoded: that is how every
    // existing account's key was made.
    const materiau = await subtle.importKey('raw', utf8(password), 'PBKDF2', false, ['deriveKey']);
    return subtle.deriveKey(
      { name: 'PBKDF2', salt: utf8(saltStr), iterations: PBKDF2_ITERATIONS, hash: 'SHA-256' },
      materiau,
      { name: 'AES-GCM', length: 256 },
      true,
      ['encrypt', 'decrypt'],
    );
  }

  async function aesEncrypt(text, key) {
    const { subtle } = plateforme();
    const iv = aleatoire(IV_OCTETS);
    const chiffre = new Uint8Array(
      await subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 128 }, key, utf8(text)),
    );
    const tout = new Uint8Array(IV_OCTETS + chiffre.length);
    tout.set(iv, 0);
    tout.set(chiffre, IV_OCTETS);
    return versBase64(tout);
  }

  // Callers treat every failure alike (a row that does not open is skipped), and telling a
  // damaged blob from a wrong key would only help someone probing the cache.
  function echecDechiffrement() {
    const e = new Error('Déchiffrement impossible');
    e.name = 'OperationError';
    return e;
  }

  async function aesDecrypt(b64, key) {
    const { subtle } = plateforme();
    const octets = depuisBase64(b64);
    if (!octets || octets.length < ENVELOPPE_MINIMUM) throw echecDechiffrement();
    let clair;
    try {
      clair = await subtle.decrypt(
        { name: 'AES-GCM', iv: octets.subarray(0, IV_OCTETS), tagLength: 128 },
        key,
        octets.subarray(IV_OCTETS),
      );
    } catch {
      throw echecDechiffrement();
    }
    return depuisUtf8(new Uint8Array(clair));
  }

  function hex(octets) {
    let s = '';
    for (const o of octets) s += (o < 16 ? '0' : '') + o.toString(16);
    return s;
  }

  async function hashPassword(pwd) {
    const { subtle } = plateforme();
    return hex(new Uint8Array(await subtle.digest('SHA-256', utf8(pwd + VERIFY_SUFFIX))));
  }

  // Secrets come from QR codes and copy-paste: case, grouping and padding are forgiven, and
  // anything outside the alphabet drops out rather than failing.
  function base32ToBuffer(base32) {
    const texte = String(base32).toUpperCase();
    const octets = [];
    let tampon = 0;
    let bits = 0;
    for (const c of texte) {
      const v = ALPHABET_32.indexOf(c);
      if (v < 0) continue;
      tampon = (tampon << 5) | v;
      bits += 5;
      if (bits >= 8) {
        bits -= 8;
        octets.push((tampon >>> bits) & 0xff);
        tampon &= (1 << bits) - 1;
      }
    }
    return new Uint8Array(octets);
  }

  const PAS_TOTP_SECONDES = 30;
  const DEUX_32 = 0x100000000;

  async function generateTOTP(secret) {
    if (secret === undefined || secret === null || secret === '') return null;
    try {
      const { subtle } = plateforme();
      const cle = base32ToBuffer(secret);
      if (cle.length === 0) return 'Erreur';
      const compteur = Math.floor(Math.floor(Date.now() / 1000) / PAS_TOTP_SECONDES);
      const message = new Uint8Array(8);
      const vue = new DataView(message.buffer);
      vue.setUint32(0, Math.floor(compteur / DEUX_32));
      vue.setUint32(4, compteur % DEUX_32);
      const cleHmac = await subtle.importKey('raw', cle, { name: 'HMAC', hash: 'SHA-1' }, false, ['sign']);
      const mac = new Uint8Array(await subtle.sign('HMAC', cleHmac, message));
      const decalage = mac[mac.length - 1] & 0x0f;
      const valeur = new DataView(mac.buffer, mac.byteOffset).getUint32(decalage) & 0x7fffffff;
      return String(valeur % 1000000).padStart(6, '0');
    } catch {
      return 'Erreur';
    }
  }

  return Object.freeze({
    PBKDF2_ITERATIONS,
    VERIFY_SUFFIX,
    deriveKey,
    aesEncrypt,
    aesDecrypt,
    hashPassword,
    generateTOTP,
    base32ToBuffer,
    // The sharing module writes its byte strings in the same Base64.
    bytesToBase64: versBase64,
    base64ToBytes: depuisBase64,
  });
})();
