'use strict';
// The entry editor in Chromium against the test server: every type of the registry (its
// controls, a save, what the pane then shows, markup payloads in every field), and the rules of
// the form: folder, type change, trimming, dropped keys, kept members, generation and closing.
const test = require('node:test');
const assert = require('node:assert/strict');
const { monter, item, toast, calme, propres } = require('./coffre-outils.js');

const CHARGE = '<img src=x onerror="window.__xss=1">"\'&amp;';
const DOSSIERS = { categories: [{ id: 'perso', name: 'Personnel', parentId: null }, { id: 7, name: 'Numéro <7>', parentId: 'perso' }] };

let m;
test.before(async () => { m = await monter(); });
test.afterEach(() => m.fermerPages());
test.after(async () => { await m.fermer(); });

const controles = (page) => page.$$eval('#ed-champs [data-cle]', (l) => l.map((c) => ({
  cle: c.getAttribute('data-cle'),
  balise: c.tagName,
  type: c.tagName === 'INPUT' ? c.type : null,
  lignes: c.tagName === 'TEXTAREA' ? c.rows : null,
  boite: c.parentElement.classList.contains('champ-secret'),
  libelle: c.closest('label.champ').querySelector('span').textContent,
  generer: !!(c.parentElement.querySelector('[data-generer]')),
  attributs: c.tagName === 'INPUT' ? [c.spellcheck, c.getAttribute('autocomplete')] : null,
})));

async function nouveau(page) {
  await page.click('#btn-nouveau');
  await page.waitForSelector('#form-entree');
}

test('every type of the registry: its controls, a save, the pane, and payloads that never run', async () => {
  const c = await m.compte([], { parametres: DOSSIERS });
  const { page, erreurs } = await m.ouvrirCoffre(c);
  const types = await page.evaluate(() => VaultModel.all().map((t) => ({ key: t.key, label: t.label, group: t.group,
    fields: t.fields.map((f) => ({ key: f.key, label: f.label, kind: f.kind, gen: f.gen === true })) })));
  assert.equal(types.length, 23);
  await nouveau(page);
  assert.deepEqual(await page.$$eval('#ed-type optgroup', (l) => l.map((g) => [g.label, [...g.querySelectorAll('option')].map((o) => o.value)])),
    await page.evaluate(() => VaultModel.groups().map((g) => [g.name, g.types.map((t) => t.key)])));
  assert.deepEqual(await page.$$eval('#ed-dossier option', (l) => l.map((o) => [o.value, o.textContent])),
    [['', 'Aucun dossier'], ['perso', 'Personnel'], ['7', 'Numéro <7>']]);
  await page.click('#ed-annuler');

  const INPUT = { password: 'password', pin: 'password', secret: 'password', totp: 'password', date: 'date', month: 'month' };
  const valeurDe = (f) => (f.kind === 'date' ? '2031-02-03' : f.kind === 'month' ? '2031-02' : `${CHARGE}${f.key}`);
  for (const t of types) {
    await nouveau(page);
    if (t.key !== 'login') {
      await page.selectOption('#ed-type', t.key);
      await page.waitForFunction((k) => document.getElementById('ed-type') && document.getElementById('ed-type').value === k, t.key);
    }
    assert.equal(await page.$eval('.dialogue h2', (h) => h.textContent), 'Nouvel élément');
    assert.equal(await page.$eval('#ed-ok', (b) => b.textContent), 'Créer');
    const vus = await controles(page);
    assert.deepEqual(vus.map((v) => [v.cle, v.libelle]), t.fields.map((f) => [f.key, f.label]), t.key);
    for (const [i, f] of t.fields.entries()) {
      const v = vus[i];
      if (f.kind === 'textarea') assert.deepEqual([v.balise, v.lignes, v.boite], ['TEXTAREA', 3, false], `${t.key}.${f.key}`);
      else assert.deepEqual([v.balise, v.type, v.boite, v.attributs], ['INPUT', INPUT[f.kind] || 'text', true, [false, 'off']], `${t.key}.${f.key}`);
      assert.equal(v.generer, f.gen, `${t.key}.${f.key}`);
    }
    await page.fill('#ed-nom', `  ${CHARGE}${t.key}  `);
    for (const f of t.fields) await page.fill(`#ed-champs [data-cle="${f.key}"]`, valeurDe(f));
    await page.fill('#ed-notes', CHARGE);
    await page.selectOption('#ed-dossier', '7');
    await page.click('#ed-ok');
    await page.waitForFunction(() => !document.getElementById('form-entree'));
    const cree = await page.evaluate(() => entreeParId(Etat.selection));
    assert.equal(cree.type, t.key);
    assert.equal(cree.name, `${CHARGE}${t.key}`);
    assert.equal(cree.notes, CHARGE);
    assert.equal(cree.categoryId, 7, 'the folder keeps the id as the account spells it');
    assert.deepEqual(cree.fields, Object.fromEntries(t.fields.map((f) => [f.key, valeurDe(f)])));

    // The pane shows each value as text once revealed.
    for (const b of await page.$$('#volet-detail [data-devoiler]')) await b.click();
    const montres = await page.$$eval('#volet-detail .champ-detail .cd-texte', (l) => l.map((x) => x.textContent));
    assert.deepEqual(montres, t.fields.map(valeurDe), t.key);
    assert.equal(await page.$eval('#volet-detail h2', (h) => h.textContent), `${CHARGE}${t.key}`);
    assert.equal(await page.$eval('#volet-detail .detail-meta dd', (d) => d.textContent), 'Numéro <7>');

    // Opened again: the type is fixed, the values are those stored, the secrets masked.
    await page.click('#volet-detail [data-action="modifier"]');
    await page.waitForSelector('#form-entree');
    assert.deepEqual(await page.$eval('#ed-type', (s) => [s.disabled, s.value]), [true, t.key]);
    assert.equal(await page.$eval('.dialogue h2', (h) => h.textContent), 'Modifier');
    assert.equal(await page.$eval('#ed-ok', (b) => b.textContent), 'Enregistrer');
    assert.equal(await page.$eval('#ed-nom', (x) => x.value), `${CHARGE}${t.key}`);
    assert.equal(await page.$eval('#ed-dossier', (x) => x.value), '7');
    assert.deepEqual(await page.$$eval('#ed-champs [data-cle]', (l) => l.map((x) => x.value)), t.fields.map(valeurDe));
    assert.deepEqual((await controles(page)).map((v) => v.type), t.fields.map((f) => (f.kind === 'textarea' ? null : INPUT[f.kind] || 'text')));
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('form-entree'));
  }
  await calme(page);
  assert.equal((await c.serveur()).size, 23);
  assert.equal(await page.evaluate(() => [window.__xss, document.querySelectorAll('#racine img, #racine-modales img').length].join()), ',0');
  assert.deepEqual(propres(erreurs), []);
});

test('the form: folder of the view, type change, trimming, blank fields, dropped keys and kept members', async () => {
  const t = Date.now() - 86400000;
  const ancien = item({
    name: 'Serveur', type: 'server', created: t, fields: { host: 'h', port: 22, ancien: 'à jeter', password: 'pw' },
    color: 'red', icon: 'globe', tags: ['prod'], favourite: true, passwordHistory: [{ password: 'p0', date: t }], archived: true, flat: 'legacy',
  });
  const c = await m.compte([ancien], { parametres: DOSSIERS });
  const { page } = await m.ouvrirCoffre(c);

  await page.click('[data-dossier="perso"]');
  await page.keyboard.press('Control+n');
  await page.waitForSelector('#form-entree');
  assert.equal(await page.$eval('#ed-dossier', (s) => s.value), 'perso');
  await page.fill('#ed-nom', 'perdu');
  await page.selectOption('#ed-type', 'secureNote');
  await page.waitForFunction(() => document.getElementById('ed-type').value === 'secureNote');
  assert.deepEqual((await controles(page)).map((v) => [v.cle, v.balise, v.libelle]), [['body', 'TEXTAREA', 'Contenu']]);
  assert.equal(await page.$eval('#ed-nom', (x) => x.value), '', 'nothing typed is carried over');
  assert.equal(await page.$eval('#ed-dossier', (s) => s.value), 'perso');

  // A blank name keeps the dialog open and puts the focus in it; Enter saves nothing.
  await page.fill('#ed-nom', '   ');
  await page.click('#ed-ok');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ed-nom');
  await page.keyboard.press('Enter');
  assert.equal(await page.$$eval('#form-entree', (l) => l.length), 1);
  assert.equal(await page.evaluate(() => Etat.entrees.length), 1);
  await page.fill('#ed-nom', '  Note  ');
  await page.fill('[data-cle="body"]', '  garde ses espaces  ');
  await page.fill('#ed-notes', '  notes telles quelles\n');
  await page.click('#ed-ok');
  await toast(page, 'Élément créé');
  const note = await page.evaluate(() => entreeParId(Etat.selection));
  assert.deepEqual([note.type, note.name, note.fields, note.notes, note.categoryId], ['secureNote', 'Note', { body: '  garde ses espaces  ' }, '  notes telles quelles\n', 'perso']);

  await page.click('[data-filtre="tous"]');
  await page.keyboard.press('Control+n');
  await page.waitForSelector('#form-entree');
  assert.equal(await page.$eval('#ed-dossier', (s) => s.value), '', 'from a filter, no folder');
  await page.click('.dialogue #dlg-x');

  // Editing: unknown keys go, blank fields go, digits stay text, everything else is kept.
  await page.evaluate((id) => { Etat.selection = id; App.rafraichirVue(); }, ancien.id);
  await page.keyboard.press('Control+e');
  await page.waitForSelector('#form-entree');
  assert.equal(await page.$eval('[data-cle="port"]', (x) => [x.type, x.value].join()), 'text,22');
  await page.fill('[data-cle="os"]', '   ');
  await page.fill('[data-cle="port"]', '2222');
  await page.click('#ed-ok');
  await toast(page, 'Élément mis à jour');
  const edite = await page.evaluate((id) => entreeParId(id), ancien.id);
  assert.deepEqual(edite.fields, { host: 'h', port: '2222', password: 'pw' });
  assert.deepEqual([edite.color, edite.icon, edite.tags, edite.favourite, edite.archived, edite.passwordHistory, edite.created, edite.flat],
    ['red', 'globe', ['prod'], true, true, [{ password: 'p0', date: t }], t, 'legacy']);
  assert.ok(edite.updated > t);
  assert.equal(await page.evaluate(() => Etat.entrees.length), 2, 'replaced in place');
  await calme(page);
  assert.deepEqual((await c.serveur()).get(ancien.id).fields, { host: 'h', port: '2222', password: 'pw' });

  // A Wi-Fi "Sécurité" is typed freely.
  await page.keyboard.press('Control+n');
  await page.waitForSelector('#form-entree');
  await page.selectOption('#ed-type', 'wifi');
  await page.waitForFunction(() => document.getElementById('ed-type').value === 'wifi');
  assert.equal(await page.$eval('[data-cle="security"]', (x) => `${x.tagName}:${x.type}`), 'INPUT:text');
  await page.click('#ed-annuler');
});

test('a save that leaves a control alone keeps its value as stored, whatever the control can hold', async () => {
  const PEM = '-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n';
  // Values written by other clients in forms this client's controls do not hold as they are.
  const cas = [
    { type: 'sshKey', fields: { privateKey: PEM, passphrase: 'a\nb', label2: 'serveur' }, notes: '\n\ntitre\r\nsuite' },
    { type: 'passport', fields: { issue: '2020-01-02', expiry: '2031-02-03T00:00:00Z' }, controles: { issue: 'date', expiry: 'text' } },
    { type: 'card', fields: { expiry: '02/31', pin: '12\n34' }, controles: { expiry: 'text', pin: 'password' } },
    { type: 'secureNote', fields: { body: '\nla première ligne est vide' }, notes: '\n' },
  ].map((x, i) => ({ ...x, item: item({ type: x.type, name: `Cas ${i}`, fields: x.fields, notes: x.notes === undefined ? '' : x.notes }) }));
  const c = await m.compte(cas.map((x) => x.item));
  const { page } = await m.ouvrirCoffre(c);
  for (const x of cas) {
    await page.evaluate((id) => { Etat.selection = id; App.rafraichirVue(); }, x.item.id);
    await page.keyboard.press('Control+e');
    await page.waitForSelector('#form-entree');
    const types = Object.fromEntries((await controles(page)).map((v) => [v.cle, v.type]));
    for (const [cle, type] of Object.entries(x.controles || {})) assert.equal(types[cle], type, `${x.type}.${cle}`);
    // A date the date input cannot hold shows as stored, in plain text.
    for (const [cle, type] of Object.entries(x.controles || {})) {
      if (type === 'text') assert.equal(await page.$eval(`[data-cle="${cle}"]`, (i) => i.value), x.fields[cle]);
    }
    await page.fill('#ed-nom', `${x.item.name} renommé`);
    await page.click('#ed-ok');
    await page.waitForFunction(() => !document.getElementById('form-entree'));
    const apres = await page.evaluate((id) => entreeParId(id), x.item.id);
    assert.deepEqual([apres.name, apres.fields, apres.notes], [`${x.item.name} renommé`, x.fields, x.item.notes], x.type);
  }
  // A control the user changes takes what was typed.
  await page.evaluate((id) => { Etat.selection = id; App.rafraichirVue(); }, cas[0].item.id);
  await page.keyboard.press('Control+e');
  await page.waitForSelector('#form-entree');
  await page.fill('[data-cle="privateKey"]', 'nouvelle clé');
  await page.fill('#ed-notes', 'remplacées');
  await page.click('#ed-ok');
  await page.waitForFunction(() => !document.getElementById('form-entree'));
  const change = await page.evaluate((id) => entreeParId(id), cas[0].item.id);
  assert.deepEqual([change.fields, change.notes], [{ ...cas[0].fields, privateKey: 'nouvelle clé' }, 'remplacées']);
  // Typed at the end of a text area, the value keeps its leading line break.
  await page.evaluate((id) => { Etat.selection = id; App.rafraichirVue(); }, cas[3].item.id);
  await page.keyboard.press('Control+e');
  await page.waitForSelector('#form-entree');
  await page.focus('[data-cle="body"]');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' !');
  await page.click('#ed-ok');
  await page.waitForFunction(() => !document.getElementById('form-entree'));
  assert.equal(await page.evaluate((id) => entreeParId(id).fields.body, cas[3].item.id), '\nla première ligne est vide !');
  await calme(page);
  assert.deepEqual((await c.serveur()).get(cas[1].item.id).fields, cas[1].fields);
});

test('generate fills 20 unambiguous characters in clear, anew each time', async () => {
  const c = await m.compte([]);
  const { page } = await m.ouvrirCoffre(c);
  await nouveau(page);
  assert.equal(await page.$eval('[data-cle="password"]', (x) => x.type), 'password');
  assert.equal(await page.$eval('[data-cle="totp"]', (x) => x.type), 'password', 'a TOTP seed is masked in the editor too');
  assert.deepEqual(await page.$eval('[data-generer="password"]', (b) => [b.className, b.title, b.getAttribute('aria-label')]), ['oeil', 'Générer', 'Générer']);
  const alphabet = await page.evaluate(() => Passwords.UPPER + Passwords.LOWER + Passwords.DIGITS + Passwords.SYMBOLS);
  const tirages = new Set();
  for (let i = 0; i < 3; i += 1) {
    await page.click('[data-generer="password"]');
    const [type, valeur] = await page.$eval('[data-cle="password"]', (x) => [x.type, x.value]);
    assert.equal(type, 'text');
    assert.equal(valeur.length, 20);
    assert.ok([...valeur].every((ch) => alphabet.includes(ch)), valeur);
    assert.ok(!/[IOil01]/.test(valeur));
    tirages.add(valeur);
  }
  assert.equal(tirages.size, 3);
  await page.fill('#ed-nom', 'Généré');
  await page.click('#ed-ok');
  await toast(page, 'Élément créé');
  assert.equal(await page.evaluate(() => entreeParId(Etat.selection).fields.password), [...tirages][2]);
});

test('closing without saving changes nothing; a new item under another filter is still selected', async () => {
  const existant = item({ name: 'Existant', fields: { username: 'e' } });
  const c = await m.compte([existant]);
  const { page } = await m.ouvrirCoffre(c);
  await page.click('#liste .entree');
  for (const fermer of [
    () => page.click('#ed-annuler'),
    () => page.click('.dialogue #dlg-x'),
    () => page.keyboard.press('Escape'),
    () => page.mouse.click(5, 300),
  ]) {
    await nouveau(page);
    await page.fill('#ed-nom', 'abandon');
    await fermer();
    await page.waitForFunction(() => !document.getElementById('form-entree'));
  }
  assert.deepEqual(await page.evaluate(() => [Etat.entrees.length, Etat.selection]), [1, existant.id]);

  await page.click('[data-filtre="favoris"]');
  await nouveau(page);
  await page.fill('#ed-nom', 'Hors filtre');
  await page.click('#ed-ok');
  await toast(page, 'Élément créé');
  assert.equal(await page.$eval('#volet-detail h2', (h) => h.textContent), 'Hors filtre');
  assert.equal(await page.$$eval('#liste .entree', (l) => l.length), 0);
  const id = await page.evaluate(() => Etat.selection);
  assert.match(id, /^\d{13}[0-9a-z]{0,5}$/);
  const cree = await page.evaluate(() => entreeParId(Etat.selection));
  assert.equal(cree.created, cree.updated);
  assert.ok(id.startsWith(String(cree.created)));
});
