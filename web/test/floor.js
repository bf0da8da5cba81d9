// The page's floor, as bench/floor.cpp is the command line's: web/test/perf.mjs
// serves a copy of the page whose module loader (devantrel.js) ends with this
// code, which has the module read the document and write a source of the
// conversion's length with no conversion in between. Everything else is
// the page's own: the file read into the worker by the same road, the
// source's chunks handed over, the Save Blob made of them, the row's Save.
// The module is still loaded and readied as the page's is, and still names
// the saved sources. kFloorInputBytes and kFloorSourceBytes (the document's
// size and its folio source's) come before this code.
DevantrelModule = ((make) => (...options) => make(...options).then((module) => {
  // The buffers of a run: the reader's of 64 KiB (ByteReader), the
  // source's of 256 KiB (TextOutput).
  const input = new Uint8Array(64 << 10);
  const output = new Uint8Array(256 << 10);
  module._devantrel_convert = () => {
    const { read, write } = module.run;
    let length = 0;  // of the source's text buffered in `output`
    const put = (bytes) => {
      for (let at = 0; at < bytes.length;) {
        if (length === output.length) {
          write(0, output.subarray(0, length));
          length = 0;
        }
        const part = bytes.subarray(at, at + output.length - length);
        output.set(part, length);
        length += part.length;
        at += part.length;
      }
    };
    // After `done` bytes of the document, kFloorSourceBytes * done /
    // kFloorInputBytes bytes of source are written: the bytes read,
    // repeated or cut, so that writes keep pace with reads as in a run.
    const perByte = kFloorInputBytes === 0 ? 0 : kFloorSourceBytes / kFloorInputBytes;
    let done = 0;
    let written = 0;
    for (let copied; (copied = read(done, input)) !== 0;) {
      if (copied < 0) return 2;  // unreadable, as a run says it
      done += copied;
      const due = Math.min(kFloorSourceBytes, Math.floor(perByte * done));
      while (written < due) {
        const part = input.subarray(0, Math.min(due - written, copied));
        put(part);
        written += part.length;
      }
    }
    for (; written < kFloorSourceBytes; written += Math.min(kFloorSourceBytes - written, input.length)) {
      put(input.subarray(0, Math.min(kFloorSourceBytes - written, input.length)));
    }
    if (length > 0) write(0, output.subarray(0, length));
    return 0;  // converted
  };
  return module;
}))(DevantrelModule);
