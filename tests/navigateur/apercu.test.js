'use strict';
// Screenshots of the component vocabulary in both themes, with a dialog, a menu and toasts over
// it, written to resultats/ to be looked at; the test itself only checks the page stays clean.
const test = require('node:test');
const assert = require('node:assert/strict');
const { demarrer, pontFactice, capture } = require('./harnais.js');

const SCRIPTS = ['js/partage/icons.js', 'js/partage/vault-model.js', 'js/pont.js', 'js/etat.js', 'js/stockage.js', 'js/ui.js'];

let session;
test.before(async () => { session = await demarrer({ scripts: SCRIPTS }); });
test.after(async () => { await session.fermer(); });

// A vault view as the views draw it, every value escaped as theirs are.
function planche() {
  const g = (n, t) => UI.glyphe(n, t);
  const e = UI.echapper;
  const rangee = (nom, sous, c, cd, marques = '', active = '') => `<button class="entree${active}">
    <span class="entree-glyphe" style="--c:${c};--c-doux:${cd}">${g('globe', 18)}</span>
    <span class="entree-texte"><span class="entree-nom">${active ? `<span class="etoile">${g('star', 12)}</span>` : ''}${e(nom)}</span>
    <span class="entree-sous">${e(sous)}</span></span><span class="entree-marques">${marques}</span></button>`;
  document.getElementById('racine').innerHTML = `
  <aside class="lateral">
    <div class="lat-compte"><span class="lat-avatar">A</span><div class="lat-identite"><span class="lat-nom">alice@example.org</span></div></div>
    <label class="lat-recherche">${g('search', 15)}<input type="search" placeholder="Rechercher"><kbd>Ctrl+K</kbd></label>
    <div class="lat-section">Coffre</div>
    <button class="lat-item actif">${g('vault', 17)}<span>Tous les éléments</span><span class="lat-compte-badge">128</span></button>
    <button class="lat-item">${g('star', 17)}<span>Favoris</span><span class="lat-compte-badge">6</span></button>
    <button class="lat-item">${g('shield', 17)}<span>Sécurité</span><span class="lat-compte-badge alerte">3</span></button>
    <button class="lat-item">${g('share', 17)}<span>Partages</span><span class="lat-compte-badge accent">2</span></button>
    <div class="lat-section">Outils</div>
    <button class="lat-item">${g('dice', 17)}<span>Générateur</span></button>
    <button class="lat-item">${g('settings', 17)}<span>Réglages</span></button>
    <div class="lat-bas"><button class="lat-item">${g('lock', 17)}<span>Verrouiller</span></button></div>
  </aside>
  <div id="contenu" class="contenu contenu-coffre">
    <section class="volet-liste">
      <div class="liste-tete"><div class="liste-titre"><h2>Tous les éléments</h2><span class="compteur">128</span></div>
        <div class="liste-outils"><select class="mini-select"><option>Récents</option></select>
        <button class="btn-icone">${g('plus', 17)}</button></div></div>
      <div class="liste">
        ${rangee('Banque <Populaire>', 'alice.martin', '#2563eb', 'rgba(37,99,235,.14)', '', ' active')}
        ${rangee('Messagerie', 'alice@example.org', '#16a34a', 'rgba(22,163,74,.14)', '<span class="marque danger">Compromis</span>')}
        ${rangee('Un nom d’entrée vraiment beaucoup trop long pour la ligne', 'sous-titre très long lui aussi pour voir la coupure', '#db2777', 'rgba(219,39,119,.14)', '<span class="marque alerte">Ancien</span>')}
        <div class="liste-plus">28 éléments de plus</div>
      </div>
    </section>
    <div class="poignee" tabindex="0"></div>
    <section class="volet-detail">
      <div class="detail-tete"><span class="detail-glyphe" style="--c:#2563eb;--c-doux:rgba(37,99,235,.14)">${g('landmark', 22)}</span>
        <div class="detail-titre"><h2>Banque &lt;Populaire&gt;</h2><span>Compte bancaire · modifié le 05 janv. 2026</span></div>
        <button class="btn-icone">${g('star', 17)}</button></div>
      <div class="detail-actions"><button class="btn">${g('edit', 15)}Modifier</button><button class="btn btn-discret">${g('copy', 15)}Dupliquer</button>
        <button class="btn btn-danger">${g('trash', 15)}Supprimer</button><button class="btn btn-primaire">Enregistrer</button><button class="btn" disabled>Désactivé</button></div>
      <div class="detail-corps">
        <div class="champ-detail"><span class="cd-libelle">Identifiant</span><div class="cd-valeur"><span class="cd-texte selectionnable">alice.martin</span>
          <button class="btn-icone mini">${g('copy', 14)}</button></div></div>
        <div class="champ-detail"><span class="cd-libelle">Mot de passe</span><div class="cd-valeur"><span class="cd-texte masque mono">••••••••••••</span>
          <button class="btn-icone mini">${g('eye', 14)}</button><button class="btn-icone mini">${g('copy', 14)}</button></div>
          <div class="bloc-force"><div class="bf-tete"><span>Robustesse</span><span>Très fort</span></div><div class="bf-barre"><span style="width:87%;background:var(--succes)"></span></div></div></div>
        <div class="champ-detail"><span class="cd-libelle">Notes</span><div class="cd-notes selectionnable">Code agence : 0042
Conseiller : M. Durand — une ligne assez longue pour passer à la ligne suivante dans le volet de détail.</div></div>
        <label class="champ"><span>Nom</span><input value="Banque Populaire"></label>
        <div class="grille-2"><label class="champ"><span>Type</span><select><option>Compte bancaire</option></select></label>
          <label class="champ"><span>Code</span><div class="champ-secret"><input type="password" value="secret"><button class="oeil">${g('eye', 15)}</button></div></label></div>
        <div class="ligne-reglage"><div class="lr-texte"><span>Verrouiller à la fermeture</span><small>Quand la fenêtre passe dans la zone de notification</small></div>
          <label class="bascule"><input type="checkbox" checked><span class="bascule-piste"><span class="bascule-pouce"></span></span></label></div>
        <div class="ligne-reglage"><div class="lr-texte"><span>Raccourci global</span><small>Affiche la fenêtre</small></div><kbd class="raccourci">Ctrl+Maj+L</kbd></div>
        <div class="ligne-reglage"><div class="lr-texte"><span>Notifications</span></div>
          <label class="bascule"><input type="checkbox"><span class="bascule-piste"><span class="bascule-pouce"></span></span>Désactivées</label></div>
        <div class="onglets"><button class="onglet actif">Mot de passe</button><button class="onglet">Phrase</button><button class="onglet">PIN</button></div>
        <div class="curseur"><div class="curseur-tete"><span>Longueur</span><span>20</span></div><input type="range" min="8" max="64" value="20"></div>
        <dl class="detail-meta"><dt>Dossier</dt><dd>Banques</dd><dt>Créé le</dt><dd>05 janv. 2026</dd><dt>Modifié le</dt><dd>—</dd></dl>
        <div class="pg-msg succes">${g('check', 15)}Partage envoyé</div><div class="pg-msg erreur">${g('alert', 15)}Destinataire inconnu</div>
      </div>
    </section>
  </div>`;
  Object.assign(Etat, { session: { username: 'alice' }, verrouille: false, synchronisation: 'horsligne' });
  UI.majEtatSync();
}

// A page view (security centre, sharing, settings) and the sign-in card.
function plancheDePages() {
  const g = (n, t) => UI.glyphe(n, t);
  document.getElementById('racine').innerHTML = `
  <div class="contenu"><div class="page">
    <div class="page-tete"><h1>Centre de sécurité</h1><p>Diagnostic de votre coffre. Tout est calculé sur ce poste.</p></div>
    <section class="carte carte-score"><div class="jauge"><svg viewBox="0 0 120 120" width="132" height="132" aria-hidden="true">
      <circle cx="60" cy="60" r="52" fill="none" stroke="var(--surface-3)" stroke-width="9"/>
      <circle class="jauge-arc" cx="60" cy="60" r="52" fill="none" stroke="var(--alerte)" stroke-width="9" stroke-linecap="round"
        stroke-dasharray="235.2 326.73" transform="rotate(-90 60 60)"/></svg>
      <div class="jauge-centre"><b style="color:var(--alerte)">72</b><small>sur 100</small></div></div>
      <div class="jauge-texte"><h2>À améliorer</h2><p>Score calculé sur la robustesse, la réutilisation, les compromissions connues, l'ancienneté et les échéances de vos 128 éléments.</p></div></section>
    <section class="carte bloc-audit"><div class="ba-tete"><span class="ba-pastille danger">${g('alert', 15)}</span>
      <div><strong>Mots de passe faibles<b>3</b></strong><small>Trop courts ou trop simples pour résister à une attaque.</small></div>
      <button class="btn-icone ouvert" data-plier="faibles" aria-label="Afficher la liste">${g('chevronRight', 16)}</button></div>
      <div class="ba-liste"><button class="ba-ligne"><span class="ba-glyphe" style="--c:#2563eb;--c-doux:rgba(37,99,235,.14)">${g('globe', 15)}</span>
        <span class="ba-nom">Forum</span><span class="ba-sous">alice · forum.example.org</span>${g('chevronRight', 14)}</button>
        <div class="ba-reste">et 12 autres…</div></div></section>
    <section class="carte bloc-audit resolu"><div class="ba-tete"><span class="ba-pastille succes">${g('check', 15)}</span>
      <div><strong>Éléments expirés</strong><small>Rien à signaler.</small></div></div></section>
    <section class="carte"><div class="carte-titre">Reçus</div>
      <div class="pg-ligne nouveau"><span class="pg-glyphe">${g('mail', 15)}</span><div class="pg-texte"><span>Messagerie</span><small>de bob · 05 janv. 2026</small></div>
        <button class="btn">Importer</button></div>
      <div class="pg-ligne"><span class="pg-glyphe danger">${g('monitor', 15)}</span><div class="pg-texte"><span>Poste du bureau<b class="ici">cet appareil</b></span><small>Windows · vu le 04 janv. 2026</small></div>
        <button class="btn btn-discret">Révoquer</button></div>
      <p class="note-discrete">Les partages sont chiffrés pour la clé publique du destinataire.</p></section>
    <section class="carte carte-resultat"><div class="onglets"><button class="onglet actif">Mot de passe</button><button class="onglet">Phrase</button><button class="onglet">PIN</button></div>
      <div class="resultat mono selectionnable">k7#Qm2!vXa9$Lp4@Wz8&amp;Rt3^Nc6*Hj5%Bd1</div>
      <div class="resultat-actions"><button class="btn">${g('refresh', 15)}Régénérer</button><button class="btn btn-primaire">${g('copy', 15)}Copier</button></div>
      <div class="curseur"><div class="curseur-tete"><span>Longueur</span><b id="val-longueur">20</b></div><input type="range" min="8" max="64" value="20"></div>
      <label class="bascule"><input type="checkbox" checked><span class="bascule-piste"><span class="bascule-pouce"></span></span>Symboles</label></section>
  </div></div>`;
}

function plancheConnexion() {
  document.getElementById('racine').innerHTML = `<div class="ecran-auth"><div class="auth-carte">
    <div class="auth-marque"><span class="auth-rond">${UI.glyphe('brand', 34)}</span><h1>Tavisen</h1><p>Déverrouillez votre coffre</p></div>
    <label class="champ"><span>Identifiant</span><input value="alice"></label>
    <label class="champ"><span>Mot de passe maître</span><div class="champ-secret"><input type="password" value="secret"><button class="oeil">${UI.glyphe('eye', 15)}</button></div></label>
    <input class="mfa-champ" value="123456">
    <div class="auth-erreur">${UI.glyphe('alert', 15)}Identifiant ou mot de passe incorrect.</div>
    <button class="btn btn-primaire btn-large">Déverrouiller</button>
    <p class="auth-pied">Chiffrement de bout en bout · rien ne quitte ce poste en clair</p></div></div>`;
}

async function apercu(theme) {
  const { page, erreurs } = await session.ouvrir({ pont: pontFactice, theme, mouvementReduit: true, largeur: 1280, hauteur: 800 });
  await page.evaluate(planche);
  await capture(page, `coffre-${theme}`);
  await page.evaluate(() => {
    UI.menu(560, 150, [
      { libelle: 'Copier le mot de passe', icone: 'copy', raccourci: 'Ctrl+C' },
      { libelle: 'Modifier', icone: 'edit', raccourci: 'Ctrl+E' },
      '-',
      { libelle: 'Supprimer', icone: 'trash', danger: true },
    ]);
    UI.message('Mot de passe copié — effacé dans 30 s', 'succes');
    UI.message('Copie impossible', 'erreur');
    UI.message('Coffre synchronisé');
  });
  await page.waitForFunction(() => document.querySelectorAll('.toast.visible').length === 3 && document.querySelector('.menu-ctx.visible'));
  await capture(page, `menu-toasts-${theme}`);
  await page.evaluate(() => {
    UI.fermerMenu();
    UI.confirmer({ titre: 'Supprimer « Banque » ?', message: 'L’élément part à la corbeille. Vous pourrez le restaurer pendant 30 jours.', libelle: 'Supprimer', danger: true });
    UI.menu(700, 380, [{ libelle: 'Au-dessus du voile', icone: 'check' }]);
  });
  await page.waitForFunction(() => document.querySelector('.menu-ctx.visible'));
  await capture(page, `dialogue-${theme}`);
  await page.evaluate(() => { UI.fermer(); UI.fermerMenu(); });
  await page.evaluate(plancheDePages);
  await capture(page, `pages-${theme}`);
  await page.evaluate(plancheConnexion);
  await capture(page, `connexion-${theme}`);
  assert.deepEqual(erreurs, []);
}

test('light theme screenshots', () => apercu('light'));
test('dark theme screenshots', () => apercu('dark'));
