// The interface's one set of pictograms, shared with the service's other clients: the names are
// stored in items and folders, so a name, once given, stays. Each drawing is line work on a
// 24 × 24 grid with no colour, stroke or fill of its own: the `.icon` rule of the style sheet
// gives every glyph the text colour, a 1.7 stroke, no fill and round caps and joins. Dots are
// path segments 0.01 long (0.2 for the exclamation mark's), which the round caps make round.
const Icons = (() => {
  'use strict';

  const TAILLE_DEFAUT = 20;

  // A Map, so that "toString" or "__proto__" is never mistaken for a drawing.
  const DESSINS = new Map([
    // Interface
    ['dashboard',
      '<rect x="3" y="3" width="7.5" height="9" rx="1.5"/><rect x="13.5" y="3" width="7.5" height="5" rx="1.5"/>' +
      '<rect x="13.5" y="11" width="7.5" height="10" rx="1.5"/><rect x="3" y="15" width="7.5" height="6" rx="1.5"/>'],
    ['vault',
      '<rect x="3" y="3" width="18" height="16" rx="2"/><circle cx="12" cy="11" r="4"/>' +
      '<path d="M12 11l2.2-2.2"/><path d="M6.5 19v2M17.5 19v2"/>'],
    ['shield',
      '<path d="M12 2.6l7.4 4.1v6.5c0 4.5-3.1 7.3-7.4 8.6-4.3-1.3-7.4-4.1-7.4-8.6V6.7z"/>' +
      '<path d="M8.8 12.1l2.2 2.2 4.2-4.4"/>'],
    ['key', '<circle cx="7.5" cy="16.5" r="4"/><path d="M10.4 13.6L20 4M16.5 7.5L19 10M14 10l2 2"/>'],
    ['clock', '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3.2 2"/>'],
    ['settings',
      '<path d="M10.33 5.3L10.71 2.79L13.29 2.79L13.67 5.3A6.9 6.9 0 0 1 15.55 6.09L17.6 4.57L19.43 6.4' +
      'L17.91 8.45A6.9 6.9 0 0 1 18.7 10.33L21.21 10.71L21.21 13.29L18.7 13.67A6.9 6.9 0 0 1 17.91 15.55' +
      'L19.43 17.6L17.6 19.43L15.55 17.91A6.9 6.9 0 0 1 13.67 18.7L13.29 21.21L10.71 21.21L10.33 18.7' +
      'A6.9 6.9 0 0 1 8.45 17.91L6.4 19.43L4.57 17.6L6.09 15.55A6.9 6.9 0 0 1 5.3 13.67L2.79 13.29' +
      'L2.79 10.71L5.3 10.33A6.9 6.9 0 0 1 6.09 8.45L4.57 6.4L6.4 4.57L8.45 6.09A6.9 6.9 0 0 1 10.33 5.3z"/>' +
      '<circle cx="12" cy="12" r="2.8"/>'],
    ['swap', '<path d="M4 8h15M15 4l4 4-4 4"/><path d="M20 16H5M9 12l-4 4 4 4"/>'],
    ['search', '<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.3 15.3l5.2 5.2"/>'],
    ['plus', '<path d="M12 5v14M5 12h14"/>'],
    ['star',
      '<path d="M12 3l2.41 6.28 6.72.35-5.23 4.24 1.74 6.5L12 16.7l-5.64 3.67 1.74-6.5-5.23-4.24 6.72-.35z"/>'],
    ['copy',
      '<rect x="8.5" y="8.5" width="12" height="12" rx="2"/>' +
      '<path d="M15.5 8.5v-3a2 2 0 0 0-2-2h-8a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h3"/>'],
    ['edit',
      '<path d="M4 20l1-4.2L15.6 5.2a2 2 0 0 1 2.8 0l.4.4a2 2 0 0 1 0 2.8L8.2 19z"/><path d="M13.5 7.3l3.2 3.2"/>'],
    ['trash',
      '<path d="M4 6.5h16M9.5 6.5v-2a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v2"/>' +
      '<path d="M6 6.5l.9 12.6a2 2 0 0 0 2 1.9h6.2a2 2 0 0 0 2-1.9L18 6.5"/><path d="M10 10.5v6M14 10.5v6"/>'],
    ['eye', '<path d="M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z"/><circle cx="12" cy="12" r="3"/>'],
    ['eyeOff',
      '<path d="M9.9 5.8a9.5 9.5 0 0 1 2.1-.3c6 0 9.5 6.5 9.5 6.5a16 16 0 0 1-2.6 3.4"/>' +
      '<path d="M6.6 6.9C3.9 8.6 2.5 12 2.5 12s3.5 6.5 9.5 6.5a9 9 0 0 0 4.9-1.4"/>' +
      '<path d="M9.9 9.9a3 3 0 0 0 4.2 4.2"/><path d="M3.5 3.5l17 17"/>'],
    ['lock', '<rect x="4.5" y="10.5" width="15" height="10" rx="2"/><path d="M8 10.5v-3a4 4 0 0 1 8 0v3M12 14.5v2"/>'],
    ['share',
      '<circle cx="18" cy="5.5" r="2.5"/><circle cx="6" cy="12" r="2.5"/><circle cx="18" cy="18.5" r="2.5"/>' +
      '<path d="M8.2 10.8l7.6-4.1M8.2 13.2l7.6 4.1"/>'],
    ['sun',
      '<circle cx="12" cy="12" r="4"/>' +
      '<path d="M12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4"/>'],
    ['moon', '<path d="M19.5 14.5A8.5 8.5 0 1 1 9.5 4.5a7.5 7.5 0 0 0 10 10z"/>'],
    ['monitor', '<rect x="2.5" y="3.5" width="19" height="13" rx="2"/><path d="M8 20.5h8M12 16.5v4"/>'],
    ['command',
      '<path d="M15 6.5a2.5 2.5 0 1 1 2.5 2.5H6.5A2.5 2.5 0 1 1 9 6.5v11a2.5 2.5 0 1 1-2.5-2.5h11A2.5 2.5 0 1 1 15 17.5z"/>'],
    ['chevronRight', '<path d="M9 5.5l6.5 6.5L9 18.5"/>'],
    ['tag',
      '<path d="M3.5 12.1V4.5a1 1 0 0 1 1-1h7.6a2 2 0 0 1 1.4.6l7.2 7.2a2 2 0 0 1 0 2.8l-6.5 6.5a2 2 0 0 1-2.8 0' +
      'L4.1 13.5a2 2 0 0 1-.6-1.4z"/><circle cx="8.3" cy="8.3" r="1.3"/>'],
    ['folder', '<path d="M3 7a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>'],
    ['dice',
      '<rect x="3.5" y="3.5" width="17" height="17" rx="3"/><circle cx="8.5" cy="8.5" r=".8"/>' +
      '<circle cx="15.5" cy="8.5" r=".8"/><circle cx="12" cy="12" r=".8"/><circle cx="8.5" cy="15.5" r=".8"/>' +
      '<circle cx="15.5" cy="15.5" r=".8"/>'],
    ['alert',
      '<path d="M10.3 4.2L2.7 17.5a2 2 0 0 0 1.7 3h15.2a2 2 0 0 0 1.7-3L13.7 4.2a2 2 0 0 0-3.4 0z"/>' +
      '<path d="M12 9.5V14M12 17.2v.2"/>'],
    ['check', '<path d="M4.5 12.5l5 5L19.5 7"/>'],
    ['refresh',
      '<path d="M19.5 10.5A7.8 7.8 0 0 0 5.6 7L4 9"/><path d="M4 4.5V9h4.5"/>' +
      '<path d="M4.5 13.5A7.8 7.8 0 0 0 18.4 17l1.6-2"/><path d="M20 19.5V15h-4.5"/>'],
    ['x', '<path d="M6 6l12 12M18 6L6 18"/>'],
    ['menu', '<path d="M4 6.5h16M4 12h16M4 17.5h16"/>'],
    ['user', '<circle cx="12" cy="8" r="4"/><path d="M4.5 20.5a7.5 7.5 0 0 1 15 0"/>'],
    ['download', '<path d="M12 3.5V15M7 10l5 5 5-5"/><path d="M4 17v2a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-2"/>'],
    ['upload', '<path d="M12 15V3.5M7 8.5l5-5 5 5"/><path d="M4 17v2a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-2"/>'],
    ['logout',
      '<path d="M9.5 20.5H6a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2h3.5"/><path d="M16 16.5l4.5-4.5L16 7.5M20.5 12h-11"/>'],
    ['award', '<circle cx="12" cy="9" r="5.5"/><path d="M8.6 13.3L7.3 21l4.7-2.6 4.7 2.6-1.3-7.7"/>'],
    ['users',
      '<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20a6.5 6.5 0 0 1 13 0"/>' +
      '<path d="M15.5 4.8a3.5 3.5 0 0 1 0 6.4M18 14.2a6.5 6.5 0 0 1 3.5 5.8"/>'],
    ['building',
      '<rect x="4.5" y="3" width="15" height="18" rx="1.5"/><path d="M9.5 21v-3.5h5V21"/>' +
      '<path d="M8.5 7H10M14 7h1.5M8.5 10.5H10M14 10.5h1.5M8.5 14H10M14 14h1.5"/>'],
    ['activity', '<path d="M3 12h4l2.5-7 5 14 2.5-7h4"/>'],
    ['sliders',
      '<path d="M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1"/><circle cx="15" cy="6" r="2"/>' +
      '<circle cx="9" cy="12" r="2"/><circle cx="17" cy="18" r="2"/>'],
    ['bell', '<path d="M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 2h-15z"/><path d="M9.8 19.8a2.3 2.3 0 0 0 4.4 0"/>'],
    // The product's mark; the title bar and the sign-in card draw the same figure inline.
    ['brand',
      '<path d="M12 2.6l7.4 4.1v6.5c0 4.5-3.1 7.3-7.4 8.6-4.3-1.3-7.4-4.1-7.4-8.6V6.7z"/>' +
      '<circle cx="12" cy="11" r="2"/><path d="M12 13v3.2"/>'],
    ['crown', '<path d="M3.5 8L8 12l4-6.5 4 6.5 4.5-4-1.8 10H5.3z"/><path d="M5.5 20.5h13"/>'],

    // Item types
    ['globe',
      '<circle cx="12" cy="12" r="9"/><path d="M3 12h18"/>' +
      '<path d="M12 3c2.5 2.5 3.8 5.5 3.8 9s-1.3 6.5-3.8 9c-2.5-2.5-3.8-5.5-3.8-9S9.5 5.5 12 3z"/>'],
    ['mail', '<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M3.5 6.5l8.5 6.5 8.5-6.5"/>'],
    ['creditCard', '<rect x="2.5" y="5" width="19" height="14" rx="2"/><path d="M2.5 9.5h19M6 15h4"/>'],
    ['smartphone', '<rect x="6" y="2.5" width="12" height="19" rx="2.5"/><path d="M10.5 18.5h3"/>'],
    ['briefcase',
      '<rect x="3" y="7" width="18" height="13" rx="2"/>' +
      '<path d="M8.5 7V5a1.5 1.5 0 0 1 1.5-1.5h4A1.5 1.5 0 0 1 15.5 5v2M3 12.5h18"/>'],
    ['gamepad',
      '<path d="M8 6h8a4.5 4.5 0 0 1 4.4 3.6l1 5.1a2.8 2.8 0 0 1-5 2.2L14.8 15H9.2l-1.6 1.9a2.8 2.8 0 0 1-5-2.2' +
      'l1-5.1A4.5 4.5 0 0 1 8 6z"/><path d="M6 10.8h3.6M7.8 9v3.6"/><path d="M15.5 12h.01M17.5 10h.01"/>'],
    ['box', '<path d="M12 2.8l8 4.4v9.6l-8 4.4-8-4.4V7.2z"/><path d="M4 7.2l8 4.4 8-4.4M12 11.6v9.6M8 5l8 4.4"/>'],
    ['wifi',
      '<path d="M2.5 9a14 14 0 0 1 19 0"/><path d="M5.5 12.5a9.5 9.5 0 0 1 13 0"/>' +
      '<path d="M8.6 15.9a5 5 0 0 1 6.8 0"/><path d="M12 19.5h.01"/>'],
    ['antenna',
      '<circle cx="12" cy="9" r="2"/><path d="M12 11v10M8.5 21h7"/>' +
      '<path d="M7.8 4.8a6 6 0 0 0 0 8.4M16.2 4.8a6 6 0 0 1 0 8.4"/>' +
      '<path d="M5.2 2.6a9.5 9.5 0 0 0 0 12.8M18.8 2.6a9.5 9.5 0 0 1 0 12.8"/>'],
    ['hardDrive',
      '<rect x="3" y="13" width="18" height="7" rx="2"/>' +
      '<path d="M3 15l2.6-9.2a2 2 0 0 1 1.9-1.5h9a2 2 0 0 1 1.9 1.5L21 15"/><path d="M7 16.5h.01M10 16.5h.01"/>'],
    ['server',
      '<rect x="3" y="3.5" width="18" height="7" rx="2"/><rect x="3" y="13.5" width="18" height="7" rx="2"/>' +
      '<path d="M7 7h.01M10 7h.01M7 17h.01M10 17h.01"/>'],
    ['database',
      '<ellipse cx="12" cy="5.5" rx="8" ry="3"/><path d="M4 5.5v13c0 1.7 3.6 3 8 3s8-1.3 8-3v-13"/>' +
      '<path d="M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3"/>'],
    ['landmark',
      '<path d="M3 9.5L12 4l9 5.5z"/><path d="M5.5 9.5V17M9.8 9.5V17M14.2 9.5V17M18.5 9.5V17"/>' +
      '<path d="M4 17h16M3 20.5h18"/>'],
    ['coins', '<circle cx="9" cy="9" r="6"/><path d="M17.5 10.3a6 6 0 1 1-7.2 7.2"/><path d="M8 7h1.5v4"/>'],
    ['idCard',
      '<rect x="2.5" y="4.5" width="19" height="15" rx="2"/><circle cx="8.5" cy="10.5" r="2.2"/>' +
      '<path d="M5.3 16a3.3 3.3 0 0 1 6.4 0"/><path d="M14.5 10h4M14.5 13.5h3"/>'],
    ['passport',
      '<rect x="5" y="2.5" width="14" height="19" rx="2"/><circle cx="12" cy="10" r="4"/>' +
      '<ellipse cx="12" cy="10" rx="1.7" ry="4"/><path d="M8 10h8M9.5 17.5h5"/>'],
    ['car',
      '<path d="M5 11l1.6-4.3a2 2 0 0 1 1.9-1.3h7a2 2 0 0 1 1.9 1.3L19 11"/>' +
      '<rect x="3" y="11" width="18" height="6" rx="2"/><path d="M6 17v2.2M18 17v2.2"/><path d="M7 14h.01M17 14h.01"/>'],
    ['umbrella',
      '<path d="M12 3a9 9 0 0 1 9 9H3a9 9 0 0 1 9-9z"/><path d="M12 12v6.5a2 2 0 0 1-4 0"/><path d="M12 2v1"/>'],
    ['heartPulse',
      '<path d="M12 20.5s-8.5-5-8.5-11A4.5 4.5 0 0 1 12 6.7a4.5 4.5 0 0 1 8.5 2.8c0 6-8.5 11-8.5 11z"/>' +
      '<path d="M5 12.5h3.5l1.5-2.5 2.5 5 1.5-2.5H19"/>'],
    ['plug', '<path d="M9 3v4.5M15 3v4.5"/><path d="M6.5 7.5h11v3a5.5 5.5 0 0 1-11 0z"/><path d="M12 16v5"/>'],
    ['ticket',
      '<path d="M3 8a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v2a2 2 0 0 0 0 4v2a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-2a2 2 0 0 0 0-4z"/>' +
      '<path d="M14 6v2.5M14 11v2M14 15.5V18"/>'],
    ['terminal', '<rect x="2.5" y="4" width="19" height="16" rx="2"/><path d="M7 9.5l3 2.5-3 2.5M12.5 15H17"/>'],
    ['scroll',
      '<path d="M18 16.5v-11A2.5 2.5 0 0 0 15.5 3h-10A2.5 2.5 0 0 0 3 5.5V8h3"/>' +
      '<path d="M5.5 3A2.5 2.5 0 0 1 8 5.5v13A2.5 2.5 0 0 0 10.5 21h8a2.5 2.5 0 0 0 2.5-2.5v-2h-8v2a2.5 2.5 0 0 1-2.5 2.5"/>' +
      '<path d="M11 8h4M11 12h4"/>'],
    ['fileKey',
      '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5"/>' +
      '<circle cx="10" cy="13" r="2"/><path d="M11.4 14.4l3.1 3.1M13.3 16.3l1.2-1.2"/>'],
    ['stickyNote',
      '<path d="M15.5 20.5h-10a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2h13a2 2 0 0 1 2 2v10z"/>' +
      '<path d="M15.5 20.5v-3a2 2 0 0 1 2-2h3"/>'],
    ['fileText',
      '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5"/>' +
      '<path d="M9 9h2M9 13h6M9 17h6"/>'],

    // Folder picker complement
    ['home',
      '<path d="M3.5 10.5L12 3.5l8.5 7"/><path d="M5.5 9v10A1.5 1.5 0 0 0 7 20.5h10a1.5 1.5 0 0 0 1.5-1.5V9"/>' +
      '<path d="M10 20.5v-6h4v6"/>'],
    ['heart', '<path d="M12 20.5s-8.5-5-8.5-11A4.5 4.5 0 0 1 12 6.7a4.5 4.5 0 0 1 8.5 2.8c0 6-8.5 11-8.5 11z"/>'],
    ['book', '<path d="M5 18.5V5a2.5 2.5 0 0 1 2.5-2.5h12v14H7a2 2 0 0 0 0 4h12.5v-4"/><path d="M9 7h6"/>'],
    ['wrench',
      '<path d="M15.5 3.5a5 5 0 0 0-4.7 6.7l-6.9 6.9a2 2 0 0 0 2.9 2.9l6.9-6.9a5 5 0 0 0 6.7-4.7L17.2 6.8z"/>'],
    ['plane',
      '<path d="M12 2.5c1 0 1.5 1 1.5 2.5v4.5l7.5 4.5v2l-7.5-2.3V18l2.5 2v1.5l-4-1-4 1V20l2.5-2v-4.3L3 16v-2' +
      'l7.5-4.5V5c0-1.5.5-2.5 1.5-2.5z"/>'],
    ['gift',
      '<rect x="3.5" y="8" width="17" height="4" rx="1"/>' +
      '<path d="M5 12v7.5A1.5 1.5 0 0 0 6.5 21h11a1.5 1.5 0 0 0 1.5-1.5V12M12 8v13"/>' +
      '<path d="M12 8C10.5 5 7 4 7 6.3 7 7.6 8.5 8 12 8zm0 0c1.5-3 5-4 5-1.7C17 7.6 15.5 8 12 8z"/>'],
    ['camera',
      '<path d="M3 8.5a2 2 0 0 1 2-2h2.5L9 4h6l1.5 2.5H19a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>' +
      '<circle cx="12" cy="13" r="3.5"/>'],
    ['music', '<path d="M9 18V5.5l11-2V16"/><circle cx="6.5" cy="18" r="2.5"/><circle cx="17.5" cy="16" r="2.5"/>'],
  ]);

  // Sizes come from the views' own code; anything but a finite, non-negative number takes the
  // default, so that no text ever reaches the attributes.
  const taille = (size) => (typeof size === 'number' && Number.isFinite(size) && size >= 0 ? size : TAILLE_DEFAUT);

  function get(name, size) {
    const dessin = DESSINS.get(name) || '';
    const t = taille(size);
    return `<svg class="icon" viewBox="0 0 24 24" width="${t}" height="${t}" aria-hidden="true">${dessin}</svg>`;
  }

  function has(name) {
    return DESSINS.has(name);
  }

  return Object.freeze({ get, has });
})();

// The glyph function every view draws with.
function icon(name, size) {
  return Icons.get(name, size);
}
