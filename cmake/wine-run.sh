#!/bin/sh
# Runs a cross-built Windows program under wine; ctest and the test discovery
# use it as CMAKE_CROSSCOMPILING_EMULATOR:
#
#   cmake/wine-run.sh PREFIX PROGRAM.exe ARGS...
#
# PREFIX is the wine prefix, a folder inside the build folder. The first run
# creates it (a few seconds). A wine server that outlives each program by ten
# seconds spares every test process wine's start-up. wine's own diagnostics
# are silenced, so a program's standard error is its own.
set -eu
WINEPREFIX=$1
shift
export WINEPREFIX WINEDEBUG=-all
# No desktop integration, and no dialog offering to install Mono or Gecko.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
mkdir -p "${WINEPREFIX%/*}"
# Tests run in parallel: one of them makes the prefix or starts the server,
# the others wait for it.
(
  flock 9
  if [ ! -f "${WINEPREFIX}/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 </dev/null 9>&-
  fi
  # 0 when a server was started now (2 when one runs): then wine's own
  # background processes are started too, with nothing of ours open, so
  # that none of them keeps the caller's output pipe open after the program.
  if wineserver -p10 >/dev/null 2>&1 </dev/null 9>&-; then
    wine wineboot >/dev/null 2>&1 </dev/null 9>&- || true
  fi
) 9>"${WINEPREFIX}.lock"
exec wine "$@"
