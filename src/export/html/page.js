// The collection page: shows a catalog's movies as a grid, a list with the
// columns the user chooses, or a summary, drawing only the cards on screen,
// and prints the movies the search and filters show. Catalog text only ever
// becomes text nodes and attribute values, never markup.
//
// The page's data entry point, the one way the movies reach the page:
//
//   const catalog = krxOpenCatalog(head);  // {format_version, catalog, custom_fields, fields[, columns][, collation]}
//   catalog.add(movies);                    // an array of movies, once for each batch
//   catalog.lose();                         // a batch the host could not read
//   catalog.finish(tail);                   // {damaged_tail}: the page then shows them
//
// The head, the movies and the tail are those of the JSON export's document,
// the head with "fields" (each standard field's tag and type) added, and
// "columns" when the list's columns were chosen: each column's heading and
// its field, a standard field's "tag" or a custom field's "custom" key;
// "collation", the language tag of the locale whose order titles take. A page
// written with its data holds them in elements script.krx-head, any number
// of script.krx-movies (each an array of movies that ends in a null) and
// script.krx-tail, which it reads one at a time, so no text larger than a
// batch is ever made; a page without them leaves window.krxOpenCatalog to
// its host.
'use strict';
(function () {
  function krxOpenCatalog(head) {
    const movies = [];
    let lost = 0;
    return {
      add(batch) {
        for (const movie of batch) movies.push(movie);
      },
      // A batch the browser could not hold (a movie too large for a string).
      lose() {
        ++lost;
      },
      finish(tail) {
        showCatalog(head, movies, tail || { damaged_tail: null }, lost);
      },
    };
  }

  function readElements(head) {
    const catalog = krxOpenCatalog(JSON.parse(head.textContent));
    head.remove();
    for (const element of document.querySelectorAll('script.krx-movies')) {
      try {
        const batch = JSON.parse(element.textContent);
        batch.pop();  // the null that ends every batch
        catalog.add(batch);
      } catch (e) {
        catalog.lose();
      }
      element.remove();
    }
    const tail = document.querySelector('script.krx-tail');
    catalog.finish(tail ? JSON.parse(tail.textContent) : null);
    if (tail) tail.remove();
  }

  // In the frame of a page that opens catalogs (krx.html shows the
  // collection from a blob: address), a file dropped here goes to that page.
  if (window.parent !== window && location.protocol === 'blob:') {
    document.addEventListener('dragover', (event) => event.preventDefault());
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      const file = event.dataTransfer.files[0];
      if (file) window.parent.postMessage({ krxOpen: file }, '*');
    });
  }

  const head = document.querySelector('script.krx-head');
  if (head) {
    readElements(head);
  } else {
    window.krxOpenCatalog = krxOpenCatalog;
  }

function showCatalog(data, movies, tail, lost) {
  const definitions = data.custom_fields.definitions;
  // Titles in the order of the locale the catalog was read in, where the
  // program names it and the browser knows it; else the reader's own.
  let collator;
  try {
    collator = new Intl.Collator(data.collation || undefined, { sensitivity: 'base', numeric: true });
  } catch (e) {
    collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });
  }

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
  // Leading articles the title order passes over (unless the user says not to).
  const ARTICLE = /^(?:(?:the|a|an|der|die|das|le|la|les|el|los|il|de|het)\s+|l['\u2019]\s*)(?=\S)/iu;

  // A member of an object parsed from the JSON, never one of its prototype's.
  function own(object, key) {
    return object && Object.prototype.hasOwnProperty.call(object, key) ? object[key] : null;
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

  // The fields the page sorts by and shows as columns: the title, then each
  // standard field and each custom field, with the kind of their values.
  // Custom fields are keyed "c." and their key in each movie's "custom".
  const CUSTOM_KINDS = { integer: 'number', real: 'number', boolean: 'boolean', date: 'date' };
  const fieldDefs = new Map();
  fieldDefs.set('title', { key: 'title', label: 'Title', kind: 'title' });
  for (const field of data.fields) {
    const kind = field.type === 'integer' || field.type === 'number' ? 'number' : field.type;
    fieldDefs.set(field.tag, {
      key: field.tag, label: LABELS.get(field.tag) || field.tag, kind,
      get: (movie) => own(movie, field.tag),
    });
  }
  for (const definition of definitions) {
    const key = 'c.' + definition.key;
    fieldDefs.set(key, {
      key, label: customLabel(definition), kind: CUSTOM_KINDS[definition.type] || 'string',
      custom: definition, get: (movie) => own(movie.custom, definition.key),
    });
  }
  // Numbers the catalog keeps as 0 or -1 where none was entered.
  const UNSET_BELOW_ONE = new Set(['Number', 'Year', 'Length', 'VideoBitrate', 'AudioBitrate',
    'Disks', 'Rating']);
  // A value the movie has: not null, not an empty text, not colour tag 0
  // (none), not a number of UNSET_BELOW_ONE below 1 (a rating not above 0).
  function valueOf(field, movie) {
    const value = field.get(movie);
    if (value === null || value === undefined || value === '') return null;
    if (field.key === 'ColorTag' && value === 0) return null;
    if (UNSET_BELOW_ONE.has(field.key) && !field.custom && typeof value === 'number' &&
        !(value > 0)) return null;
    if (field.kind === 'number' && typeof value !== 'number') return null;
    return value;
  }

  const items = movies.map((movie, index) => ({
    movie, index, place: index + 1, title: titleOf(movie), sortTitle: null, haystack: null,
  }));

  // Search: every word of the query in some field, custom fields included.
  let indexed = 0;
  function indexSome(limit) {
    const end = Math.min(items.length, indexed + limit);
    for (; indexed < end; ++indexed) {
      const { movie } = items[indexed];
      const parts = [];
      for (const field of data.fields) parts.push(text(own(movie, field.tag)));
      for (const definition of definitions) parts.push(text(own(movie.custom, definition.key)));
      items[indexed].haystack = fold(parts.join('\n'));
    }
    return indexed === items.length;
  }
  function indexInBackground() {
    if (!indexSome(2000)) setTimeout(indexInBackground, 0);
  }

  // Filters: each has the values a movie has for it; those with a control
  // are chosen in the bar, the others come from the summary's links.
  function splitValues(value, separator) {
    const whole = text(value);
    if (!whole) return [];
    if (!separator) return [whole];
    return whole.split(separator).map((part) => part.trim()).filter((part) => part);
  }
  function one(value) {
    return value ? [value] : [];
  }
  function decadeOf(movie) {
    const year = own(movie, 'Year');
    return typeof year === 'number' ? Math.floor(year / 10) * 10 + 's' : '';
  }
  function ratingBandOf(movie) {
    const rating = own(movie, 'Rating');
    if (typeof rating !== 'number') return '';
    const low = Math.min(9, Math.max(0, Math.floor(rating)));
    return low + '\u2013' + (low + 1);
  }
  const filterDefs = [
    { key: 'category', label: 'Category', all: 'All categories', control: true,
      values: (movie) => one(text(own(movie, 'Category'))) },
    { key: 'media', label: 'Media type', all: 'All media types', control: true,
      values: (movie) => one(text(own(movie, 'MediaType'))) },
    { key: 'loan', label: 'Loan', all: 'On loan or not', control: true,
      values: (movie) => [text(own(movie, 'Borrower')) ? 'On loan' : 'Not on loan'] },
    { key: 'borrower', label: 'Borrower', values: (movie) => one(text(own(movie, 'Borrower'))) },
    { key: 'decade', label: 'Decade', values: (movie) => one(decadeOf(movie)) },
    { key: 'stars', label: 'Rating', values: (movie) => one(ratingBandOf(movie)) },
  ];
  for (const definition of definitions) {
    if (definition.type !== 'list') continue;
    filterDefs.push({
      key: 'c.' + definition.key, label: customLabel(definition), control: true,
      all: 'Any ' + customLabel(definition), known: definition.list_values,
      values: (movie) => splitValues(own(movie.custom, definition.key), definition.separator),
    });
  }

  // The list's columns when the fragment names none: those the head chose,
  // under their headings, or a few common ones.
  const HEADINGS = new Map();
  for (const column of data.columns || []) {
    const key = column.tag !== undefined ? column.tag : 'c.' + column.custom;
    if (fieldDefs.has(key) && key !== 'title' && !HEADINGS.has(key)) HEADINGS.set(key, column.heading);
  }
  const DEFAULT_COLUMNS = data.columns ? Array.from(HEADINGS.keys())
    : ['Year', 'Director', 'Category', 'Rating'].filter((key) => fieldDefs.has(key));
  function columnLabel(key) {
    return HEADINGS.get(key) || fieldDefs.get(key).label;
  }
  const state = {
    q: '', sort: 'title', desc: false, articles: true, view: 'grid', filters: new Map(),
    columns: DEFAULT_COLUMNS, movie: 0,
  };
  // Sorts of earlier pages' bookmarks.
  const OLD_SORTS = new Map([['year', 'Year'], ['rating', 'Rating'], ['number', 'Number'], ['added', 'Date']]);

  function readHash() {
    const params = new URLSearchParams(location.hash.slice(1));
    state.q = params.get('q') || '';
    const sort = OLD_SORTS.get(params.get('sort')) || params.get('sort');
    state.sort = fieldDefs.has(sort) ? sort : 'title';
    state.desc = params.get('order') === 'desc';
    state.articles = params.get('articles') !== 'keep';
    const view = params.get('view');
    state.view = view === 'list' || view === 'summary' ? view : 'grid';
    state.filters = new Map();
    for (const filter of filterDefs) {
      const value = params.get(filter.key);
      if (value) state.filters.set(filter.key, value);
    }
    const columns = params.get('cols');
    state.columns = columns === null ? DEFAULT_COLUMNS : columns.split(',').map(decodeURIComponent)
      .filter((key, at, all) => key !== 'title' && fieldDefs.has(key) && all.indexOf(key) === at);
    const place = Number(params.get('movie'));
    state.movie = Number.isInteger(place) && place >= 1 && place <= items.length ? place : 0;
  }
  function stateParams(filters, view) {
    const params = new URLSearchParams();
    if (state.q) params.set('q', state.q);
    if (state.sort !== 'title') params.set('sort', state.sort);
    if (state.desc) params.set('order', 'desc');
    if (!state.articles) params.set('articles', 'keep');
    if (view !== 'grid') params.set('view', view);
    for (const [key, value] of filters) params.set(key, value);
    if (state.columns.join() !== DEFAULT_COLUMNS.join()) {
      params.set('cols', state.columns.map(encodeURIComponent).join(','));
    }
    return params;
  }
  function hashFor(place) {
    const params = stateParams(state.filters, state.view);
    if (place) params.set('movie', String(place));
    return '#' + params.toString();
  }
  // The list of the movies shown now, with one filter more.
  function hashWithFilter(key, value) {
    const filters = new Map(state.filters);
    filters.set(key, value);
    return '#' + stateParams(filters, 'list').toString();
  }
  function writeHash() {
    const hash = hashFor(state.movie);
    if (hash !== location.hash && !(hash === '#' && !location.hash)) {
      history.replaceState(null, '', hash === '#' ? location.pathname + location.search : hash);
    }
  }

  // Sorting: each order computed once. Movies without the value come last in
  // both directions; ties go by title, then by place.
  function compareValues(kind, x, y) {
    if (kind === 'number') return x - y;
    if (kind === 'boolean') return Number(x) - Number(y);
    if (kind === 'date') return x < y ? -1 : x > y ? 1 : 0;
    return collator.compare(text(x), text(y));
  }
  function titleKey(item) {
    if (!state.articles) return item.title;
    if (item.sortTitle === null) item.sortTitle = item.title.replace(ARTICLE, '');
    return item.sortTitle;
  }
  function byTitle(a, b) {
    return collator.compare(titleKey(a), titleKey(b)) || a.index - b.index;
  }
  // The movies that have the value, in ascending order, and those that lack
  // it; once for each field (and article setting).
  const sorted = new Map();
  function sortedBy(field) {
    const name = field.key + ' ' + state.articles;
    let result = sorted.get(name);
    if (result) return result;
    const missing = [];
    const present = [];
    for (const item of items) {
      const value = field.kind === 'title' ? item.title || null : valueOf(field, item.movie);
      if (value === null) missing.push(item);
      else present.push({ value, item });
    }
    if (field.kind === 'title') {
      present.sort((a, b) => byTitle(a.item, b.item));
    } else {
      present.sort((a, b) => compareValues(field.kind, a.value, b.value) || byTitle(a.item, b.item));
    }
    missing.sort(byTitle);
    result = { present, missing };
    sorted.set(name, result);
    return result;
  }
  const orders = new Map();
  function ordered() {
    const name = [state.sort, state.desc, state.articles].join(' ');
    let order = orders.get(name);
    if (order) return order;
    const field = fieldDefs.get(state.sort);
    const { present, missing } = sortedBy(field);
    const same = field.kind === 'title'
      ? (a, b) => collator.compare(titleKey(a.item), titleKey(b.item)) === 0
      : (a, b) => compareValues(field.kind, a.value, b.value) === 0;
    order = [];
    if (state.desc) {
      // The ascending order backwards, each run of equal values kept by title.
      for (let end = present.length; end > 0;) {
        let begin = end - 1;
        while (begin > 0 && same(present[begin - 1], present[end - 1])) --begin;
        for (let at = begin; at < end; ++at) order.push(present[at].item);
        end = begin;
      }
    } else {
      for (const entry of present) order.push(entry.item);
    }
    for (const item of missing) order.push(item);
    orders.set(name, order);
    return order;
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
  // A touch screen has no key to press.
  const touch = matchMedia('(pointer: coarse)');
  const placeSearch = () => {
    search.placeholder = touch.matches ? 'Search' : 'Search (press /)';
  };
  placeSearch();
  touch.addEventListener('change', placeSearch);
  const sortSelect = $('sort');
  const orderButton = $('order');
  const articlesBox = $('articles');
  const filtersBox = $('filters');
  const container = $('movies');
  const windowBox = $('window');
  const listHead = $('list-head');
  const count = $('count');
  const empty = $('empty');
  const summary = $('summary');
  const dialog = $('detail');
  const detailBody = $('detail-body');

  function element(tag, className, content) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (content !== undefined) node.textContent = content;
    return node;
  }

  // A picture's reference as a URL: an embedded picture's data: URL as it
  // is, a file's path, relative to the page, with its segments encoded.
  function coverUrl(file) {
    if (/^data:image\//.test(file)) return file;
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
  // Loaded at once, not when scrolled to: the grid draws only the cards on and
  // near the screen, and in a frame (as krx.html shows the page) Chromium
  // leaves a lazy image at the frame's lower edge unloaded.
  function cover(item, className) {
    const file = item.movie.picture && item.movie.picture.file;
    if (typeof file !== 'string' || !file) return blankCover(item, className);
    const img = element('img', 'cover ' + className);
    img.alt = item.title || 'Untitled';
    img.decoding = 'async';
    // A picture the browser cannot show (not an image, or gone) becomes the tile.
    img.addEventListener('error', () => img.replaceWith(blankCover(item, className)), { once: true });
    img.src = coverUrl(file);
    return img;
  }
  function joined(parts) {
    return parts.filter((part) => part).join(' \u00b7 ');
  }

  // How a value reads: lengths in hours and minutes, ratings with their
  // star, dates in the browser's own format, booleans as yes or no.
  const dateFormat = new Intl.DateTimeFormat(undefined, { timeZone: 'UTC' });
  function dateText(value) {
    const parts = /^(-?\d+)-(\d\d)-(\d\d)$/.exec(value);
    if (!parts) return text(value);
    const date = new Date(Date.UTC(Number(parts[1]), Number(parts[2]) - 1, Number(parts[3])));
    if (parts[1].length <= 2) date.setUTCFullYear(Number(parts[1]));
    return dateFormat.format(date);
  }
  function lengthText(minutes) {
    if (minutes < 60) return minutes + ' min';
    const hours = Math.floor(minutes / 60);
    return hours + ' h' + (minutes % 60 ? ' ' + (minutes % 60) + ' min' : '');
  }
  function shownText(field, value, plain) {
    if (field.key === 'Length' && typeof value === 'number') return lengthText(value);
    if (field.key === 'Rating' && typeof value === 'number') return plain ? String(value) : '\u2605 ' + value;
    if (field.kind === 'date') return dateText(value);
    return text(value);
  }
  // A colour for each colour tag: its number's hue.
  function swatch(value) {
    const node = element('span', 'swatch');
    node.setAttribute('aria-hidden', 'true');
    node.style.backgroundColor = 'hsl(' + ((Math.abs(value) - 1) * 30) % 360 + ' 70% 50%)';
    return node;
  }
  // The value of one field for one movie, in `node`; false if it has none.
  // Plain: a rating without its star.
  function fillValue(node, field, movie, plain) {
    const value = field.kind === 'title' ? titleOf(movie) || null : valueOf(field, movie);
    if (value === null) return false;
    if (field.key === 'ColorTag') node.appendChild(swatch(value));
    node.appendChild(document.createTextNode(shownText(field, value, plain)));
    return true;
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
    if (state.view === 'list') {
      for (const key of state.columns) {
        const column = element('p', 'line column');
        column.dataset.column = key;
        fillValue(column, fieldDefs.get(key), movie);
        body.appendChild(column);
      }
    } else {
      const rating = own(movie, 'Rating');
      body.appendChild(element('p', 'line', joined([text(own(movie, 'Year')), text(own(movie, 'Director'))])));
      body.appendChild(element('p', 'line', joined([typeof rating === 'number' ? '\u2605 ' + rating : '',
        text(own(movie, 'MediaLabel'))])));
      const borrower = text(own(movie, 'Borrower'));
      body.appendChild(element('p', 'line extra', borrower ? 'Lent to ' + borrower : ''));
    }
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
    const rows = state.view === 'summary' ? 0 : Math.ceil(shown.length / layout.columns);
    container.style.height = Math.max(0, rows * layout.row - gap) + 'px';
  }
  function clearDrawn() {
    drawn.clear();
    windowBox.replaceChildren();
  }
  function draw() {
    if (state.view === 'summary') return;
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

  function noun(n) {
    return n === 1 ? 'movie' : 'movies';
  }
  function countText() {
    const total = items.length;
    if (total === 0) return 'No movies in this catalog';
    if (shown.length === total) return total + ' ' + noun(total);
    return shown.length + ' of ' + total + ' ' + noun(total);
  }
  function showCount() {
    count.textContent = countText();
    empty.hidden = !(items.length > 0 && shown.length === 0) || state.view === 'summary';
    // The filters that have no control of their own, each with a way out.
    const hidden = filterDefs.filter((filter) => !filter.control && state.filters.has(filter.key));
    const active = $('active');
    active.replaceChildren();
    active.hidden = hidden.length === 0;
    for (const filter of hidden) {
      const clear = element('button', 'chip', filter.label + ': ' + state.filters.get(filter.key) + ' \u2715');
      clear.type = 'button';
      clear.setAttribute('aria-label', 'Show every ' + filter.label.toLowerCase() + ', not only ' +
        state.filters.get(filter.key));
      clear.addEventListener('click', () => {
        state.filters.delete(filter.key);
        update();
      });
      active.appendChild(clear);
    }
  }

  // The list's columns: a head row over the list and the chooser's items.
  const columnList = $('column-list');
  const columnAdd = $('column-add');
  function showColumns() {
    const list = state.view === 'list';
    $('columns').hidden = !list;
    listHead.hidden = !list;
    document.body.style.setProperty('--list-columns',
      'minmax(0, 3fr)' + ' minmax(0, 2fr)'.repeat(state.columns.length));
    listHead.replaceChildren(element('span', '', ''), element('span', '', 'Title'));
    for (const key of state.columns) listHead.appendChild(element('span', '', columnLabel(key)));
    columnList.replaceChildren();
    state.columns.forEach((key, at) => {
      const row = element('li');
      const label = columnLabel(key);
      row.appendChild(element('span', '', label));
      for (const [symbol, name, to] of [['\u2191', 'Move ' + label + ' up', at - 1],
        ['\u2193', 'Move ' + label + ' down', at + 1], ['\u2715', 'Remove ' + label, -1]]) {
        const button = element('button', '', symbol);
        button.type = 'button';
        button.setAttribute('aria-label', name);
        button.disabled = to !== -1 && (to < 0 || to >= state.columns.length);
        button.addEventListener('click', () => {
          const columns = state.columns.slice();
          columns.splice(at, 1);
          if (to !== -1) columns.splice(to, 0, key);
          state.columns = columns;
          update();
        });
        row.appendChild(button);
      }
      columnList.appendChild(row);
    });
    columnAdd.replaceChildren(new Option('Add a column\u2026', ''));
    for (const field of fieldDefs.values()) {
      if (field.key !== 'title' && !state.columns.includes(field.key)) {
        columnAdd.appendChild(new Option(columnLabel(field.key), field.key));
      }
    }
  }
  columnAdd.addEventListener('change', () => {
    if (!columnAdd.value) return;
    state.columns = state.columns.concat([columnAdd.value]);
    update();
  });

  // The summary: counts of the movies shown, each a link to their list.
  function counted(filter) {
    const counts = new Map();
    for (const item of shown) {
      for (const value of new Set(filter.values(item.movie))) counts.set(value, (counts.get(value) || 0) + 1);
    }
    return counts;
  }
  function chart(title, filter, entries) {
    const section = element('section', 'chart');
    section.dataset.chart = filter.key;
    section.appendChild(element('h2', '', title));
    const most = Math.max(1, ...entries.map(([, n]) => n));
    const list = element('ul');
    for (const [value, n, titles] of entries) {
      const row = element('li');
      row.appendChild(element('span', 'chart-label', value));
      const bar = element('span', 'chart-bar');
      bar.setAttribute('aria-hidden', 'true');
      bar.style.width = (100 * n / most) + '%';
      const track = element('span', 'track');
      track.appendChild(bar);
      row.appendChild(track);
      const link = element('a', 'chart-count', String(n));
      link.href = hashWithFilter(filter.key, value);
      link.setAttribute('aria-label', n + ' ' + noun(n) + ': ' + value);
      link.dataset.value = value;
      row.appendChild(link);
      if (titles) row.appendChild(element('p', 'chart-titles', titles.join(' \u00b7 ')));
      list.appendChild(row);
    }
    section.appendChild(list);
    if (!entries.length) section.appendChild(element('p', 'line', 'None'));
    return section;
  }
  function showSummary() {
    summary.hidden = state.view !== 'summary';
    summary.replaceChildren();
    if (summary.hidden) return;
    const filter = (key) => filterDefs.find((f) => f.key === key);
    const byCount = (counts) => Array.from(counts).sort((a, b) => b[1] - a[1] || collator.compare(a[0], b[0]));
    const byName = (counts) => Array.from(counts).sort((a, b) => collator.compare(a[0], b[0]));
    summary.appendChild(chart('Categories', filter('category'), byCount(counted(filter('category')))));
    summary.appendChild(chart('Media types', filter('media'), byCount(counted(filter('media')))));
    summary.appendChild(chart('Decades', filter('decade'), byName(counted(filter('decade')))));
    summary.appendChild(chart('Ratings', filter('stars'), byName(counted(filter('stars'))).reverse()));
    const loans = new Map();
    for (const item of shown) {
      const borrower = text(own(item.movie, 'Borrower'));
      if (!borrower) continue;
      if (!loans.has(borrower)) loans.set(borrower, []);
      loans.get(borrower).push(item.title || 'Untitled');
    }
    summary.appendChild(chart('On loan', filter('borrower'),
      byName(loans).map(([borrower, titles]) => [borrower, titles.length, titles])));
  }

  // Everything from the state: controls, selection, cards, summary, detail.
  function update() {
    select();
    document.body.classList.toggle('list', state.view === 'list');
    for (const view of ['grid', 'list', 'summary']) {
      $('view-' + view).setAttribute('aria-pressed', String(state.view === view));
    }
    orderButton.textContent = state.desc ? '\u2193' : '\u2191';
    orderButton.setAttribute('aria-label', state.desc ? 'Order: descending' : 'Order: ascending');
    sortSelect.value = state.sort;
    articlesBox.checked = state.articles;
    for (const filter of filterDefs) {
      if (filter.select) filter.select.value = state.filters.get(filter.key) || '';
    }
    container.hidden = state.view === 'summary';
    showCount();
    showColumns();
    showSummary();
    clearDrawn();
    layout = null;
    measure();
    draw();
    writeHash();
  }

  function buildControls() {
    for (const field of fieldDefs.values()) sortSelect.appendChild(new Option(field.label, field.key));
    for (const filter of filterDefs) {
      if (!filter.control) continue;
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
      filter.select = control;
      control.addEventListener('change', () => {
        if (control.value) state.filters.set(filter.key, control.value);
        else state.filters.delete(filter.key);
        update();
      });
    }
  }

  // The detail view: every field the movie has.
  function safeLink(value) {
    try {
      const url = new URL(value);
      if (['http:', 'https:', 'ftp:', 'mailto:'].includes(url.protocol)) return url.href;
    } catch (e) {
      // Not an absolute URL: shown as text.
    }
    return null;
  }
  function addField(list, field, movie, isUrl) {
    const dd = element('dd');
    if (!fillValue(dd, field, movie)) return;
    const href = isUrl ? safeLink(dd.textContent.trim()) : null;
    if (href) {
      const link = element('a', '', dd.textContent);
      link.href = href;
      link.target = '_blank';
      link.rel = 'noopener noreferrer';
      dd.replaceChildren(link);
    }
    list.appendChild(element('dt', '', field.label));
    list.appendChild(dd);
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
    for (const field of data.fields) addField(list, fieldDefs.get(field.tag), movie, field.tag === 'URL');
    if (movie.picture) {
      list.appendChild(element('dt', '', 'Picture'));
      list.appendChild(element('dd', '', movie.picture.name + ' (' + movie.picture.size + ' bytes)'));
    }
    detailBody.appendChild(list);
    const custom = element('dl', 'fields');
    for (const definition of definitions) {
      addField(custom, fieldDefs.get('c.' + definition.key), movie, definition.type === 'url');
    }
    if (custom.firstChild) {
      detailBody.appendChild(element('h3', '', 'Custom fields'));
      detailBody.appendChild(custom);
    }
    if (!dialog.open) dialog.showModal();
    dialog.scrollTop = 0;
  }
  let pushedDetail = false;  // the history entry of the detail shown is this page's
  function applyDetail() {
    if (state.movie) {
      showDetail(state.movie);
    } else if (dialog.open) {
      dialog.close();
    }
  }

  // Printing: a list of every movie the search and filters show, in their
  // order, with the list's columns; made when the browser is about to print.
  const printout = $('printout');
  // Rows in one block: a block of many lines would take Chromium longer to
  // lay out than the same lines in several.
  const ROWS_IN_BLOCK = 25;
  function buildPrintout() {
    const withCovers = $('print-covers').checked;
    const heading = element('h1', '', $('heading').textContent);
    const about = element('p', '', joined([countText(), new Intl.DateTimeFormat().format(new Date()),
      state.q ? 'Search: ' + state.q : '',
      ...Array.from(state.filters, ([key, value]) => filterDefs.find((f) => f.key === key).label + ': ' + value)]));
    // Each row one line of inline blocks of fixed widths, three parts for
    // the title to two for each other column, ended by a line break, so no
    // page break cuts it; the rows in blocks of ROWS_IN_BLOCK. A row has no
    // box of its own: Chromium's print time goes with the number of boxes,
    // and these print in about two thirds of the time of a grid's rows and
    // a third of a table's. Ratings print without their star, which comes
    // from another font.
    const keys = ['title'].concat(state.columns);
    const width = withCovers ? '(100% - 32px - 6pt)' : '100%';
    const parts = 3 + 2 * state.columns.length;
    printout.style.setProperty('--print-title', 'calc(' + width + ' * 3 / ' + parts + ')');
    printout.style.setProperty('--print-cell', 'calc(' + width + ' * 2 / ' + parts + ')');
    const headBlock = element('div', 'print-block print-head');
    if (withCovers) headBlock.appendChild(element('div', 'print-spacer'));
    keys.forEach((key, at) => headBlock.appendChild(element('span', at ? '' : 'print-title', columnLabel(key))));
    const fields = keys.map((key) => fieldDefs.get(key));
    const blocks = [headBlock];
    let block = null;
    shown.forEach((item, at) => {
      if (at % ROWS_IN_BLOCK === 0) blocks.push(block = element('div', 'print-block'));
      if (withCovers) block.appendChild(cover(item, 'print-cover'));
      fields.forEach((field, column) => {
        fillValue(block.appendChild(element('span', column ? '' : 'print-title')), field, item.movie, true);
      });
      block.appendChild(element('br'));
    });
    printout.replaceChildren(heading, about, ...blocks);
  }
  window.addEventListener('beforeprint', buildPrintout);
  window.addEventListener('afterprint', () => printout.replaceChildren());
  $('print').addEventListener('click', () => window.print());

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
  articlesBox.addEventListener('change', () => {
    state.articles = articlesBox.checked;
    update();
  });
  for (const view of ['grid', 'list', 'summary']) {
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
    // A movie opened here is a step of its own, which the browser's Back
    // undoes (on a phone, the way out of the full-screen detail).
    const hash = hashFor(state.movie);
    if (hash !== location.hash) {
      history.pushState({ krxDetail: true }, '', hash);
      pushedDetail = true;
    }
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
    // Closed by its button or Esc: the step that opened it is undone too.
    if (pushedDetail && history.state && history.state.krxDetail) {
      pushedDetail = false;
      history.back();
      return;
    }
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
    pushedDetail = !!(history.state && history.state.krxDetail);
    readHash();
    search.value = state.q;
    update();
    applyDetail();
  });

  const notices = [];
  const damaged = tail.damaged_tail;
  if (damaged) {
    notices.push('The catalog ends in unreadable data at byte ' + damaged.offset + '; ' +
      damaged.bytes_skipped + ' bytes were skipped.');
  }
  if (lost) {
    // A batch of one movie with more text than the browser holds in a string.
    notices.push(lost === 1 ? 'A part of the catalog that this browser cannot read is not shown.'
      : lost + ' parts of the catalog that this browser cannot read are not shown.');
  }
  if (notices.length) {
    $('notice').textContent = notices.join(' ');
    $('notice').hidden = false;
  }
  const catalogName = data.catalog.text_a;
  if (catalogName) {
    document.title = catalogName;
    $('heading').textContent = catalogName;
  }
  buildControls();
  readHash();
  search.value = state.q;
  update();
  applyDetail();
  setTimeout(indexInBackground, 0);
}
})();
