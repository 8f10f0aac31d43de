// krxexport in a Web Worker of krx.html, on the file the user dropped, which
// it reads in place (WORKERFS, through one 8 MB slice kept by krxSliceRead)
// and never copies whole. Each message
// { id, file, args, output, type, sequential, streamed, parts, chunkBytes }
// runs the program once, writing the file `output` in a folder of /out. While it reads,
// the worker posts { id, progress: { movies, bytes, size } } now and then,
// and once at the end. A sequential output goes to a device that hands it on
// in parts of chunkBytes (see krxOutputDevice); a streamed one posts each
// part as { id, part (a Uint8Array, moved to the page) } when it is full. The reply is
// { id, status, output (a Blob, or null once streamed or on failure),
// errors (what it printed) }. A message without a file only runs the program
// on its arguments (krxAsk).
// The first message, { environment }, is the program's environment (its
// locale): the C library reads it once, as the runtime starts, so the runtime
// waits for it, and a page that wants another locale starts another worker.
// The worker makes no request: the module's own bytes are inline, and without
// fetch its loader decodes them instead of asking for them.
self.fetch = undefined;
Module['noInitialRun'] = true;
Module['noExitRuntime'] = true;
var krxPending = [];
var krxReady = false;
var krxPrinted = [];
var krxEnvironment = null;
var krxStarted = false;  // the runtime waits on krxEnvironment
Module['preRun'] = (Module['preRun'] || []).concat(function () {
  if (krxEnvironment) {
    for (var name in krxEnvironment) ENV[name] = krxEnvironment[name];
  } else {
    addRunDependency('krx-environment');
    krxStarted = true;
  }
});
Module['print'] = function (line) { krxPrinted.push(line); };
Module['printErr'] = function (line) { krxPrinted.push(line); };

// The progress of the run in hand: the movies the program says it has read
// (src/platform/web/host_progress.cc), the bytes of the file it was given.
// Posted at most every krxProgressInterval milliseconds, and at the end.
var krxProgressInterval = 200;
var krxProgress = null;  // { id, movies, bytes, size, posted }
function krxPostProgress(final) {
  if (!krxProgress) return;
  var now = Date.now();
  if (!final && now - krxProgress.posted < krxProgressInterval) return;
  krxProgress.posted = now;
  postMessage({ id: krxProgress.id, progress: { movies: krxProgress.movies,
    bytes: krxProgress.bytes, size: krxProgress.size } });
}
Module['krxProgress'] = function (movies) {
  if (!krxProgress) return;
  krxProgress.movies = movies;
  krxPostProgress(false);
};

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
  if (krxProgress && position > krxProgress.bytes) {
    krxProgress.bytes = position;
    krxPostProgress(false);
  }
  return copied;
}

// The output of a format that writes from start to end (not xlsx, whose
// library seeks back in its zip, nor sqlite, which writes pages anywhere in
// its file: those keep a file of /out's memory file system): the program
// finds a character device at its output path and writes to it in place. Its
// bytes gather in one chunk outside the module's heap; each full chunk
// is copied and the chunk reused: into a Blob, which the browser may keep on
// disk, or for a streamed output into bytes moved to the page, which writes
// them to the user's file and lets them go. So only one chunk of the output
// is in the worker's memory at once.
var krxOutputDevice = null;  // set once the runtime is there
var krxOutput = null;        // { id, chunk, used, parts, streamed }
function krxHandOff() {
  if (krxOutput.used === 0) return;
  if (krxOutput.streamed) {
    // A copy of its own, moved to the page, which writes it and lets it go.
    var bytes = krxOutput.chunk.slice(0, krxOutput.used);
    postMessage({ id: krxOutput.id, part: bytes }, [bytes.buffer]);
  } else {
    krxOutput.parts.push(new Blob([krxOutput.chunk.subarray(0, krxOutput.used)]));  // a copy
  }
  krxOutput.used = 0;
}
var krxOutputOperations = {
  open: function (stream) { stream.seekable = false; },
  close: function (stream) {},
  write: function (stream, buffer, offset, length) {
    var written = 0;
    while (written < length) {
      var count = Math.min(length - written, krxOutput.chunk.length - krxOutput.used);
      krxOutput.chunk.set(buffer.subarray(offset + written, offset + written + count),
                          krxOutput.used);
      krxOutput.used += count;
      written += count;
      if (krxOutput.used === krxOutput.chunk.length) krxHandOff();
    }
    return length;
  }
};

// A run without a file ({ id, args }): what the program prints, as the reply's
// `printed` (krx.html asks for the formats so).
function krxAsk(message) {
  krxPrinted = [];
  var status;
  try {
    status = callMain(message.args);
  } catch (e) {
    status = typeof EXITSTATUS == 'number' && EXITSTATUS ? EXITSTATUS : 1;
  }
  postMessage({ id: message.id, status: status, printed: krxPrinted.join('\n') });
}

function krxRun(message) {
  if (!message.file) return krxAsk(message);
  // A folder of its own for each run's output: emscripten's rename over an
  // existing file (the program's staged file over the name it holds) leaves
  // the replaced file in the folder's lookup table, where the next run of the
  // same output in the same folder found it "exists" once the output was gone.
  var input = '/input';
  var out = '/out/' + message.id;
  try { FS.mkdir(input); } catch (e) {}
  try { FS.mkdir('/out'); } catch (e) {}
  FS.mkdir(out);
  FS.mount(WORKERFS, { files: [message.file] }, input);
  krxPrinted = [];
  krxProgress = { id: message.id, movies: 0, bytes: 0, size: message.file.size, posted: 0 };
  var output = out + '/' + message.output;
  if (message.sequential) {
    krxOutput = { id: message.id, chunk: new Uint8Array(message.chunkBytes), used: 0, parts: [],
                  streamed: message.streamed };
    FS.mkdev(output, krxOutputDevice);
  }
  var status;
  try {
    status = callMain(message.args.concat(['-o', output, input + '/' + message.file.name]));
  } catch (e) {
    status = typeof EXITSTATUS == 'number' && EXITSTATUS ? EXITSTATUS : 1;
    krxPrinted.push(String(e));
  }
  krxPostProgress(true);
  krxProgress = null;
  var blob = null;
  var blobs = null;  // for `parts`: [{ name, blob }]
  if (message.sequential) {
    if (status === 0) krxHandOff();
    if (status === 0 && !message.streamed) blob = new Blob(krxOutput.parts, { type: message.type });
    krxOutput = null;
  } else if (message.parts) {
    // A format whose importer takes files of a limited size writes
    // NAME.csv, NAME-2.csv and so on (the number before the ending).
    blobs = [];
    for (var number = 1; ; number++) {
      var name = number === 1 ? message.output :
        message.output.replace(/(\.[^.]*)?$/, '-' + number + '$1');
      var bytes;
      try { bytes = FS.readFile(out + '/' + name); } catch (e) { break; }
      if (status === 0) blobs.push({ name: name, blob: new Blob([bytes], { type: message.type }) });
      FS.unlink(out + '/' + name);
    }
  } else {
    try { blob = new Blob([FS.readFile(output)], { type: message.type }); } catch (e) {}
  }
  try { FS.unlink(output); } catch (e) {}
  try { FS.rmdir(out); } catch (e) {}
  FS.unmount(input);
  krxSlice = null;
  postMessage({ id: message.id, status: status, output: blob, outputs: blobs,
                errors: krxPrinted.join('\n') });
}

Module['onRuntimeInitialized'] = function () {
  WORKERFS.stream_ops.read = krxSliceRead;
  krxOutputDevice = FS.makedev(90, 0);
  FS.registerDevice(krxOutputDevice, krxOutputOperations);
  krxReady = true;
  krxPending.forEach(krxRun);
  krxPending = [];
};
self.onmessage = function (event) {
  if (event.data.environment) {
    krxEnvironment = event.data.environment;
    if (krxStarted) {
      for (var name in krxEnvironment) ENV[name] = krxEnvironment[name];
      removeRunDependency('krx-environment');
    }
    return;
  }
  if (krxReady) krxRun(event.data); else krxPending.push(event.data);
};
