// The collection page: reads the catalog's JSON from the page, then shows the
// movies as a grid or a list, drawing only the cards on screen. Catalog text
// only ever becomes text nodes and attribute values, never markup.
'use strict';
(function () {
  const data = JSON.parse(document.getElementById('catalog').textContent);
  const movies = data.movies;
  const definitions = data.custom_fields.definitions;
  const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

  const LABELS = new Map(Object.entries({
    Number: 'Number', Checked: 'Checked', MediaLabel: 'Media label', MediaType: 'Media type',
    Source: 'Source', Date: 'Date added', Borrower: 'Borrower', Rating: 'Rating',
    OriginalTitle: 'Original title', TranslatedTitle: 'Translated title',
    FormattedTitle: 'Formatted title', Director: 'Director', Producer: 'Producer',
    Country: 'Country', Category: 'Category', Year: 'Year', Length: 'Length', Actors: 'Actors',
    URL: 'URL', Description: 'Description', Comments: 'Comments', VideoFormat: 'Video format',
    VideoBitrate: 'Video bitrate', AudioFormat: 'Audio format', AudioBitrate: 'Audio bitrate',
    Resolution: 'Resolution', Framerate: 'Frame rate', Languages: 'Languages',
    Subtitles: 'Subtitles', Size: 'Size', Disks: 'Disks', ColorTag: 'Color tag',
  }));

  // A member of an object parsed from the JSON, never one of its prototype's.
  function own(object, key) {
    return object && Object.prototype.hasOwnProperty.call(object, key) ? object[key] : null;
  }
  // The key of a custom field's values in each movie's "custom" object:
  // distinct among the definitions, unlike the tags.
  function customKey(definition) {
    return definition.key;
  }
  function customLabel(definition) {
    return definition.name || definition.key;
  }
  function text(value) {
    if (value === null || value === undefined) return '';
    if (value === true) return 'Yes';
    if (value === false) return 'No';
    return String(value).replace(/\r\n?/g, '\n');
  }
  function titleOf(movie) {
    return text(own(movie, 'OriginalTitle')) || text(own(movie, 'TranslatedTitle')) ||
      text(own(movie, 'FormattedTitle'));
  }
  // Lower case without accents or ligatures, for matching: "Amélie" and
  // "AMELIE", "Straße" and "STRASSE" are one.
  // Character by character, so that long texts that are mostly ASCII fold fast.
  const foldedCharacters = new Map();
  function foldCharacter(character) {
    let folded = foldedCharacters.get(character);
    if (folded === undefined) {
      folded = character.normalize('NFKD').replace(/\p{M}+/gu, '').toLowerCase()
        .replace(/\u00df/g, 'ss');
      foldedCharacters.set(character, folded);
    }
    return folded;
  }
  function fold(value) {
    return value.toLowerCase().replace(/[^\x00-\x7f]/gu, foldCharacter);
  }

  const items = movies.map((movie, index) => ({
    movie, index, place: index + 1, title: titleOf(movie), haystack: null,
  }));

  // Search: every word of the query in some field, custom fields included.
  let indexed = 0;
  function indexSome(limit) {
    const end = Math.min(items.length, indexed + limit);
    for (; indexed < end; ++indexed) {
      const { movie } = items[indexed];
      const parts = [];
      for (const field of data.fields) parts.push(text(own(movie, field.tag)));
      for (const definition of definitions) parts.push(text(own(movie.custom, customKey(definition))));
      items[indexed].haystack = fold(parts.join('\n'));
    }
    return indexed === items.length;
  }
  function indexInBackground() {
    if (!indexSome(2000)) setTimeout(indexInBackground, 0);
  }

  // Filters: the category, the media type and each custom field of list type.
  function splitValues(value, separator) {
    const whole = text(value);
    if (!whole) return [];
    if (!separator) return [whole];
    return whole.split(separator).map((part) => part.trim()).filter((part) => part);
  }
  const filterDefs = [
    { key: 'category', label: 'Category', all: 'All categories',
      values: (movie) => [text(own(movie, 'Category'))].filter((v) => v) },
    { key: 'media', label: 'Media type', all: 'All media types',
      values: (movie) => [text(own(movie, 'MediaType'))].filter((v) => v) },
  ];
  for (const definition of definitions) {
    if (definition.type !== 'list') continue;
    filterDefs.push({
      key: 'c.' + customKey(definition), label: customLabel(definition),
      all: 'Any ' + customLabel(definition), known: definition.list_values,
      values: (movie) => splitValues(own(movie.custom, customKey(definition)), definition.separator),
    });
  }

  const state = { q: '', sort: 'title', desc: false, view: 'grid', filters: new Map(), movie: 0 };

  function readHash() {
    const params = new URLSearchParams(location.hash.slice(1));
    state.q = params.get('q') || '';
    const sort = params.get('sort');
    state.sort = SORTS.has(sort) ? sort : 'title';
    state.desc = params.get('order') === 'desc';
    state.view = params.get('view') === 'list' ? 'list' : 'grid';
    state.filters = new Map();
    for (const filter of filterDefs) {
      const value = params.get(filter.key);
      if (value) state.filters.set(filter.key, value);
    }
    const place = Number(params.get('movie'));
    state.movie = Number.isInteger(place) && place >= 1 && place <= items.length ? place : 0;
  }
  function stateParams() {
    const params = new URLSearchParams();
    if (state.q) params.set('q', state.q);
    if (state.sort !== 'title') params.set('sort', state.sort);
    if (state.desc) params.set('order', 'desc');
    if (state.view !== 'grid') params.set('view', state.view);
    for (const [key, value] of state.filters) params.set(key, value);
    return params;
  }
  function hashFor(place) {
    const params = stateParams();
    if (place) params.set('movie', String(place));
    return '#' + params.toString();
  }
  function writeHash() {
    const hash = hashFor(state.movie);
    if (hash !== location.hash && !(hash === '#' && !location.hash)) {
      history.replaceState(null, '', hash === '#' ? location.pathname + location.search : hash);
    }
  }

  // Sorting: each order computed once, ties broken by title and place.
  function numberOf(movie, tag) {
    const value = own(movie, tag);
    return typeof value === 'number' ? value : null;
  }
  function byNumber(tag) {
    return (a, b) => {
      const x = numberOf(a.movie, tag);
      const y = numberOf(b.movie, tag);
      if (x === y) return 0;
      if (x === null) return 1;
      if (y === null) return -1;
      return x - y;
    };
  }
  function byTitle(a, b) {
    if (!a.title !== !b.title) return a.title ? -1 : 1;
    return collator.compare(a.title, b.title);
  }
  const SORTS = new Map([
    ['title', byTitle],
    ['year', byNumber('Year')],
    ['rating', byNumber('Rating')],
    ['number', byNumber('Number')],
    ['added', (a, b) => {
      const x = text(own(a.movie, 'Date'));
      const y = text(own(b.movie, 'Date'));
      if (x === y) return 0;
      if (!x || !y) return x ? -1 : 1;
      return x < y ? -1 : 1;
    }],
  ]);
  const orders = new Map();
  function ordered() {
    let order = orders.get(state.sort);
    if (!order) {
      const compare = SORTS.get(state.sort);
      order = items.slice().sort((a, b) => compare(a, b) || byTitle(a, b) || a.index - b.index);
      orders.set(state.sort, order);
    }
    return state.desc ? order.slice().reverse() : order;
  }

  let shown = [];
  function select() {
    const words = fold(state.q).split(/\s+/).filter((word) => word);
    if (words.length) indexSome(Infinity);
    const active = filterDefs.filter((filter) => state.filters.has(filter.key));
    shown = ordered().filter((item) => {
      for (const filter of active) {
        if (!filter.values(item.movie).includes(state.filters.get(filter.key))) return false;
      }
      for (const word of words) {
        if (!item.haystack.includes(word)) return false;
      }
      return true;
    });
  }

  // Elements.
  const $ = (id) => document.getElementById(id);
  const search = $('search');
  const sortSelect = $('sort');
  const orderButton = $('order');
  const filtersBox = $('filters');
  const container = $('movies');
  const windowBox = $('window');
  const count = $('count');
  const empty = $('empty');
  const dialog = $('detail');
  const detailBody = $('detail-body');

  function element(tag, className, content) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (content !== undefined) node.textContent = content;
    return node;
  }

  // A picture file's reference, relative to the page, as a URL.
  function coverUrl(file) {
    const segments = file.split('/').map((segment) =>
      /^[A-Za-z]:$/.test(segment) ? segment : encodeURIComponent(segment));
    const url = segments.join('/');
    return /^[A-Za-z]:\//.test(file) ? 'file:///' + url : url;
  }
  // No picture to show: a plain tile with the title's first letter.
  function blankCover(item, className) {
    const blank = element('div', 'cover blank ' + className, Array.from(item.title.trim())[0] || '');
    blank.setAttribute('aria-hidden', 'true');
    return blank;
  }
  function cover(item, className) {
    const file = item.movie.picture && item.movie.picture.file;
    if (typeof file !== 'string' || !file) return blankCover(item, className);
    const img = element('img', 'cover ' + className);
    img.alt = item.title || 'Untitled';
    img.loading = 'lazy';
    img.decoding = 'async';
    // A picture the browser cannot show (not an image, or gone) becomes the tile.
    img.addEventListener('error', () => img.replaceWith(blankCover(item, className)), { once: true });
    img.src = coverUrl(file);
    return img;
  }
  function joined(parts) {
    return parts.filter((part) => part).join(' \u00b7 ');
  }
  function ratingText(movie) {
    const rating = numberOf(movie, 'Rating');
    return rating === null ? '' : '\u2605 ' + rating;
  }

  function makeCard(item) {
    const { movie } = item;
    const cell = element('div', 'cell');
    cell.setAttribute('role', 'listitem');
    const card = element('a', 'card');
    card.href = hashFor(item.place);
    card.dataset.place = String(item.place);
    card.appendChild(cover(item, 'card-cover'));
    const body = element('div', 'text');
    body.appendChild(element('p', 'title', item.title || 'Untitled'));
    body.appendChild(element('p', 'line', joined([text(own(movie, 'Year')), text(own(movie, 'Director'))])));
    body.appendChild(element('p', 'line', joined([ratingText(movie), text(own(movie, 'MediaLabel'))])));
    const borrower = text(own(movie, 'Borrower'));
    body.appendChild(element('p', 'line extra', borrower ? 'Lent to ' + borrower : ''));
    card.appendChild(body);
    cell.appendChild(card);
    return cell;
  }

  // Drawing: only the rows on screen and a few around them.
  let layout = null;
  const drawn = new Map();  // place -> the cell drawn for it
  function measure() {
    const width = container.clientWidth || window.innerWidth;
    const gap = 12;
    if (state.view === 'list') {
      layout = { columns: 1, row: 72 + gap, height: 72, gap };
    } else {
      const columns = Math.max(1, Math.floor((width + gap) / ((width < 520 ? 140 : 170) + gap)));
      const cardWidth = (width - gap * (columns - 1)) / columns;
      const height = Math.ceil(cardWidth * 1.5 + 100);
      layout = { columns, row: height + gap, height, gap };
    }
    windowBox.style.gridTemplateColumns = 'repeat(' + layout.columns + ', minmax(0, 1fr))';
    windowBox.style.gridAutoRows = layout.height + 'px';
    const rows = Math.ceil(shown.length / layout.columns);
    container.style.height = Math.max(0, rows * layout.row - gap) + 'px';
  }
  function clearDrawn() {
    drawn.clear();
    windowBox.replaceChildren();
  }
  function draw() {
    if (!layout) measure();
    const top = container.getBoundingClientRect().top;
    const rows = Math.ceil(shown.length / layout.columns);
    const first = Math.max(0, Math.floor(-top / layout.row) - 2);
    const last = Math.min(rows, Math.ceil((window.innerHeight - top) / layout.row) + 2);
    const begin = first * layout.columns;
    const end = Math.min(shown.length, last * layout.columns);
    const wanted = new Set();
    for (let at = begin; at < end; ++at) wanted.add(shown[at].place);
    for (const [place, cell] of drawn) {
      if (!wanted.has(place)) {
        cell.remove();
        drawn.delete(place);
      }
    }
    // Cells that stay are never moved, so a focused card keeps its focus.
    let next = windowBox.firstChild;
    for (let at = begin; at < end; ++at) {
      const item = shown[at];
      let cell = drawn.get(item.place);
      if (!cell) {
        cell = makeCard(item);
        drawn.set(item.place, cell);
        windowBox.insertBefore(cell, next);
      } else {
        next = cell.nextSibling;
        continue;
      }
      next = cell.nextSibling;
    }
    windowBox.style.transform = 'translateY(' + first * layout.row + 'px)';
  }
  let pending = false;
  function drawSoon() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      draw();
    });
  }

  function showCount() {
    const total = items.length;
    const noun = (n) => n === 1 ? 'movie' : 'movies';
    if (total === 0) {
      count.textContent = 'No movies in this catalog';
    } else if (shown.length === total) {
      count.textContent = total + ' ' + noun(total);
    } else {
      count.textContent = shown.length + ' of ' + total + ' ' + noun(total);
    }
    empty.hidden = !(total > 0 && shown.length === 0);
  }

  // Everything from the state: controls, selection, cards, detail.
  function update() {
    select();
    document.body.classList.toggle('list', state.view === 'list');
    $('view-grid').setAttribute('aria-pressed', String(state.view === 'grid'));
    $('view-list').setAttribute('aria-pressed', String(state.view === 'list'));
    orderButton.textContent = state.desc ? '\u2193' : '\u2191';
    orderButton.setAttribute('aria-label', state.desc ? 'Order: descending' : 'Order: ascending');
    sortSelect.value = state.sort;
    for (const filter of filterDefs) {
      const control = filter.control;
      if (control) control.value = state.filters.get(filter.key) || '';
    }
    showCount();
    clearDrawn();
    layout = null;
    measure();
    draw();
    writeHash();
  }

  function buildFilters() {
    for (const filter of filterDefs) {
      const values = new Set(filter.known || []);
      for (const item of items) for (const value of filter.values(item.movie)) values.add(value);
      if (values.size === 0) continue;
      const label = element('label');
      label.appendChild(element('span', 'label', filter.label));
      const control = element('select');
      control.dataset.filter = filter.key;
      control.appendChild(new Option(filter.all, ''));
      for (const value of Array.from(values).sort(collator.compare)) control.appendChild(new Option(value, value));
      label.appendChild(control);
      filtersBox.appendChild(label);
      filter.control = control;
      control.addEventListener('change', () => {
        if (control.value) state.filters.set(filter.key, control.value);
        else state.filters.delete(filter.key);
        update();
      });
    }
  }

  // The detail view: every field of one movie.
  function safeLink(value) {
    try {
      const url = new URL(value);
      if (['http:', 'https:', 'ftp:', 'mailto:'].includes(url.protocol)) return url.href;
    } catch (e) {
      // Not an absolute URL: shown as text.
    }
    return null;
  }
  function valueNode(value, isUrl) {
    const shownText = text(value);
    const dd = element('dd');
    const href = isUrl && shownText ? safeLink(shownText.trim()) : null;
    if (href) {
      const link = element('a', '', shownText);
      link.href = href;
      link.target = '_blank';
      link.rel = 'noopener noreferrer';
      dd.appendChild(link);
    } else {
      dd.textContent = shownText;
    }
    return dd;
  }
  function fieldText(movie, tag) {
    const value = own(movie, tag);
    if (tag === 'Length' && typeof value === 'number') return value + ' min';
    return value;
  }
  function showDetail(place) {
    const item = items[place - 1];
    const { movie } = item;
    detailBody.replaceChildren();
    const head = element('div', 'detail-head');
    head.appendChild(cover(item, 'detail-cover'));
    const names = element('div');
    const heading = element('h2', '', item.title || 'Untitled');
    heading.id = 'detail-title';
    names.appendChild(heading);
    const translated = text(own(movie, 'TranslatedTitle'));
    if (translated && translated !== item.title) names.appendChild(element('p', 'line', translated));
    names.appendChild(element('p', 'line', joined([text(own(movie, 'Year')), text(own(movie, 'Director'))])));
    head.appendChild(names);
    detailBody.appendChild(head);
    const list = element('dl', 'fields');
    for (const field of data.fields) {
      list.appendChild(element('dt', '', LABELS.get(field.tag) || field.tag));
      list.appendChild(valueNode(fieldText(movie, field.tag), field.tag === 'URL'));
    }
    if (movie.picture) {
      list.appendChild(element('dt', '', 'Picture'));
      list.appendChild(valueNode(movie.picture.name + ' (' + movie.picture.size + ' bytes)', false));
    }
    detailBody.appendChild(list);
    if (definitions.length) {
      detailBody.appendChild(element('h3', '', 'Custom fields'));
      const custom = element('dl', 'fields');
      for (const definition of definitions) {
        custom.appendChild(element('dt', '', customLabel(definition)));
        custom.appendChild(valueNode(own(movie.custom, customKey(definition)), definition.type === 'url'));
      }
      detailBody.appendChild(custom);
    }
    if (!dialog.open) dialog.showModal();
    dialog.scrollTop = 0;
  }
  function applyDetail() {
    if (state.movie) {
      showDetail(state.movie);
    } else if (dialog.open) {
      dialog.close();
    }
  }

  // Wiring.
  // Keys typed faster than the frames come are answered once, at the next frame.
  let searchFrame = 0;
  search.addEventListener('input', () => {
    if (searchFrame) return;
    searchFrame = requestAnimationFrame(() => {
      searchFrame = 0;
      state.q = search.value;
      update();
    });
  });
  sortSelect.addEventListener('change', () => {
    state.sort = sortSelect.value;
    update();
  });
  orderButton.addEventListener('click', () => {
    state.desc = !state.desc;
    update();
  });
  for (const view of ['grid', 'list']) {
    $('view-' + view).addEventListener('click', () => {
      state.view = view;
      update();
    });
  }
  windowBox.addEventListener('click', (event) => {
    const card = event.target.closest('a.card');
    if (!card || event.ctrlKey || event.metaKey || event.shiftKey || event.button !== 0) return;
    event.preventDefault();
    state.movie = Number(card.dataset.place);
    writeHash();
    applyDetail();
  });
  $('close').addEventListener('click', () => dialog.close());
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) {
      const box = dialog.getBoundingClientRect();
      const inside = event.clientX >= box.left && event.clientX <= box.right &&
        event.clientY >= box.top && event.clientY <= box.bottom;
      if (!inside) dialog.close();
    }
  });
  dialog.addEventListener('close', () => {
    // The event comes after the dialog closed, maybe after it opened again.
    if (dialog.open) return;
    state.movie = 0;
    writeHash();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key !== '/' || dialog.open || event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target;
    if (target instanceof HTMLInputElement || target instanceof HTMLSelectElement ||
        target instanceof HTMLTextAreaElement || (target && target.isContentEditable)) return;
    event.preventDefault();
    search.focus();
    search.select();
  });
  window.addEventListener('scroll', drawSoon, { passive: true });
  window.addEventListener('resize', () => {
    layout = null;
    drawSoon();
  });
  window.addEventListener('hashchange', () => {
    readHash();
    search.value = state.q;
    update();
    applyDetail();
  });

  const tail = data.damaged_tail;
  if (tail) {
    $('notice').textContent = 'The catalog ends in unreadable data at byte ' + tail.offset + '; ' +
      tail.bytes_skipped + ' bytes were skipped.';
    $('notice').hidden = false;
  }
  const catalogName = data.catalog.text_a;
  if (catalogName) {
    document.title = catalogName;
    $('heading').textContent = catalogName;
  }
  buildFilters();
  readHash();
  search.value = state.q;
  update();
  applyDetail();
  setTimeout(indexInBackground, 0);
})();
