#!/usr/bin/env bash
# Windows: cross-builds devantrel.exe and its test suite with MinGW-w64 (the
# `windows` preset), runs the suite under wine, the console tests on a
# pseudo-terminal with a virtual display, makes the zip, then runs the zip's
# devantrel.exe under wine on the sample document from a folder of its own
# and checks that it needs only the DLLs that every Windows has. Needs
# .ci/packages/windows.txt (and build.txt for cmake and make; script comes
# with every Debian).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${root}/build/windows
trap 'echo "${BASH_SOURCE[0]}: failed at line ${LINENO}"' ERR

started=$(date +%s)
lap() {
  local now
  now=$(date +%s)
  echo "--- $1: $(( now - started ))s"
  started=${now}
}

# One wine prefix in the build folder (the one the emulator wrapper uses),
# and one wine server for every test process, so that no process pays wine's
# start-up or holds ctest's pipes open. It goes however the step ends.
export WINEPREFIX=${build}/wine WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "${WINEPREFIX}"
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p
wineboot -i >/dev/null 2>&1 </dev/null
lap "wine prefix"

cmake --preset windows
lap "configure (GoogleTest built on the first run)"
# The version of project(), as the build read it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${build}/CMakeCache.txt")
test -n "${version}"
cmake --build --preset windows
lap "build"
ctest --preset windows
lap "tests under wine"

# The console's roads (echo, Ctrl+C, names typed in any script, the window
# held open at the end): wine gives a console to a program started on a
# terminal, so those tests, which skip under ctest, run once more on a
# pseudo-terminal made by script, where a missing console fails them. A
# console window made for devantrel.exe alone, as a double-click makes it,
# needs a display: a virtual one, from xvfb-run.
console_log=${build}/console-tests.log
if ! DEVANTREL_NEED_CONSOLE=1 timeout 300 xvfb-run -a script -qefc \
    "wine '${build}/tests/devantrel_tests.exe' --gtest_filter='Console.*' >'${console_log}' 2>&1" \
    /dev/null >/dev/null; then
  cat "${console_log}"
  exit 1
fi
grep -a -E '^\[ *(OK|SKIPPED|PASSED|FAILED) ' "${console_log}"
lap "console tests under wine"
rm -rf "${build}/packages"
cpack --preset windows
lap "package"

zip=${build}/packages/devantrel-${version}-win64.zip
test -f "${zip}"
listing=$(cmake -E tar tf "${zip}" | sort)
echo "${zip}:"
echo "${listing}"
test "${listing}" = "$(printf '%s\n' LICENSE README.md devantrel.exe)"

# Only system DLLs: no C++ runtime, libgcc or winpthread DLL to ship beside it.
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "${work}"' EXIT
mkdir "${work}/unpacked" "${work}/run"
(cd "${work}/unpacked" && cmake -E tar xf "${zip}")
exe=${work}/unpacked/devantrel.exe
dlls=$(x86_64-w64-mingw32-objdump -p "${exe}" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "DLLs: ${dlls//$'\n'/ }"
for dll in ${dlls}; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | shell32.dll | ntdll.dll) ;;
    *) echo "devantrel.exe needs a DLL that Windows does not have: ${dll}"; exit 1 ;;
  esac
done

# The sample, converted byte for byte as on Linux; the console text has LF
# line ends too, and no closing line under a name ending in .exe.
cd "${work}/run"
cp "${root}/examples/sample.pdb" .
wine "${exe}" sample.pdb sample.txt >console.txt
cmp sample.txt "${root}/examples/sample.txt"
if grep -q $'\r' console.txt; then
  echo "the console text has CR LF line ends"
  exit 1
fi
# The banner shows the version as the build formats it.
banner_version=$(sed -n 's/^DEVANTREL_BANNER_VERSION:INTERNAL=//p' "${build}/CMakeCache.txt")
test -n "${banner_version}"
head -n 1 console.txt | grep -Fx "Devantrel Version v${banner_version}" >/dev/null
if grep -q "Choose 'Quit'" console.txt; then
  echo "devantrel.exe printed the closing line"
  exit 1
fi
# Names typed at the prompts, the input given as a Windows path.
printf 'Z:%s\\sample\r\ntyped.txt\r\n' "${PWD//\//\\}" | wine "${exe}" >/dev/null
cmp typed.txt "${root}/examples/sample.txt"
cd "${root}"
lap "zip and sample"
