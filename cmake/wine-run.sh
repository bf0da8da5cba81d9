#!/bin/sh
# Runs a cross-built Windows program under wine; ctest and the test discovery
# use it as CMAKE_CROSSCOMPILING_EMULATOR:
#
#   cmake/wine-run.sh PREFIX PROGRAM.exe ARGS...
#
# PREFIX is the wine prefix, a folder inside the build folder. The first run
# creates it (a few seconds). A wine server that outlives each program by a
# few seconds spares every test process wine's start-up; started here with
# its output on /dev/null, it holds no pipe of the caller open. wine's own
# diagnostics are silenced, so a program's standard error is its own.
set -eu
WINEPREFIX=$1
shift
export WINEPREFIX WINEDEBUG=-all
# No desktop integration, and no dialog offering to install Mono or Gecko.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
if [ ! -f "${WINEPREFIX}/system.reg" ]; then
  mkdir -p "${WINEPREFIX%/*}"
  # Tests run in parallel: one of them makes the prefix, the others wait.
  (
    flock 9
    [ -f "${WINEPREFIX}/system.reg" ] || wineboot -i >/dev/null 2>&1 </dev/null
  ) 9>"${WINEPREFIX}.lock"
fi
wineserver -p10 </dev/null >/dev/null 2>&1 || true
exec wine "$@"
