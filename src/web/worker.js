// krxexport in a Web Worker of krx.html, on the file the user dropped, which
// it reads in place (WORKERFS) and never copies whole. Each message
// { id, file, args, env } runs the program once, writing into /out; the reply
// is { id, status, output (a Blob, or null), errors (what it printed) }.
// The worker makes no request: the module's own bytes are inline, and without
// fetch its loader decodes them instead of asking for them.
self.fetch = undefined;
Module['noInitialRun'] = true;
Module['noExitRuntime'] = true;
var krxPending = [];
var krxReady = false;
var krxPrinted = [];
Module['print'] = function (line) { krxPrinted.push(line); };
Module['printErr'] = function (line) { krxPrinted.push(line); };

function krxRun(message) {
  var input = '/input';
  var out = '/out';
  try { FS.mkdir(input); } catch (e) {}
  try { FS.mkdir(out); } catch (e) {}
  FS.mount(WORKERFS, { files: [message.file] }, input);
  for (var name in message.env) ENV[name] = message.env[name];
  krxPrinted = [];
  var output = out + '/' + message.output;
  var status;
  try {
    status = callMain(message.args.concat(['-o', output, input + '/' + message.file.name]));
  } catch (e) {
    status = typeof EXITSTATUS == 'number' && EXITSTATUS ? EXITSTATUS : 1;
    krxPrinted.push(String(e));
  }
  var blob = null;
  try {
    blob = new Blob([FS.readFile(output)], { type: message.type });
    FS.unlink(output);
  } catch (e) {}
  FS.unmount(input);
  postMessage({ id: message.id, status: status, output: blob, errors: krxPrinted.join('\n') });
}

Module['onRuntimeInitialized'] = function () {
  krxReady = true;
  krxPending.forEach(krxRun);
  krxPending = [];
};
self.onmessage = function (event) {
  if (krxReady) krxRun(event.data); else krxPending.push(event.data);
};
