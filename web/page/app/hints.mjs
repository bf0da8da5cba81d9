// Hints for files that are not Vantrel documents: what the page can tell of
// a file from its first bytes.
import { formatSize } from './names.mjs';

// A database header takes 78 bytes before its record list.
export const kHeaderSize = 78;

const kKinds = [
  [[0x89, 0x50, 0x4e, 0x47], 'a PNG picture'],
  [[0xff, 0xd8, 0xff], 'a JPEG picture'],
  [[0x47, 0x49, 0x46, 0x38], 'a GIF picture'],
  [[0x42, 0x4d], 'a BMP picture'],
  [[0x25, 0x50, 0x44, 0x46], 'a PDF file'],
  [[0x50, 0x4b, 0x03, 0x04], 'a zip archive'],
  [[0x1f, 0x8b], 'a gzip archive'],
  [[0x37, 0x7a, 0xbc, 0xaf], 'a 7z archive'],
  [[0x52, 0x61, 0x72, 0x21], 'a RAR archive'],
];

const printable = (bytes) => bytes.every((byte) => byte >= 0x20 && byte < 0x7f);
const ascii = (bytes) => String.fromCharCode(...bytes);

// The hint for `file` (a Blob): empty, too short, a known picture or archive
// kind, a Palm database of another application (its creator shown), text.
export async function hintFor(file) {
  if (file.size === 0) return 'The file is empty.';
  const head = new Uint8Array(await file.slice(0, kHeaderSize).arrayBuffer());
  for (const [magic, kind] of kKinds) {
    if (magic.every((byte, i) => head[i] === byte)) return `The file is ${kind}, not a document.`;
  }
  if (file.size < kHeaderSize) {
    return `The file holds only ${formatSize(file.size)}: too short to be a Palm database, ` +
      `whose header alone takes ${kHeaderSize} bytes.`;
  }
  // A Palm database: a name of up to 31 bytes ended by a NUL, then the type
  // and creator codes at 60 and 64, four letters each.
  const type = head.subarray(60, 64);
  const creator = head.subarray(64, 68);
  if (head.subarray(0, 32).includes(0) && printable(type) && printable(creator)) {
    return `The file is a Palm database made by another application: creator ` +
      `'${ascii(creator)}', type '${ascii(type)}'. Vantrel documents have the creator 'Vqzr'.`;
  }
  if (head.every((byte) => byte === 9 || byte === 10 || byte === 13 || byte >= 0x20)) {
    return 'The file looks like text, not like a database.';
  }
  return 'The file is not a Palm database.';
}
