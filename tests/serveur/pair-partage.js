'use strict';
// The sharing side of "another client" of the service, for the tests: written apart from the
// page, with node:crypto alone, from the wire formats. It keeps its key pair in its account
// settings the way every client does (a KeysRecord, the private key wrapped under the master
// key), publishes its public key, seals shares for other users and opens those sent to it.
//
//   const pair = await new PairPartage(serveur.adresse).connecter('bruno', 'secret');
//   await pair.creerCles();                    // pair, settings pushed, public key published
//   const lus = await pair.lireParametres();   // the settings as they stand now…
//   await pair.creerCles(lus);                 // …and the pair made from them later, as a slow
//                                              // client does
//   const id = await pair.envoyer('alice', { type: 'login', name: 'x', … });
//   await pair.recus()                         // [{ id, from, read, objet | null }]
//   sceller(objet, publicJwk)                  // a ShareEnvelope for that key
//   ouvrir(partage, clePrivee)                 // the object of a received share

const nodeCrypto = require('node:crypto');
const { empreinteConnexion } = require('./comptes.js');
const { Pair } = require('./pair.js');

const OAEP = { padding: nodeCrypto.constants.RSA_PKCS1_OAEP_PADDING, oaepHash: 'sha256' };
const b64 = (octets) => Buffer.from(octets).toString('base64');
const depuisB64 = (texte) => Buffer.from(texte, 'base64');

// AES-GCM, a 12-byte IV, the 16-byte tag after the ciphertext.
function gcm(cle, iv, clair) {
  const c = nodeCrypto.createCipheriv(`aes-${cle.length * 8}-gcm`, cle, iv);
  return Buffer.concat([c.update(clair), c.final(), c.getAuthTag()]);
}
function gcmOuvrir(cle, iv, donnees) {
  const d = nodeCrypto.createDecipheriv(`aes-${cle.length * 8}-gcm`, cle, iv);
  d.setAuthTag(donnees.subarray(donnees.length - 16));
  return Buffer.concat([d.update(donnees.subarray(0, donnees.length - 16)), d.final()]);
}

// The master key: PBKDF2-HMAC-SHA-256, 150,000 rounds, the salt as the server's text.
const cleMaitre = (motDePasse, salt) => nodeCrypto.pbkdf2Sync(Buffer.from(motDePasse, 'utf8'), Buffer.from(salt, 'utf8'), 150000, 32, 'sha256');

// An Envelope: Base64 of the IV followed by the AES-GCM output, over a JSON text.
function sceau(cle, objet) {
  const iv = nodeCrypto.randomBytes(12);
  return b64(Buffer.concat([iv, gcm(cle, iv, Buffer.from(JSON.stringify(objet), 'utf8'))]));
}
function desceller(cle, enveloppe) {
  const o = depuisB64(enveloppe);
  return JSON.parse(gcmOuvrir(cle, o.subarray(0, 12), o.subarray(12)).toString('utf8'));
}

const jwkPublic = (clePublique) => ({ ...clePublique.export({ format: 'jwk' }), alg: 'RSA-OAEP-256', ext: true, key_ops: ['encrypt'] });

// A new pair and its KeysRecord under the given master key.
function nouvellesCles(maitre) {
  const { publicKey, privateKey } = nodeCrypto.generateKeyPairSync('rsa', { modulusLength: 2048, publicExponent: 65537 });
  const iv = nodeCrypto.randomBytes(12);
  const pkcs8 = privateKey.export({ type: 'pkcs8', format: 'der' });
  const record = {
    publicJwk: jwkPublic(publicKey),
    wrappedPrivate: { iv: b64(iv), blob: b64(gcm(maitre, iv, pkcs8)) },
    algo: 'RSA-OAEP-2048',
  };
  return { record, clePrivee: privateKey };
}

// The private key of a KeysRecord.
function ouvrirCles(record, maitre) {
  const pkcs8 = gcmOuvrir(maitre, depuisB64(record.wrappedPrivate.iv), depuisB64(record.wrappedPrivate.blob));
  return nodeCrypto.createPrivateKey({ key: pkcs8, format: 'der', type: 'pkcs8' });
}

// A ShareEnvelope: the object's compact JSON under a fresh AES-256 key, that key under RSA-OAEP.
// `texte` replaces the JSON text, to seal what no object gives.
function sceller(objet, publicJwk, texte) {
  const cle = nodeCrypto.createPublicKey({ key: publicJwk, format: 'jwk' });
  const k = nodeCrypto.randomBytes(32);
  const iv = nodeCrypto.randomBytes(12);
  const ct = gcm(k, iv, Buffer.from(texte === undefined ? JSON.stringify(objet) : texte, 'utf8'));
  return {
    ciphertext: JSON.stringify({ iv: b64(iv), ct: b64(ct) }),
    wrappedKey: b64(nodeCrypto.publicEncrypt({ key: cle, ...OAEP }, k)),
  };
}

function ouvrir(partage, clePrivee) {
  const k = nodeCrypto.privateDecrypt({ key: clePrivee, ...OAEP }, depuisB64(partage.wrappedKey));
  const { iv, ct } = JSON.parse(partage.ciphertext);
  return JSON.parse(gcmOuvrir(k, depuisB64(iv), depuisB64(ct)).toString('utf8'));
}

// Its requests are the other device's own.
class PairPartage extends Pair {
  constructor(adresse) {
    super(adresse);
    this.maitre = null;
    this.cles = null;
  }

  async connecter(username, motDePasse) {
    this.username = username;
    const reponse = await this.appeler('login', { username, verify_hash: await empreinteConnexion(username, motDePasse) });
    this.jeton = reponse.token;
    this.maitre = cleMaitre(motDePasse, reponse.salt);
    return this;
  }

  async lireParametres() {
    const vault = await this.appeler('load_vault');
    return vault.settings ? desceller(this.maitre, vault.settings) : {};
  }

  // Opens the pair kept in the settings (read now, or given as read before), or makes one and
  // stores it there; then publishes.
  async creerCles(lus) {
    const parametres = lus || await this.lireParametres();
    if (parametres.keys && parametres.keys.wrappedPrivate) {
      this.cles = { record: parametres.keys, clePrivee: ouvrirCles(parametres.keys, this.maitre) };
    } else {
      this.cles = nouvellesCles(this.maitre);
      await this.appeler('sync_settings', { encrypted_settings: sceau(this.maitre, { ...parametres, keys: this.cles.record }) });
    }
    await this.appeler('set_public_key', { public_jwk: this.cles.record.publicJwk, algo: 'RSA-OAEP-2048' });
    return this.cles;
  }

  async clePubliqueDe(username) {
    return (await this.appeler(`get_public_key&username=${encodeURIComponent(username)}`)).publicJwk;
  }

  // `texte`: a raw JSON text sealed in place of the object's.
  async envoyer(destinataire, objet, texte) {
    const enveloppe = sceller(objet, await this.clePubliqueDe(destinataire), texte);
    const r = await this.appeler('share_create', { to_username: destinataire, ciphertext: enveloppe.ciphertext, wrapped_key: enveloppe.wrappedKey });
    return r.id;
  }

  async recus() {
    const { shares } = await this.appeler('shares_inbox');
    return shares.map((p) => {
      let objet = null;
      try {
        objet = ouvrir(p, this.cles.clePrivee);
      } catch {
        objet = null;
      }
      return { id: p.id, from: p.from, read: p.read, objet };
    });
  }
}

module.exports = { PairPartage, sceller, ouvrir, nouvellesCles, ouvrirCles, desceller, sceau, cleMaitre };
