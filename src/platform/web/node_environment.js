// Run under node, a program reads node's environment (its locale, TMPDIR and
// the like), which emscripten would otherwise make up. (Written as emscripten's
// JavaScript optimiser reads it: no destructuring.)
Module['preRun'] = (Module['preRun'] || []).concat(function () {
  if (typeof process != 'object' || !process.env) return;  // not node: a page's worker
  Object.keys(process.env).forEach(function (name) {
    ENV[name] = process.env[name];
  });
});
