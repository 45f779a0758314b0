#!/bin/sh
# The Windows half of the tests, run by scripts/test.sh (left out there with
# PULTWACHT_SKIP_WINDOWS=1): builds build-windows/ (scripts/build-windows.sh), runs its unit
# and integration tests under Wine through ctest, then the end-to-end tests of the command
# line under Wine beside the Linux build (e2e/windows/run.sh) and those of the window
# (e2e/windows/window_test.py against the stand-in runtime, e2e/windows/blink_test.py with
# the page in a headless Chromium through tools/chromium-relay). Prints how long it took.
#
# A test program under Wine cannot start python3, so the fake vendor site's broker
# (tools/fake-vendor/broker.py) runs here on the Linux side for the whole run and the tests
# find it through PULTWACHT_FAKE_VENDOR_BROKER.
#
# Usage: scripts/test-windows.sh [LINUX_BUILD]   (default build/, which must hold pultwacht)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
linux_build=${1:-build}
started=$(date +%s)

work=$(mktemp -d)
broker_pid=""
finish() {
  [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null && wait "$broker_pid" 2>/dev/null
  sh "$top/scripts/wine-run.sh" --prefix="$top/build-windows/wine" --stop-server
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

echo "== Windows: Build (MinGW-w64, warnings are errors)"
sh scripts/build-windows.sh

# No test reaches the developer's home. Wine's profile folders must be plain folders of the
# prefix (scripts/wine-run.sh replaces the links wineboot makes into $HOME), and every run
# below gets a throw-away home holding a marked download folder of a user, which must be
# exactly as it was at the end: a test that downloads into, or cleans up, a folder that
# leads out of its own would change it.
profile_links() {
  for user in "$top"/build-windows/wine*/drive_c/users/*/; do
    for name in Desktop Documents Downloads Music Pictures Videos Templates; do
      if [ -L "$user$name" ]; then echo "$user$name -> $(readlink "$user$name")"; fi
    done
  done
}
home_listing() {
  (cd "$1" && find . -printf '%y %p %s\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
check_homes() {
  links=$(profile_links)
  if [ -n "$links" ]; then
    echo "== Windows: Die Profilordner des Wine-Präfixes führen in das Home-Verzeichnis ($1):" >&2
    echo "$links" >&2
    exit 1
  fi
  if ! home_listing "$HOME" | cmp -s - "$work/home-before"; then
    echo "== Windows: Ein Test hat das Home-Verzeichnis verändert ($1):" >&2
    home_listing "$HOME" | diff "$work/home-before" - >&2 || true
    exit 1
  fi
}
mkdir -p "$work/home/Downloads/grandMA3" "$work/home/Desktop" "$work/home/Documents"
echo "Gehört dem Benutzer, kein Test darf es anfassen." >"$work/home/Downloads/grandMA3/marker"
home_listing "$work/home" >"$work/home-before"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache"

echo "== Windows: Unit and integration tests under Wine"
mkfifo "$work/port"
python3 tools/fake-vendor/broker.py --log "$work/sites.log" >"$work/port" &
broker_pid=$!
read -r _ port <"$work/port"
export PULTWACHT_FAKE_VENDOR_BROKER="127.0.0.1:$port"
# Wine now and then loses a test program before its first line (a run of 321 tests saw one
# end in 0.07 s with no output at all, and it passed in every rerun). Failed tests are
# therefore run once more, one at a time, with their names printed: a fault of ours fails
# there again and ends the run; the names of those that pass only then stay in the log.
if ! (cd build-windows && ctest -j"$(nproc)" --output-on-failure --timeout 300); then
  echo "== Windows: Fehlgeschlagene Tests ein zweites Mal, einzeln:"
  sed 's/^/   /' build-windows/Testing/Temporary/LastTestsFailed.log
  (cd build-windows && ctest --rerun-failed --output-on-failure --timeout 300)
  echo "== Windows: Diese Tests bestanden erst im zweiten Lauf (oben genannt)."
fi

echo "== Windows: End-to-end tests of the command line under Wine"
sh e2e/windows/run.sh "$linux_build" build-windows

echo "== Windows: End-to-end tests of the window under Wine"
python3 e2e/windows/window_test.py --windows build-windows

echo "== Windows: End-to-end tests of the window under Wine, the page in Chromium"
python3 e2e/windows/blink_test.py --windows build-windows

check_homes "nach den Tests"

took=$(($(date +%s) - started))
echo "== Windows: bestanden in $((took / 60)) min $((took % 60)) s"
