#!/bin/sh
# The program's main job from a fresh clone: installs what is missing, builds, and checks
# the vendor's grandMA3 download page. With a display it then opens the window; without
# one it shows a download on the terminal. When the vendor's site cannot be reached (no
# network, as in CI), the demo site (tools/fake-vendor/fake_vendor.py) stands in for it on
# loopback, and the program's settings and downloads live in a throw-away folder.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

./scripts/install-deps.sh
./scripts/build.sh

vendor_pid=""
demo=0
cleanup() { [ -n "$vendor_pid" ] && kill "$vendor_pid" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if curl -s -o /dev/null --max-time 5 https://www.malighting.com/de/downloads/produkt/grandma3/; then
  echo "Prüfe die echte Download-Seite von malighting.com."
else
  echo "malighting.com ist nicht erreichbar: die Demo-Seite auf 127.0.0.1 springt ein."
  demo=1
  demo_home=$(mktemp -d)
  export HOME="$demo_home" XDG_CONFIG_HOME="$demo_home/.config" XDG_DATA_HOME="$demo_home/.local/share"
  fifo="$demo_home/port"
  mkfifo "$fifo"
  python3 tools/fake-vendor/fake_vendor.py --port 0 >"$fifo" &
  vendor_pid=$!
  read -r _ port <"$fifo"
  export PULTWACHT_VENDOR_URL="http://127.0.0.1:$port"
fi

echo
build/pultwacht --check

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo
  echo "Das Fenster öffnet sich; zum Beenden einfach schließen."
  build/pultwacht --portable
elif [ "$demo" = 1 ]; then
  echo
  echo "Kein Bildschirm: Pultwacht lädt die grandMA3 Software von der Demo-Seite."
  echo "(Das Fenster ohne Bildschirm: xvfb-run -a dbus-run-session -- build/pultwacht --portable)"
  build/pultwacht --download software
  ls -l "$HOME/Downloads/grandMA3"
else
  echo
  echo "Kein Bildschirm: das Fenster lässt sich mit xvfb-run -a dbus-run-session -- build/pultwacht --portable öffnen."
fi
