'use strict';
// The generator view in Chromium, signed in through the real sign-in against the test server:
// every tab, toggle and slider, the strength line, copying with its clearing, the ways into the
// view, and the value dropped at lock and sign-out while the options stay.
const test = require('node:test');
const assert = require('node:assert/strict');
const { monter, item, toast, connecter } = require('./coffre-outils.js');
const { attendre, evenement } = require('./auth-outils.js');

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

const ouvrirGenerateur = async (page) => {
  await page.click('#lateral [data-vue="generateur"]');
  await page.waitForSelector('#page-generateur');
};

const vue = (page) => page.evaluate(() => {
  const texte = (el) => (el ? el.textContent : null);
  const barre = document.querySelector('.bf-barre > span');
  return {
    valeur: texte(document.getElementById('gen-valeur')),
    onglets: [...document.querySelectorAll('.onglets .onglet')].map((o) => [o.getAttribute('data-mode'), o.textContent, o.getAttribute('aria-selected'), o.classList.contains('actif')]),
    force: [...document.querySelectorAll('.bloc-force .bf-tete > *')].map((x) => x.textContent),
    barre: barre ? barre.style.width : null,
    curseurs: [...document.querySelectorAll('.curseur')].map((c) => {
      const r = c.querySelector('input[type="range"]');
      return [r.dataset.num, c.querySelector('.curseur-tete span').textContent, c.querySelector('.curseur-tete b').textContent, r.min, r.max, r.value];
    }),
    bascules: [...document.querySelectorAll('.bascule')].map((b) => [b.querySelector('input').dataset.opt, b.textContent, b.querySelector('input').checked]),
  };
});

// Drags a slider's thumb to `fraction` of its track with the mouse, in steps; `pendant` runs
// before the button is released.
async function glisser(page, num, fraction, pendant) {
  const boite = await page.locator(`[data-num="${num}"]`).boundingBox();
  const valeur = await page.$eval(`[data-num="${num}"]`, (r) => (Number(r.value) - Number(r.min)) / (Number(r.max) - Number(r.min)));
  // The thumb is 18 px wide: its centre runs from 9 px to the width less 9 px.
  const x = (f) => boite.x + 9 + f * (boite.width - 18);
  const y = boite.y + boite.height / 2;
  await page.mouse.move(x(valeur), y);
  await page.mouse.down();
  await page.mouse.move(x(fraction), y, { steps: 8 });
  await pendant();
  await page.mouse.up();
}

test('every tab, toggle and slider; the value changes only on release', async () => {
  const c = await m.compte([item({ name: 'Site', fields: { password: 'abc' } })]);
  const { page, erreurs } = await m.ouvrirCoffre(c);
  await ouvrirGenerateur(page);
  const depart = await vue(page);
  assert.equal(await page.textContent('#page-generateur .page-tete h1'), 'Générateur');
  assert.equal(await page.textContent('#page-generateur .page-tete p'), 'Mots de passe, phrases secrètes, codes PIN et secrets aléatoires.');
  assert.equal(depart.valeur.length, 20);
  assert.deepEqual(depart.onglets, [
    ['motdepasse', 'Mot de passe', 'true', true],
    ['phrase', 'Phrase secrète', 'false', false],
    ['pin', 'Code PIN', 'false', false],
    ['secret', 'Secret aléatoire', 'false', false],
  ]);
  assert.equal(await page.getAttribute('.onglets', 'role'), 'tablist');
  // The defaults always score 8: all four sets, 20 characters.
  assert.deepEqual([depart.force, depart.barre], [['Robustesse', 'Très fort · 131 bits'], '100%']);
  assert.deepEqual(depart.curseurs, [['longueur', 'Longueur', '20', '8', '64', '20']]);
  assert.deepEqual(depart.bascules, [
    ['majuscules', 'Majuscules', true], ['minuscules', 'Minuscules', true], ['chiffres', 'Chiffres', true],
    ['symboles', 'Symboles', true], ['sansAmbigus', 'Exclure les caractères ambigus (I l O 0 1)', true],
  ]);
  assert.ok(!/[IOilo01]/.test(depart.valeur), depart.valeur);

  // Dragging: the number follows, the value and the state stay until the button is released.
  await glisser(page, 'longueur', (40 - 8) / 56, async () => {
    const pendant = await vue(page);
    assert.notEqual(pendant.curseurs[0][2], '20');
    assert.equal(pendant.valeur, depart.valeur);
    assert.equal(await page.evaluate(() => Generateur.etat.longueur), 20);
  });
  const lache = await vue(page);
  const longueur = Number(lache.curseurs[0][2]);
  assert.ok(longueur > 30 && longueur < 50, String(longueur));
  assert.equal(lache.valeur.length, longueur);
  assert.equal(await page.evaluate(() => Generateur.etat.longueur), longueur);
  // From the keyboard, one step at a time, and the focus stays on the slider.
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.equal((await vue(page)).valeur.length, longueur + 2);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.num), 'longueur');

  // Toggles: each produces at once; the last set switched off brings lower case back.
  const cocher = (opt) => page.click(`.bascule:has([data-opt="${opt}"])`);
  await cocher('symboles');
  assert.match((await vue(page)).valeur, /^[A-Za-z0-9]+$/);
  await cocher('majuscules');
  await cocher('minuscules');
  assert.match((await vue(page)).valeur, /^[0-9]+$/);
  await cocher('chiffres');
  let v = await vue(page);
  assert.deepEqual(v.bascules.map(([opt, , coche]) => [opt, coche]), [['majuscules', false], ['minuscules', true], ['chiffres', false], ['symboles', false], ['sansAmbigus', true]]);
  assert.match(v.valeur, /^[a-z]+$/);
  await cocher('minuscules');
  v = await vue(page);
  assert.equal(v.bascules[1][2], true, 'the only set left comes back on');
  assert.match(v.valeur, /^[a-z]+$/);
  await cocher('sansAmbigus');
  assert.equal(await page.evaluate(() => Generateur.etat.sansAmbigus), false);
  assert.notEqual((await vue(page)).valeur, v.valeur);

  // Passphrase: the engine's words and hyphens.
  await page.click('[data-mode="phrase"]');
  v = await vue(page);
  assert.deepEqual(v.onglets.map(([, , selection]) => selection), ['false', 'true', 'false', 'false']);
  assert.deepEqual(v.curseurs, [['mots', 'Nombre de mots', '5', '3', '10', '5']]);
  assert.deepEqual(v.bascules, []);
  assert.match(v.valeur, /^[a-z]+(-[a-z]+){4}$/);
  assert.equal(v.force[0], 'Robustesse');
  await glisser(page, 'mots', 0, async () => {});
  v = await vue(page);
  assert.equal(v.curseurs[0][2], '3');
  assert.equal(v.valeur.split('-').length, 3);

  // PIN: entropy alone, no score and no bar.
  await page.click('[data-mode="pin"]');
  v = await vue(page);
  assert.match(v.valeur, /^[0-9]{6}$/);
  assert.deepEqual([v.force, v.barre], [['Entropie', '20 bits'], null]);
  assert.deepEqual(v.curseurs, [['chiffresPin', 'Nombre de chiffres', '6', '4', '12', '6']]);
  await page.focus('[data-num="chiffresPin"]');
  await page.keyboard.press('End');
  v = await vue(page);
  assert.match(v.valeur, /^[0-9]{12}$/);
  assert.deepEqual(v.force, ['Entropie', '40 bits']);

  // Secret: lower-case hexadecimal; pressing the active tab draws a new one.
  await page.click('[data-mode="secret"]');
  v = await vue(page);
  assert.match(v.valeur, /^[0-9a-f]{64}$/);
  assert.deepEqual(v.curseurs, [['octetsSecret', "Octets d'entropie", '32', '16', '64', '32']]);
  await page.click('[data-mode="secret"]');
  const encore = await vue(page);
  assert.match(encore.valeur, /^[0-9a-f]{64}$/);
  assert.notEqual(encore.valeur, v.valeur);
  await page.click('#gen-relancer');
  assert.notEqual((await vue(page)).valeur, encore.valeur);

  // The options of every mode were kept across the tabs.
  await page.click('[data-mode="motdepasse"]');
  v = await vue(page);
  assert.equal(v.curseurs[0][2], String(longueur + 2));
  assert.equal(v.valeur.length, longueur + 2);
  assert.deepEqual(erreurs.filter((t) => !/^Failed to load resource/.test(t)), []);
});

test('copy writes the value, says so, and clears it after the delay unless something else was copied', async () => {
  const c = await m.compte([]);
  const { page } = await m.ouvrirCoffre(c);
  await ouvrirGenerateur(page);
  await page.evaluate(() => { Etat.reglages.effacerPressePapiersSecondes = 1; });
  const valeur = (await vue(page)).valeur;
  await page.click('#gen-copier');
  await toast(page, 'Valeur générée copié — effacé dans 1 s');
  // The clearing may have come before this look: the writes say what the clipboard held.
  await attendre(page, () => globalThis.__pontFactice.etat.pressePapiers === '');
  assert.deepEqual(await page.evaluate(() => globalThis.__pontFactice.journal.filter(([q]) => q === 'writeText').map(([, t]) => t)),
    [valeur, '']);
  assert.equal((await vue(page)).valeur, valeur, 'the value stays on screen');

  // A failed write is the kit's to report; the value stays.
  await page.evaluate(() => { globalThis.__pontFactice.etat.echecCopie = true; });
  await page.click('#gen-copier');
  await toast(page, 'Copie impossible');
  assert.equal((await vue(page)).valeur, valeur);
});

test('the same value on coming back, from Ctrl+G and the tray item; a new one after lock and sign-out', async () => {
  const c = await m.compte([item({ name: 'Site', fields: { password: 'abc' } })]);
  const { page } = await m.ouvrirCoffre(c);
  await ouvrirGenerateur(page);
  await page.click('[data-mode="phrase"]');
  await page.click('#gen-relancer');
  const valeur = (await vue(page)).valeur;
  await page.click('#lateral [data-filtre="tous"]');
  await page.waitForSelector('.volet-liste');
  await ouvrirGenerateur(page);
  assert.equal((await vue(page)).valeur, valeur);
  await page.click('#lateral [data-filtre="tous"]');
  await page.waitForSelector('.volet-liste');
  await page.keyboard.press('Control+g');
  await page.waitForSelector('#page-generateur');
  assert.equal((await vue(page)).valeur, valeur);
  await page.click('#lateral [data-vue="securite"]');
  await page.waitForSelector('#page-securite');
  await evenement(page, 'tavisen://generateur');
  await page.waitForSelector('#page-generateur');
  assert.equal((await vue(page)).valeur, valeur);

  // The lock takes the value and leaves the options.
  await evenement(page, 'tavisen://verrouiller');
  await page.waitForSelector('#form-auth');
  assert.deepEqual(await page.evaluate(() => [Generateur.etat.valeur, Generateur.etat.mode, document.body.textContent.includes(Generateur.etat.valeur || '\u0000')]),
    ['', 'phrase', false]);
  // Locked, the tray item changes nothing in the page.
  await evenement(page, 'tavisen://generateur');
  assert.equal(await page.evaluate(() => Generateur.etat.valeur), '');
  await connecter(page, c.username, c.motDePasse);
  await page.waitForSelector('#page-generateur');
  const apres = (await vue(page)).valeur;
  assert.notEqual(apres, valeur);
  assert.match(apres, /^[a-z]+(-[a-z]+){4}$/);

  // Signing out likewise: the next account never sees it.
  await page.evaluate(() => Auth.deconnecter());
  await page.waitForSelector('#form-auth');
  assert.equal(await page.evaluate(() => Generateur.etat.valeur), '');
  assert.ok(!(await page.evaluate(() => document.body.textContent)).includes(apres));
});
