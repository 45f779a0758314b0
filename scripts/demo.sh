#!/bin/sh
# The program's main job from a fresh clone: installs what is missing, builds, and checks
# the vendor's grandMA3 download page. When the vendor's site cannot be reached (no
# network, as in CI), the built-in demo site (tools/fake-vendor) stands in for it on
# loopback, and the program's settings live in a throw-away folder.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

./scripts/install-deps.sh
./scripts/build.sh

vendor_pid=""
cleanup() { [ -n "$vendor_pid" ] && kill "$vendor_pid" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if curl -s -o /dev/null --max-time 5 https://www.malighting.com/de/downloads/produkt/grandma3/; then
  echo "Prüfe die echte Download-Seite von malighting.com."
else
  echo "malighting.com ist nicht erreichbar: die Demo-Seite auf 127.0.0.1 springt ein."
  demo_home=$(mktemp -d)
  export HOME="$demo_home" XDG_CONFIG_HOME="$demo_home/.config" XDG_DATA_HOME="$demo_home/.local/share"
  fifo="$demo_home/port"
  mkfifo "$fifo"
  build/tools/fake-vendor/fake-vendor --port 0 >"$fifo" &
  vendor_pid=$!
  read -r _ port <"$fifo"
  export PULTWACHT_VENDOR_URL="http://127.0.0.1:$port"
fi

echo
build/pultwacht --check
