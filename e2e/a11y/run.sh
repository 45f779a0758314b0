#!/bin/sh
# Runs the pages' checks in Chromium (the engine of WebView2 on Windows): axe-core on every
# state in every colour mode, the keyboard walk, the layout at 1, 1.5 and 2 times.
#   e2e/a11y/run.sh BUILD_DIR [-k NAME]
# axe-core comes from e2e/page-unit's pinned node_modules (installed by its run.sh).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?Aufruf: run.sh BUILD_DIR [-k NAME]}" && pwd)
shift
if [ ! -x /usr/bin/chromium ] || [ ! -x /usr/bin/chromedriver ]; then
  echo "chromium und chromium-driver fehlen (scripts/install-deps.sh installiert sie)." >&2
  exit 1
fi
if [ ! -f "$here/../page-unit/node_modules/axe-core/axe.min.js" ]; then
  (cd "$here/../page-unit" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error >/dev/null)
fi
exec python3 "$here/chromium_test.py" --build "$build" "$@"
