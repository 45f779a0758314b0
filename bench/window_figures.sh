#!/bin/sh
# Prints the window's figures (first paint, idle memory, quiet check) under a virtual
# display and a private session bus.   bench/window_figures.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?Aufruf: window_figures.sh BUILD_DIR}" && pwd)
exec xvfb-run -a -s "-screen 0 1600x1000x24" \
  dbus-run-session -- python3 "$here/window_figures.py" --build "$build"
