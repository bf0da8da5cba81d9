// The zip of Save all: entries stored as they are, their names in UTF-8,
// with the 64-bit extension where a size or an offset needs it, so that a
// zip of any size can be made. The writer only lays out the records; the
// bytes of the entries come from the caller, who streams them to a file or
// puts them together as a Blob of the kept sources.

// The CRC-32 tables for eight bytes at a time: table k gives the CRC of a
// byte followed by k zero bytes.
const kTables = (() => {
  const tables = new Uint32Array(8 * 256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    tables[n] = c >>> 0;
  }
  for (let n = 0; n < 256; ++n) {
    for (let k = 1; k < 8; ++k) {
      const c = tables[(k - 1) * 256 + n];
      tables[k * 256 + n] = (c >>> 8) ^ tables[c & 0xff];
    }
  }
  return tables;
})();

// The CRC-32 of `bytes` continued from `crc` (0 to start).
export function crc32(bytes, crc = 0) {
  const t = kTables;
  let c = ~crc;
  let i = 0;
  for (const end = bytes.length - 8; i <= end; i += 8) {
    c ^= bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24);
    c = t[1792 + (c & 0xff)] ^ t[1536 + ((c >>> 8) & 0xff)] ^ t[1280 + ((c >>> 16) & 0xff)] ^
      t[1024 + (c >>> 24)] ^ t[768 + bytes[i + 4]] ^ t[512 + bytes[i + 5]] ^ t[256 + bytes[i + 6]] ^ t[bytes[i + 7]];
  }
  for (; i < bytes.length; ++i) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

// Sizes and offsets from this one on take the 64-bit extension.
const kMax32 = 0xffffffff;
const kUtf8Names = 0x0800;

// A little-endian record of fields [bytes, value].
function record(fields) {
  const size = fields.reduce((sum, [bytes, value]) => sum + (bytes === 0 ? value.length : bytes), 0);
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  let at = 0;
  for (const [bytes, value] of fields) {
    if (bytes === 0) out.set(value, at);
    else if (bytes === 2) view.setUint16(at, value, true);
    else if (bytes === 4) view.setUint32(at, value, true);
    else view.setBigUint64(at, BigInt(value), true);
    at += bytes === 0 ? value.length : bytes;
  }
  return out;
}

function dosTime(date) {
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: (Math.max(date.getFullYear() - 1980, 0) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

// Lays out a zip: add() gives each entry's local header, placed at the
// offset it says; end() the central directory and the end records. `limit`
// is where the 64-bit extension starts (lower only in tests).
export class ZipLayout {
  constructor({ now = new Date(), limit = kMax32 } = {}) {
    this.entries = [];
    this.offset = 0;
    this.stamp = dosTime(now);
    this.limit = limit;
  }

  // The local header of an entry of `size` bytes under `name`, whose CRC-32
  // is `crc` (header(crc) again gives the same header with another CRC, of
  // the same length). The entry's bytes follow its header.
  add(name, size) {
    const entry = { name: new TextEncoder().encode(name), size, crc: 0, offset: this.offset };
    this.entries.push(entry);
    const wide = size >= this.limit;
    const header = (crc) => {
      entry.crc = crc;
      return record([
        [4, 0x04034b50], [2, wide ? 45 : 20], [2, kUtf8Names], [2, 0], [2, this.stamp.time],
        [2, this.stamp.date], [4, crc], [4, wide ? kMax32 : size], [4, wide ? kMax32 : size],
        [2, entry.name.length], [2, wide ? 20 : 0], [0, entry.name],
        ...(wide ? [[2, 1], [2, 16], [8, size], [8, size]] : []),
      ]);
    };
    const first = header(0);
    this.offset += first.length + size;
    return header;
  }

  // The central directory and the end records, after the last entry.
  end() {
    const parts = [];
    const start = this.offset;
    let wideEnd = this.entries.length >= 0xffff;
    for (const entry of this.entries) {
      const bigSize = entry.size >= this.limit;
      const bigOffset = entry.offset >= this.limit;
      const extra = [...(bigSize ? [[8, entry.size], [8, entry.size]] : []), ...(bigOffset ? [[8, entry.offset]] : [])];
      const extraBytes = extra.length * 8;
      wideEnd ||= bigSize || bigOffset;
      parts.push(record([
        [4, 0x02014b50], [2, 45], [2, bigSize || bigOffset ? 45 : 20], [2, kUtf8Names], [2, 0],
        [2, this.stamp.time], [2, this.stamp.date], [4, entry.crc],
        [4, bigSize ? kMax32 : entry.size], [4, bigSize ? kMax32 : entry.size],
        [2, entry.name.length], [2, extraBytes ? extraBytes + 4 : 0], [2, 0], [2, 0], [2, 0], [4, 0],
        [4, bigOffset ? kMax32 : entry.offset], [0, entry.name],
        ...(extraBytes ? [[2, 1], [2, extraBytes], ...extra] : []),
      ]));
    }
    const size = parts.reduce((sum, part) => sum + part.length, 0);
    const count = this.entries.length;
    wideEnd ||= start >= this.limit || size >= this.limit;
    if (wideEnd) {
      const at = start + size;
      parts.push(record([
        [4, 0x06064b50], [8, 44], [2, 45], [2, 45], [4, 0], [4, 0], [8, count], [8, count],
        [8, size], [8, start],
      ]));
      parts.push(record([[4, 0x07064b50], [4, 0], [8, at], [4, 1]]));
    }
    parts.push(record([
      [4, 0x06054b50], [2, 0], [2, 0], [2, wideEnd ? 0xffff : count], [2, wideEnd ? 0xffff : count],
      [4, wideEnd ? kMax32 : size], [4, wideEnd ? kMax32 : start], [2, 0],
    ]));
    return parts;
  }
}
