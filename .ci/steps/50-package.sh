#!/usr/bin/env bash
# Packaging: lint the manual page, build the release and its Debian package
# with CPack, check it with lintian, install it, run the installed tool on
# the sample document from a folder of its own, find its manual page, remove
# the package.
# Run as root (for dpkg) on a Debian machine with .ci/packages/package.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
trap 'echo "${BASH_SOURCE[0]}: failed at line ${LINENO}"' ERR

cmake --workflow --preset release
# The version of project() in CMakeLists.txt, the one place it is written.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
test -n "${version}"
page=build/release/man/devantrel.1
grep -F ".TH DEVANTREL 1 " "${page}" | grep -F "\"Devantrel ${version}\"" >/dev/null

# The manual page: mandoc needs no macro files, so the lint also holds on
# minimal images whose dpkg configuration drops /usr/share/groff.
mandoc -T lint -W warning "${page}"
if ls /usr/share/groff/*/tmac/an.tmac >/dev/null 2>&1; then
  warnings=$(groff -t -man -ww -z "${page}" 2>&1)
  warnings+=$(MANWIDTH=80 man --warnings=w -l "${page}" 2>&1 >/dev/null)
  if [ -n "${warnings}" ]; then
    echo "${warnings}"
    exit 1
  fi
else
  echo "groff's macro files are not installed here: rendering check skipped"
fi

rm -rf build/release/packages
cpack --config build/release/CPackConfig.cmake
deb=build/release/packages/devantrel_${version}_$(dpkg --print-architecture).deb
dpkg-deb --info "${deb}"
dpkg-deb --contents "${deb}"
test "$(dpkg-deb --field "${deb}" Package)" = devantrel
test "$(dpkg-deb --field "${deb}" Version)" = "${version}"
# The program holds the C++ runtime in itself: the C library is all it needs.
depends=$(dpkg-deb --field "${deb}" Depends)
echo "Depends: ${depends}"
echo "${depends}" | grep -Ex 'libc6( \(>= [0-9.~+-]+\))?' >/dev/null
# The .tar.gz is made of the statically linked program (.ci/steps/45-cpus.sh).
test ! -e build/release/packages/devantrel-${version}-$(uname -s)-$(uname -m).tar.gz
contents=$(dpkg-deb --contents "${deb}" | awk '{print $NF}')
for file in ./usr/bin/devantrel ./usr/share/man/man1/devantrel.1.gz \
            ./usr/share/doc/devantrel/copyright ./usr/share/doc/devantrel/changelog.gz \
            ./usr/share/doc/devantrel/README.md ./usr/share/doc/devantrel/docs/behaviour.md \
            ./usr/share/bash-completion/completions/devantrel; do
  echo "${contents}" | grep -Fx "${file}" >/dev/null || { echo "not in the package: ${file}"; exit 1; }
done
# Debian's policy as lintian checks it: no error and no warning (its
# informational notes are shown).
lintian --display-info --fail-on error,warning "${deb}"

# No run-time dependency beyond the C library (the C++ runtime is linked in).
needed=$(readelf -d build/release/devantrel | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for library in ${needed}; do
  case "${library}" in
    libc.so.* | libm.so.* | ld-linux*.so.*) ;;
    *) echo "unexpected run-time dependency: ${library}"; exit 1 ;;
  esac
done
installed() {
  [ "$(dpkg-query -W -f '${db:Status-Status}' devantrel 2>/dev/null)" = installed ]
}
if installed; then
  echo "a devantrel package is already installed; remove it first (dpkg -r devantrel)"
  exit 1
fi
work=$(mktemp -d)
cleanup() {
  if installed; then
    dpkg -r devantrel
  fi
  rm -rf "${work}"
}
trap cleanup EXIT

# The banner names the same version, as the build formats it.
banner_version=$(sed -n 's/^DEVANTREL_BANNER_VERSION:INTERNAL=//p' build/release/CMakeCache.txt)
test -n "${banner_version}"
build/release/devantrel '?' | grep -Fx "Devantrel Version v${banner_version}" >/dev/null

# Minimal images may tell dpkg to leave out manual pages and documentation
# (path-exclude in /etc/dpkg/dpkg.cfg.d/); put this package's own back.
include=()
if grep -hsE '^[[:space:]]*path-exclude' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
  echo "dpkg excludes the paths above; installing with the package's own paths included"
  include=(--path-include='/usr/share/man/man1/devantrel.1*'
           --path-include='/usr/share/doc/devantrel/*')
fi
dpkg "${include[@]}" -i "${deb}"

test "$(command -v devantrel)" = /usr/bin/devantrel
# The installed tool names its version, as a packager's tools ask for it.
test "$(devantrel --version | head -n 1)" = "Devantrel Version v${banner_version}"
cd "${work}"
devantrel "${root}/examples/sample.pdb" sample.txt >console.txt
cmp sample.txt "${root}/examples/sample.txt"
test "$(tail -n 1 console.txt)" = "Done.  Choose 'Quit' from the 'File' menu to exit."
# The ending in another letter case is found in the folder.
cp "${root}/examples/sample.pdb" .
devantrel sample again.txt >/dev/null
cmp again.txt "${root}/examples/sample.txt"
cd "${root}"

page=$(man -w devantrel || { mandb -q && man -w devantrel; })
echo "manual page: ${page}"
case "${page}" in
  /usr/share/man/man1/devantrel.1*) ;;
  *) echo "man -w devantrel did not find the installed page"; exit 1 ;;
esac

dpkg -r devantrel
test ! -e /usr/bin/devantrel
test ! -e /usr/share/man/man1/devantrel.1.gz
test ! -e /usr/share/bash-completion/completions/devantrel
