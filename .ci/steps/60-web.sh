#!/usr/bin/env bash
# The web page: installs the page's npm packages (esbuild, which bundles the
# page's modules, and for the tests playwright-core, axe-core and the zip
# reader fflate, pinned by web/package-lock.json);
# builds the native tool (the reference the page must match, and the maker of
# the test documents) and the page as WebAssembly; prints and checks the size
# of everything the page loads; checks the packed page; runs the Node tests of
# the module and of the page's pure parts, and the browser tests of the page (Debian's chromium through
# playwright-core): the list, the app, the memory; then times a 60 MB
# document in the page against its own floor and the native build (printed,
# never checked).
# Needs .ci/packages/web.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."

# Debian's nodejs comes without npm; a Node.js that ships its own has it.
command -v npm >/dev/null || apt-get install -y --no-install-recommends npm
(cd web && npm ci --no-audit --no-fund)

cmake --workflow --preset release
cmake --workflow --preset wasm

page=build/wasm/page
total=0
for file in index.html style.css app.js worker.js convert.js devantrel.js manifest.webmanifest \
  icon.svg icon-192.png icon-512.png sw.js; do
  compressed=$(gzip -9 -c "${page}/${file}" | wc -c)
  printf '%-15s %7d bytes, %6d gzip-compressed\n' "${file}" "$(stat -c %s "${page}/${file}")" \
    "${compressed}"
  total=$((total + compressed))
done
echo "the page loads ${total} bytes in all, gzip-compressed (at most 65536)"
test "${total}" -le 65536
# The single-file page holds the same but the app's files.
single=$(gzip -9 -c "${page}/devantrel.html" | wc -c)
echo "the single-file page devantrel.html: ${single} bytes gzip-compressed, its HTML and CSS included"
test "${single}" -le 65536

version=$(sed -n 's/^project(Devantrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=build/wasm/packages/devantrel-web-${version}.zip
listing=$(cmake -E tar tf "${zip}")
echo "${listing}"
for file in index.html style.css app.js worker.js convert.js devantrel.js manifest.webmanifest \
  icon.svg icon-192.png icon-512.png sw.js README.md LICENSE devantrel.html; do
  grep -qx "devantrel-web-${version}/${file}" <<<"${listing}"
done

cd web
node --test --test-concurrency=1 test/page.test.mjs test/wasm.test.mjs test/browser.test.mjs test/app.test.mjs test/memory.test.mjs
node test/perf.mjs
echo "screenshots of the page: build/web-test/page-*.png"
