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
# --stop-server ends it (scripts/test-windows.sh does at its end).
# No Wine debug output, and no .NET or Gecko installers (WINEDLLOVERRIDES).
#
# Nothing of the prefix leads into the real home: wineboot makes the profile's folders
# (Desktop, Documents, Downloads, Music, Pictures, Videos, Templates) links to $HOME or its
# XDG folders, so a test downloading into %USERPROFILE%\Downloads would write into the
# developer's own files, and a test cleaning up would remove them. Every start replaces such
# a link by a plain folder of the prefix (a prefix made before this rule included), and
# winemenubuilder, which writes menu entries and file types into $HOME, never runs.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
prefix="$top/build-windows/wine"
case "${1:-}" in
  --prefix=*) prefix=${1#--prefix=}; shift ;;
esac
case "$prefix" in /*) ;; *) echo "wine-run.sh: --prefix braucht einen absoluten Pfad: $prefix" >&2; exit 2 ;; esac
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# A display is not needed and must not be used: the test programs open no window.
unset DISPLAY WAYLAND_DISPLAY

# The profile folders that wineboot links into the home, for every user of the prefix.
# Only the link itself goes (rm on a link never touches what it points at).
unlink_profile() {
  for user in "$prefix"/drive_c/users/*/; do
    for name in Desktop Documents Downloads Music Pictures Videos Templates; do
      if [ -L "$user$name" ]; then
        rm -f "$user$name"
        mkdir "$user$name"
      fi
    done
  done
}

prepare() {
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.pultwacht-ready" ]; then
      wineboot -i </dev/null >/dev/null 2>&1 9>&-
      wineserver -w 9>&-
      unlink_profile
      touch "$prefix/.pultwacht-ready"
    fi
    unlink_profile
    # A running server answers 2 ("already running"). A new one is persistent, and Wine's
    # services (winedevice, svchost), which the first program of a server starts and which
    # live as long as it, are started here with nothing attached: started by a test
    # program, they would hold its output open, and ctest would wait for their end.
    if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
      wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$prefix.lock"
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
