// A folio source: the chunks of bytes the worker handed over, made a Blob
// (which the browser keeps outside the page's heap) a few MiB at a time once
// the run has ended, so that the main thread never stops long for it; a Blob
// put together from Blobs copies none of their bytes. Once kept, the chunks'
// buffers go back to the worker (`recycle`) to be written into again.
const kKeepStep = 4 << 20;

export class Source {
  constructor(chunks, recycle) {
    this.chunks = chunks;
    this.kept = null;
    this.size = chunks.reduce((size, chunk) => size + chunk.length, 0);
    this.dropped = false;
    this.recycle = recycle;
  }

  async keep() {
    let blob = new Blob([]);
    let group = [];
    let grouped = 0;
    for (const chunk of this.chunks ?? []) {
      group.push(chunk);
      grouped += chunk.length;
      if (grouped >= kKeepStep) {
        blob = new Blob([blob, ...group]);
        group = [];
        grouped = 0;
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (this.dropped || this.chunks === null) return;
      }
    }
    this.kept = new Blob([blob, ...group], { type: 'text/plain' });
    const buffers = this.chunks.map((chunk) => chunk.buffer);
    this.chunks = null;
    this.recycle(buffers);
  }

  // Lets go of the source; buffers not yet given back go back to the
  // worker (a Blob copies what it is made of, so none is still in use).
  drop() {
    this.dropped = true;
    if (this.chunks !== null) this.recycle(this.chunks.map((chunk) => chunk.buffer));
    this.chunks = null;
    this.kept = null;
  }

  blob() {
    if (this.kept === null) {
      this.kept = new Blob(this.chunks, { type: 'text/plain' });
      this.recycle(this.chunks.map((chunk) => chunk.buffer));
      this.chunks = null;
    }
    return this.kept;
  }

  // Resolves with the bytes from `start` to `end`.
  async bytes(start = 0, end = this.size) {
    end = Math.min(end, this.size);
    if (this.chunks === null) return new Uint8Array(await this.kept.slice(start, end).arrayBuffer());
    const bytes = new Uint8Array(Math.max(end - start, 0));
    let at = 0;
    for (const chunk of this.chunks) {
      const from = Math.max(start - at, 0);
      const to = Math.min(end - at, chunk.length);
      if (from < to) bytes.set(chunk.subarray(from, to), at + from - start);
      at += chunk.length;
      if (at >= end) break;
    }
    return bytes;
  }
}
