#!/bin/sh
# Installs the test tooling (jsdom, pinned by package-lock.json) and runs the unit tests of
# the main page's and the setup page's scripts. The tests themselves never touch the network.
set -eu
cd "$(dirname "$0")"

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "node und npm fehlen (scripts/install-deps.sh installiert sie)." >&2
  exit 1
fi

# Reinstall only when the lock file changed since the last install; npm's own cache
# makes a reinstall work without the registry once it has been filled.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --prefer-offline --no-audit --no-fund --loglevel=error >/dev/null
fi

exec node --test ./*.test.js
