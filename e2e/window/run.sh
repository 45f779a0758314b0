#!/bin/sh
# Runs the window's end-to-end tests under a virtual display and a private session bus.
#   e2e/window/run.sh BUILD_DIR [-k NAME]
# BUILD_DIR holds the built pultwacht; the fake vendor site is tools/fake-vendor/fake_vendor.py.
# Runs the window, download, stick, install and accessibility suites; fails when any fails.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?Aufruf: run.sh BUILD_DIR [-k NAME]}" && pwd)
shift
status=0
for suite in window_test.py download_test.py stick_test.py install_test.py a11y_test.py; do
  xvfb-run -a -s "-screen 0 1600x1000x24" \
    dbus-run-session -- python3 "$here/$suite" --build "$build" "$@" || status=1
done
exit $status
