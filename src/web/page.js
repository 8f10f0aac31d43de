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

  var moduleText = $('krx-module').textContent;
  var worker = new Worker(URL.createObjectURL(new Blob([moduleText],
    { type: 'text/javascript' })));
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

  // Runs the program on the file; `what` says what the run writes:
  // { doing (the status's words while it runs), output (its name), type,
  // sequential (written from start to end, so the worker hands it on in
  // parts), parts (written as several files, NAME.csv, NAME-2.csv ..., given
  // in the reply's outputs), part (when given, called with each part's bytes in order as it
  // is written; the reply's output is then null) }. The status tells the movies
  // and bytes read meanwhile.
  function run(args, what) {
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
        chunkBytes: Number($('save').dataset.chunkBytes),
        env: { LC_ALL: select.value + '.UTF-8' } });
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
  function report(result) {
    showMessages(result.errors.trim());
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

  function open(chosenFile) {
    if (!chosenFile) return;
    file = chosenFile;
    $('status').textContent = 'Reading ' + file.name + '\u2026';
    $('save').hidden = true;
    run(['-f', 'html', '--embed-pictures'], { doing: 'Reading ' + file.name, output: 'catalog.html',
      type: 'text/html', sequential: true }).then(function (result) {
      report(result);
      if (result.status !== 0 || !result.output) {
        $('status').textContent = file.name + ' could not be read.';
        $('collection').hidden = true;
        return;
      }
      if (shown) URL.revokeObjectURL(shown);
      shown = URL.createObjectURL(result.output);
      focusCollection = true;
      $('collection').title = 'The collection of ' + file.name;
      $('collection').src = shown;
      $('collection').hidden = false;
      $('save').hidden = false;
      $('status').textContent = file.name + ' is open.';
    });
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
    var args = ['-f', button.dataset.format];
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
        report(result);
        if (result.status !== 0 || !result.output) return failed();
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
        report(result);
        // A file left unclosed keeps what it held before.
        var abort = function () { return writable.abort().catch(function () {}); };
        if (result.status !== 0) {
          return written.then(abort, abort).then(failed);
        }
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
  select.addEventListener('change', function () { open(file); });
  var drop = $('drop');
  drop.addEventListener('dragover', function (event) {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', function () { drop.classList.remove('over'); });
  drop.addEventListener('drop', function (event) {
    event.preventDefault();
    drop.classList.remove('over');
    open(event.dataTransfer.files[0]);
  });
  Array.prototype.forEach.call(document.querySelectorAll('#save button'), function (button) {
    button.addEventListener('click', function () { save(button); });
  });
})();
