#!/bin/sh
# Runs a Windows program under Wine and hands back its exit code: CMake's
# CMAKE_CROSSCOMPILING_EMULATOR for the Windows build (scripts/build-windows.sh sets it), so
# gtest_discover_tests and ctest run the test programs through it.
#
#   wine-run.sh [--prefix=DIR] PROGRAM.exe [ARGS…]
#   wine-run.sh [--prefix=DIR] --prepare        make the prefix, start the server
#   wine-run.sh [--prefix=DIR] --stop-server    end the prefix's server
#
# The Wine prefix is DIR (default: build-windows/wine in the clone), made once with wineboot
# (a few seconds) under a lock, so test programs started side by side wait for the same
# prefix instead of making two. Its wineserver is started persistent and kept running: each
# program then starts in a fraction of a second instead of bringing up a server of its own.
# No Wine debug output, and no .NET or Gecko installers (WINEDLLOVERRIDES).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
prefix="$top/build-windows/wine"
case "${1:-}" in
  --prefix=*) prefix=${1#--prefix=}; shift ;;
esac
case "$prefix" in /*) ;; *) echo "wine-run.sh: --prefix braucht einen absoluten Pfad: $prefix" >&2; exit 2 ;; esac
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A display is not needed and must not be used: the test programs open no window.
unset DISPLAY WAYLAND_DISPLAY

prepare() {
  if [ ! -f "$prefix/.pultwacht-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
      flock 9
      if [ ! -f "$prefix/.pultwacht-ready" ]; then
        rm -rf "$prefix"
        wineboot -i >/dev/null 2>&1 </dev/null
        wineserver -w
        touch "$prefix/.pultwacht-ready"
      fi
    ) 9>"$prefix.lock"
  fi
  # A running server answers 2 ("already running"); either way one is there afterwards. The
  # server is a daemon: it must not hold the caller's output open (ctest waits for its end).
  wineserver -p </dev/null >/dev/null 2>&1 || true
}

case "${1:-}" in
  --prepare)
    prepare
    exit 0
    ;;
  --stop-server)
    if [ -d "$prefix" ]; then wineserver -k >/dev/null 2>&1 || true; fi
    exit 0
    ;;
  "")
    echo "Aufruf: wine-run.sh [--prefix=DIR] PROGRAMM.exe [ARGUMENTE…] | --prepare | --stop-server" >&2
    exit 2
    ;;
esac

prepare
exec wine "$@"
