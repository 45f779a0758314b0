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

took=$(($(date +%s) - started))
echo "== Windows: bestanden in $((took / 60)) min $((took % 60)) s"
