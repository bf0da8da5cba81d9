// Names: how a document's name is shown, the names the sources are saved
// under, and sizes and times in words.
import { askNames } from './worker-client.mjs';

// Control and bidirectional formatting characters are shown as U+FFFD, so a
// name cannot reorder or hide its own letters.
const kHidden = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
export const shownName = (name) => name.replace(kHidden, '\ufffd');

// The names the sources of `entries` are saved under, with `suffix`, as a
// Map by entry: every row named in list order by the module, as the command
// line's shelf mode names its outputs (conversion/SaveNames.h).
export async function savedNames(entries, suffix = '.txt') {
  const rows = [...entries];
  const names = await askNames(rows.map((entry) => entry.file.name), suffix);
  return new Map(rows.map((entry, i) => [entry, names[i]]));
}

export function formatSize(bytes) {
  if (bytes < 1024) return bytes === 1 ? '1 byte' : `${bytes} bytes`;
  if (bytes < 1 << 20) return `${(bytes / 1024).toFixed(1)} KiB`;
  if (bytes < 1 << 30) return `${(bytes / (1 << 20)).toFixed(1)} MiB`;
  return `${(bytes / (1 << 30)).toFixed(2)} GiB`;
}

export const formatSeconds = (ms) => `${Math.floor(ms / 1000)} s`;
