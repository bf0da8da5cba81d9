// The table of awkward names that every front end's tests read
// (conversion/SaveNamesTable.txt; its header tells the format): its runs,
// each a list of { line, given, base, saved }, the escapes undone; `base` is
// the given name without its folder part, as a browser names a file.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { root } from './support.mjs';

function unescaped(text) {
  const one = /\\u\{([0-9A-Fa-f]+)\}|\\\\|./ysu;
  let out = '';
  for (let at = 0; at < text.length;) {
    const repeat = /^\\\*(\d+):/.exec(text.slice(at));
    if (repeat) at += repeat[0].length;
    one.lastIndex = at;
    const [match, hex] = one.exec(text);
    const char = hex !== undefined ? String.fromCodePoint(parseInt(hex, 16)) : match === '\\\\' ? '\\' : match;
    out += repeat ? char.repeat(Number(repeat[1])) : char;
    at += match.length;
  }
  return out;
}

export function namesTable() {
  const runs = [[]];
  const lines = readFileSync(join(root, 'conversion/SaveNamesTable.txt'), 'utf8').split('\n');
  for (const [index, line] of lines.entries()) {
    if (line === '') {
      if (runs.at(-1).length > 0) runs.push([]);
    } else if (!line.startsWith('#')) {
      const [given, saved] = line.split('\t').map(unescaped);
      runs.at(-1).push({ line: index + 1, given, base: given.slice(given.lastIndexOf('/') + 1), saved });
    }
  }
  return runs.filter((run) => run.length > 0);
}
