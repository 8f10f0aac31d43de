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
  var waiting = {};

  var moduleText = $('krx-module').textContent;
  var worker = new Worker(URL.createObjectURL(new Blob([moduleText],
    { type: 'text/javascript' })));
  worker.onmessage = function (event) {
    var done = waiting[event.data.id];
    delete waiting[event.data.id];
    done(event.data);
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

  function run(args, output, type) {
    return new Promise(function (resolve) {
      var id = next++;
      waiting[id] = resolve;
      worker.postMessage({ id: id, file: file, args: args, output: output, type: type,
        env: { LC_ALL: select.value + '.UTF-8' } });
    });
  }

  // What the program printed, as it printed it: warnings, and the failure.
  function report(result) {
    var text = result.errors.trim();
    $('messages').textContent = text;
    $('messages').hidden = text === '';
  }

  function open(chosenFile) {
    if (!chosenFile) return;
    file = chosenFile;
    $('status').textContent = 'Reading ' + file.name + ' (' + file.size.toLocaleString() +
      ' bytes)\u2026';
    $('save').hidden = true;
    run(['-f', 'html', '--embed-pictures'], 'catalog.html', 'text/html').then(function (result) {
      report(result);
      if (result.status !== 0 || !result.output) {
        $('status').textContent = file.name + ' could not be read.';
        $('collection').hidden = true;
        return;
      }
      if (shown) URL.revokeObjectURL(shown);
      shown = URL.createObjectURL(result.output);
      $('collection').src = shown;
      $('collection').hidden = false;
      $('save').hidden = false;
      $('status').textContent = file.name + ' is open.';
    });
  }

  function save(button) {
    var name = file.name.replace(/\.krx$/i, '') + '.' + button.dataset.ending;
    $('status').textContent = 'Writing ' + name + '\u2026';
    run(['-f', button.dataset.format], name, button.dataset.type).then(function (result) {
      report(result);
      if (result.status !== 0 || !result.output) {
        $('status').textContent = name + ' could not be written.';
        return;
      }
      var link = document.createElement('a');
      link.href = URL.createObjectURL(result.output);
      link.download = name;
      link.click();
      setTimeout(function () { URL.revokeObjectURL(link.href); }, 60000);
      $('status').textContent = name + ' is saved.';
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
