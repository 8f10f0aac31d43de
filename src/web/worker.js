// krxexport in a Web Worker of krx.html, on the file the user dropped, which
// it reads in place (WORKERFS, through one 8 MB slice kept by krxSliceRead)
// and never copies whole. Each message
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

// The program reads in pieces of its own (its 128 KB window, a picture at a
// time), and each FileReaderSync call costs far more than its bytes: reads are
// served from one 8 MB slice of the file, read when a read leaves it. A read
// across the slice's end takes the rest from the next slice.
var krxSliceBytes = 8 * 1024 * 1024;
var krxSlice = null;  // { file, start, bytes }
function krxSliceRead(stream, buffer, offset, length, position) {
  var file = stream.node.contents;
  var size = stream.node.size;
  var copied = 0;
  while (copied < length && position < size) {
    var start = position - position % krxSliceBytes;
    if (!krxSlice || krxSlice.file !== file || krxSlice.start !== start) {
      krxSlice = null;  // the old slice may go before the next one is read
      var end = Math.min(size, start + krxSliceBytes);
      krxSlice = { file: file, start: start,
                   bytes: new Uint8Array(WORKERFS.reader.readAsArrayBuffer(file.slice(start, end))) };
    }
    var from = position - start;
    var count = Math.min(length - copied, krxSlice.bytes.length - from);
    if (count <= 0) break;  // the file is shorter than it said
    buffer.set(krxSlice.bytes.subarray(from, from + count), offset + copied);
    copied += count;
    position += count;
  }
  return copied;
}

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
  krxSlice = null;
  postMessage({ id: message.id, status: status, output: blob, errors: krxPrinted.join('\n') });
}

Module['onRuntimeInitialized'] = function () {
  WORKERFS.stream_ops.read = krxSliceRead;
  krxReady = true;
  krxPending.forEach(krxRun);
  krxPending = [];
};
self.onmessage = function (event) {
  if (krxReady) krxRun(event.data); else krxPending.push(event.data);
};
