'use strict';
// krx.html: a dropped catalog read by krxexport in a Web Worker, on this
// machine; the collection page shown, and each format saved from the same run.
(function () {
  // The locales the WebAssembly build knows (src/platform/web/locale.cc).
  var LOCALES = ('en_US en_GB de_DE de_AT de_CH fr_FR fr_CA it_IT es_ES es_MX pt_PT pt_BR ' +
    'nl_NL nl_BE da_DK sv_SE nb_NO nn_NO fi_FI is_IS pl_PL cs_CZ sk_SK hu_HU sl_SI hr_HR ' +
    'ro_RO ru_RU uk_UA bg_BG el_GR tr_TR he_IL ar_SA lt_LT lv_LV et_EE vi_VN th_TH ja_JP ' +
    'ko_KR zh_CN zh_TW').split(' ');
  var $ = function (id) { return document.getElementById(id); };
  var file = null;
  var shown = null;  // the blob URL of the page in the frame
  var next = 1;
  var jobs = {};  // by id: { progress, part, done }

  // The program runs in a worker of its own for each locale: its C library
  // reads the locale once, as it starts. Another locale, or another catalog
  // while one is read, ends the worker and whatever it was doing.
  var moduleURL = URL.createObjectURL(new Blob([$('krx-module').textContent],
    { type: 'text/javascript' }));
  var worker = null;
  var workerLocale = null;
  function startWorker(locale) {
    stopWorker();
    worker = new Worker(moduleURL);
    workerLocale = locale;
    worker.postMessage({ environment: { LC_ALL: locale + '.UTF-8' } });
    worker.onmessage = function (event) {
      var job = jobs[event.data.id];
      if (event.data.progress) {
        job.progress(event.data.progress);
      } else if (event.data.part) {
        job.part(event.data.part);
      } else {
        delete jobs[event.data.id];
        job.done(event.data);
      }
    };
  }
  function stopWorker() {
    if (!worker) return;
    worker.terminate();
    worker = null;
    var stopped = jobs;
    jobs = {};
    Object.keys(stopped).forEach(function (id) { stopped[id].done({ cancelled: true }); });
  }

  // The locale list, the browser's language first where it has one.
  var select = $('locale');
  var wanted = (navigator.language || 'en-US').replace('-', '_');
  var language = wanted.split('_')[0];
  var chosen = LOCALES.indexOf(wanted) >= 0 ? wanted :
    LOCALES.filter(function (name) { return name.split('_')[0] === language; })[0] || 'en_US';
  LOCALES.forEach(function (name) {
    var option = document.createElement('option');
    option.value = name;
    option.textContent = name.replace('_', '-');
    option.selected = name === chosen;
    select.appendChild(option);
  });

  startWorker(select.value);  // ready by the time a catalog is chosen

  // Runs the program on the file; `what` says what the run writes:
  // { doing (the status's words while it runs), output (its name), type,
  // sequential (written from start to end, so the worker hands it on in
  // parts), parts (written as several files, NAME.csv, NAME-2.csv ..., given
  // in the reply's outputs), part (when given, called with each part's bytes in order as it
  // is written; the reply's output is then null) }. The status tells the movies
  // and bytes read meanwhile. A run stopped before its end resolves with
  // { cancelled: true }.
  function run(args, what) {
    if (!worker || workerLocale !== select.value) startWorker(select.value);
    return new Promise(function (resolve) {
      var id = next++;
      jobs[id] = {
        progress: function (progress) { showProgress(what.doing, progress); },
        part: what.part,
        done: function (result) {
          $('status').removeAttribute('aria-busy');
          $('progress').hidden = true;
          resolve(result);
        }
      };
      worker.postMessage({ id: id, file: file, args: args, output: what.output, type: what.type,
        sequential: !!what.sequential, streamed: !!what.part, parts: !!what.parts,
        chunkBytes: Number($('save').dataset.chunkBytes) });
    });
  }

  function number(value, digits) {
    return value.toLocaleString('en', { minimumFractionDigits: digits,
      maximumFractionDigits: digits });
  }

  // "Reading Movies.krx: 12,345 movies, 48 of 96 MB". The status is busy
  // meanwhile, so that a screen reader says only how the run ended; the bar
  // beside it tells the bytes read to whoever asks.
  function showProgress(doing, progress) {
    var scale = progress.size >= 1e6 ? 1e6 : 1e3;
    var digits = progress.size >= 10 * scale ? 0 : 1;
    var status = $('status');
    status.setAttribute('aria-busy', 'true');
    status.textContent = doing + ': ' + number(progress.movies, 0) +
      (progress.movies === 1 ? ' movie, ' : ' movies, ') + number(progress.bytes / scale, digits) +
      ' of ' + number(progress.size / scale, digits) + (scale === 1e6 ? ' MB' : ' KB');
    var bar = $('progress');
    bar.max = progress.size;
    bar.value = progress.bytes;
    bar.hidden = false;
  }

  // What the program printed, as it printed it: warnings, and the failure,
  // in the alert region; or the page's own failure.
  // The catalog is /input/NAME to the program; the user knows it as NAME.
  function report(result) {
    showMessages(result.errors.split('/input/' + file.name).join(file.name).trim());
  }

  // What a file that is no catalog is, in words, from its first bytes: the
  // kinds people choose by mistake beside a catalog. Resolves with '' for
  // any other file.
  var KINDS = [
    [[0x50, 0x4b, 0x03, 0x04], 'a zip archive'], [[0x50, 0x4b, 0x05, 0x06], 'a zip archive'],
    [[0xff, 0xd8, 0xff], 'a JPEG picture'], [[0x89, 0x50, 0x4e, 0x47], 'a PNG picture'],
    [[0x47, 0x49, 0x46, 0x38], 'a GIF picture'], [[0x25, 0x50, 0x44, 0x46], 'a PDF document'],
    [[0x53, 0x51, 0x4c, 0x69, 0x74, 0x65], 'an SQLite database'],
    [[0xd0, 0xcf, 0x11, 0xe0], 'an Office document']
  ];
  function fileKind(chosen) {
    if (chosen.size === 0) return Promise.resolve('This file is empty.');
    return chosen.slice(0, 8).arrayBuffer().then(function (buffer) {
      var bytes = new Uint8Array(buffer);
      var kind = KINDS.filter(function (entry) {
        return entry[0].every(function (byte, at) { return bytes[at] === byte; });
      })[0];
      return kind ? 'This is ' + kind[1] + ', not a .krx catalog.' : '';
    }, function () { return ''; });
  }
  function showMessages(text) {
    $('messages').textContent = text;
    $('messages').hidden = text === '';
  }

  // Once the collection page is there, the focus goes into it, and a screen
  // reader says the frame's title.
  var focusCollection = false;
  $('collection').addEventListener('load', function () {
    if (!focusCollection) return;
    focusCollection = false;
    $('collection').focus();
  });

  // The locale as people write it: ru-RU.
  function localeName(locale) { return locale.replace('_', '-'); }

  function open(chosenFile) {
    if (!chosenFile) return;
    file = chosenFile;
    var locale = select.value;
    if (Object.keys(jobs).length) stopWorker();  // a read or save under way gives way
    $('status').textContent = 'Reading ' + file.name + '\u2026';
    $('save').hidden = true;
    $('save-menu').open = false;
    var archive = $('save').querySelector('[data-format=zip]');
    if (archive) archive.hidden = false;
    run(['-f', 'html', '--embed-pictures'], { doing: 'Reading ' + file.name, output: 'catalog.html',
      type: 'text/html', sequential: true }).then(function (result) {
      if (result.cancelled) return;
      report(result);
      if (result.status !== 0 || !result.output) {
        $('collection').hidden = true;
        $('save-menu').hidden = true;
        document.body.classList.remove('open');
        $('heading').textContent = 'Open a movie catalog';
        var failed = file;
        return fileKind(failed).then(function (words) {
          if (failed !== file) return;  // another catalog was chosen meanwhile
          if (words) showMessages(words + '\n' + $('messages').textContent);
          $('status').textContent = file.name + ' could not be read.';
        });
      }
      if (shown) URL.revokeObjectURL(shown);
      shown = URL.createObjectURL(result.output);
      focusCollection = true;
      $('collection').title = 'The collection of ' + file.name;
      $('collection').src = shown;
      $('collection').hidden = false;
      $('save').hidden = false;
      $('save-menu').hidden = false;
      // The collection is the page now: the file's name heads its bar.
      document.body.classList.add('open');
      $('heading').textContent = file.name;
      document.title = file.name;
      $('status').textContent = file.name + ' is open, read as ' + localeName(locale) + '.';
    });
  }

  // A catalog without covers makes an archive of nothing (its end record
  // alone): not saved, and not offered again for that catalog.
  var EMPTY_ZIP_BYTES = 22;
  function emptyArchive(button, output) {
    if (button.dataset.format !== 'zip' || output.size > EMPTY_ZIP_BYTES) return false;
    button.hidden = true;
    $('status').textContent = file.name + ' has no covers: there is no archive to save.';
    return true;
  }

  // Where the browser lets the page write a file the user picks (the File
  // System Access API), the output goes there part by part as the program
  // writes it, and is never held whole; elsewhere its parts make one Blob,
  // offered as a download.
  function save(button) {
    // The catalog's name, then the format's ending: Movies.xlsx, and the
    // pictures as "Movies covers.zip", which does not pass for the catalog.
    var name = file.name.replace(/\.krx$/i, '') + button.dataset.ending;
    var what = { doing: 'Writing ' + name, output: name, type: button.dataset.type,
      sequential: 'sequential' in button.dataset };
    // The page as it is shown, its covers in it.
    var args = ['-f', button.dataset.format].concat(
      button.dataset.args ? button.dataset.args.split(' ') : []);
    var failed = function () { $('status').textContent = name + ' could not be written.'; };
    var download = function (blob, as) {
      var link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = as;
      link.click();
      setTimeout(function () { URL.revokeObjectURL(link.href); }, 60000);
    };
    $('status').textContent = 'Writing ' + name + '\u2026';
    // A file in parts is several downloads, one a part.
    if ('parts' in button.dataset) {
      what.parts = true;
      run(args, what).then(function (result) {
        if (result.cancelled) return;
        report(result);
        if (result.status !== 0 || !result.outputs || !result.outputs.length) return failed();
        result.outputs.forEach(function (part) { download(part.blob, part.name); });
        var names = result.outputs.map(function (part) { return part.name; });
        $('status').textContent = names.length === 1 ? name + ' is saved.' :
          names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1] + ' are saved.';
      });
      return;
    }
    if (typeof window.showSaveFilePicker != 'function') {
      run(args, what).then(function (result) {
        if (result.cancelled) return;
        report(result);
        if (result.status !== 0 || !result.output) return failed();
        if (emptyArchive(button, result.output)) return;
        download(result.output, name);
        $('status').textContent = name + ' is saved.';
      });
      return;
    }
    window.showSaveFilePicker({ suggestedName: name }).then(function (handle) {
      return handle.createWritable();
    }).then(function (writable) {
      var written = Promise.resolve();
      var write = function (data) {
        written = written.then(function () { return writable.write(data); });
      };
      what.part = write;
      return run(args, what).then(function (result) {
        // A file left unclosed keeps what it held before.
        var abort = function () { return writable.abort().catch(function () {}); };
        if (result.cancelled) return written.then(abort, abort);
        report(result);
        if (result.status !== 0) {
          return written.then(abort, abort).then(failed);
        }
        if (result.output && emptyArchive(button, result.output)) return abort();
        if (result.output) write(result.output);
        return written.then(function () { return writable.close(); }).then(function () {
          $('status').textContent = name + ' is saved.';
        }, function (error) {
          abort();
          failed();
          showMessages(name + ' could not be written: ' + error.message);
        });
      });
    }, function (error) {
      // The user closed the picker: nothing was written.
      if (error.name === 'AbortError') {
        $('status').textContent = name + ' is not saved.';
      } else {
        failed();
        showMessages(name + ' could not be written: ' + error.message);
      }
    });
  }

  $('file').addEventListener('change', function () { open(this.files[0]); });
  // A file chosen while the page was still loading.
  if ($('file').files.length) open($('file').files[0]);
  select.addEventListener('change', function () { open(file); });
  // A catalog dropped anywhere on the window opens; one dropped on the
  // collection comes from its frame, which hands it on.
  var body = document.body;
  document.addEventListener('dragover', function (event) {
    event.preventDefault();
    body.classList.add('over');
  });
  document.addEventListener('dragleave', function (event) {
    if (!event.relatedTarget) body.classList.remove('over');
  });
  document.addEventListener('drop', function (event) {
    event.preventDefault();
    body.classList.remove('over');
    open(event.dataTransfer.files[0]);
  });
  window.addEventListener('message', function (event) {
    if (event.source === $('collection').contentWindow && event.data &&
        event.data.krxOpen instanceof File) {
      open(event.data.krxOpen);
    }
  });
  // A save button for each format the program has and krx.html offers, in
  // the registry's order, as the program lists them (krxexport --formats).
  function addSaveButtons(listing) {
    listing.split('\n').forEach(function (line) {
      if (!line) return;
      var format = JSON.parse(line);
      if (!format.available || !format.save_label) return;
      var button = document.createElement('button');
      button.type = 'button';
      button.dataset.format = format.name;
      button.dataset.ending = format.saved_as;
      button.dataset.type = format.media_type;
      // A file its importer limits is written as several, each a download;
      // another stream is written from start to end, and handed on in parts.
      if (format.file_limit > 0) {
        button.dataset.parts = '';
      } else if (format.target === 'stream') {
        button.dataset.sequential = '';
      }
      // The page as it is shown, its covers in it.
      if (format.name === 'html') button.dataset.args = '--embed-pictures';
      button.textContent = format.save_label;
      button.addEventListener('click', function () {
        $('save-menu').open = false;
        save(button);
      });
      $('save').appendChild(button);
    });
  }
  // Asked of a worker of its own, which no change of locale or catalog ends.
  var lister = new Worker(moduleURL);
  lister.postMessage({ environment: { LC_ALL: 'C.UTF-8' } });
  lister.onmessage = function (event) {
    lister.terminate();
    addSaveButtons(event.data.printed);
  };
  lister.postMessage({ id: 0, args: ['--formats'] });
})();
