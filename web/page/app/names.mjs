// Names: how a document's name is shown, the name its source is saved
// under, names made unique within one zip, and sizes and times in words.

// Control and bidirectional formatting characters are shown as U+FFFD, so a
// name cannot reorder or hide its own letters.
const kHidden = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
export const shownName = (name) => name.replace(kHidden, '\ufffd');

// The longest name given, in UTF-8 bytes: file systems take 255.
const kNameBytes = 240;

// The name to save a document's source under: .txt in place of a .pdb
// ending in any letter case, or added; with the characters that file systems
// or browsers refuse made '_', and no leading dot or space (a name that
// starts with a dot is hidden, or refused), so that the name given is the
// name written.
export function saveName(documentName, suffix = '.txt') {
  let stem = documentName.replace(/\.pdb$/i, '').replace(kHidden, '_').replace(/[\\/:*?"<>|~]/g, '_');
  stem = stem.trim().replace(/^[.\s]+/, '') || 'document';
  const encoder = new TextEncoder();
  while (encoder.encode(stem + suffix).length > kNameBytes) stem = [...stem].slice(0, -1).join('');
  return stem + suffix;
}

// How a file system that ignores letter case and Unicode normalisation sees
// a name: `café` precomposed and decomposed, `Doc` and `doc` are one file.
export const nameKey = (name) => name.normalize('NFC').toLowerCase();

// `name`, or name (2), name (3)... when `used` (the keys of the names given
// so far) holds it; adds the name's key to `used`.
export function uniqueName(name, used) {
  const dot = name.lastIndexOf('.');
  const [stem, ending] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
  let candidate = name;
  for (let n = 2; used.has(nameKey(candidate)); ++n) candidate = `${stem} (${n})${ending}`;
  used.add(nameKey(candidate));
  return candidate;
}

export function formatSize(bytes) {
  if (bytes < 1024) return bytes === 1 ? '1 byte' : `${bytes} bytes`;
  if (bytes < 1 << 20) return `${(bytes / 1024).toFixed(1)} KiB`;
  if (bytes < 1 << 30) return `${(bytes / (1 << 20)).toFixed(1)} MiB`;
  return `${(bytes / (1 << 30)).toFixed(2)} GiB`;
}

export const formatSeconds = (ms) => `${Math.floor(ms / 1000)} s`;
