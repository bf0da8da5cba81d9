// A folio source: the chunks of bytes the worker handed over, moved into a
// Blob (which the browser keeps outside the page's heap) a few MiB at a time
// once the run has ended, so that the main thread never stops long for it;
// a Blob put together from Blobs copies none of their bytes. Each group of
// chunks, once in the Blob, gives its buffers back to the worker
// (`recycle`) to be written into again, so that the source is never held
// twice. Its CRC-32, which a zip needs, is taken on the way, so that Save
// all reads nothing back.
import { crc32 } from './zip.mjs';

const kKeepStep = 4 << 20;

export class Source {
  constructor(chunks, recycle) {
    this.chunks = chunks;  // the bytes not yet in `kept`, in order
    this.kept = new Blob([], { type: 'text/plain' });  // the bytes from the first, as far as kept
    this.size = chunks.reduce((size, chunk) => size + chunk.length, 0);
    this.crc = 0;  // of the bytes kept so far
    this.recycle = recycle;
    this.keeping = null;
  }

  // Resolves once the whole source is in its Blob.
  keep() {
    this.keeping ??= (async () => {
      for (;;) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (this.chunks === null || this.chunks.length === 0) return;
        let count = 0;
        for (let grouped = 0; count < this.chunks.length && grouped < kKeepStep;) grouped += this.chunks[count++].length;
        this.moveIn(count);
      }
    })();
    return this.keeping;
  }

  // Moves the first `count` chunks into the Blob (which copies them) and
  // gives their buffers back.
  moveIn(count) {
    const group = this.chunks.slice(0, count);
    for (const chunk of group) this.crc = crc32(chunk, this.crc);
    this.kept = new Blob([this.kept, ...group], { type: 'text/plain' });
    this.chunks = this.chunks.slice(count);
    this.recycle(group.map((chunk) => chunk.buffer));
  }

  // Lets go of the source; buffers not yet given back go back to the
  // worker.
  drop() {
    if (this.chunks !== null) this.recycle(this.chunks.map((chunk) => chunk.buffer));
    this.chunks = null;
    this.kept = null;
  }

  // The whole source as a Blob, at once.
  blob() {
    if (this.chunks?.length > 0) this.moveIn(this.chunks.length);
    return this.kept;
  }

  // Resolves with the CRC-32 of the whole source.
  async checksum() {
    await this.keep();
    return this.crc;
  }

  // Resolves with the bytes from `start` to `end`.
  async bytes(start = 0, end = this.size) {
    end = Math.min(end, this.size);
    if (this.kept !== null && end > this.kept.size) await this.keep();
    if (this.kept === null) return new Uint8Array(0);
    return new Uint8Array(await this.kept.slice(start, end).arrayBuffer());
  }
}
