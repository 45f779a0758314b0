#!/usr/bin/env bash
# Times `pultwacht --download` against `curl -o` for the same 1 GiB archive served by the
# fake vendor site over loopback, as whole processes, and prints wall time, CPU time, peak
# RSS and progress events per second for each, with the ratios to curl. The program flushes
# the archive to the disk before it renames it into place; "curl + sync" (curl, then
# `sync FILE`) is the fair comparison for that, plain curl shows what the flush costs.
#
#   bench/download_vs_curl.sh [BUILD_DIR] [RUNS]      (defaults: build, 3)
#   SIZE=256M bench/download_vs_curl.sh build-dl 1     (a quicker look)
#
# Goals: wall <= 1.05 x curl, CPU <= 1.2 x curl, peak RSS <= 24 MiB, <= 7 progress events/s.
# The figures are printed, never judged: a benchmark does not fail on a time.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
RUNS=${2:-3}
SIZE=${SIZE:-1G}
NAME=grandMA3_stick_v2.2.1.1.zip
PROGRAM="$BUILD/pultwacht"
SITE="$ROOT/tools/fake-vendor/fake_vendor.py"
for f in "$PROGRAM" /usr/bin/time; do
  [ -x "$f" ] || { echo "fehlt: $f (erst bauen)" >&2; exit 1; }
done
for c in curl python3; do command -v $c >/dev/null || { echo "$c fehlt" >&2; exit 1; }; done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/pultwacht-bench.XXXXXX")
SITE_PID=
cleanup() {
  [ -n "$SITE_PID" ] && kill "$SITE_PID" 2>/dev/null && wait "$SITE_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

python3 "$SITE" --port 0 --size "$NAME=$SIZE" > "$WORK/site.out" &
SITE_PID=$!
for _ in $(seq 100); do grep -q '^PORT ' "$WORK/site.out" 2>/dev/null && break; sleep 0.05; done
PORT=$(awk '/^PORT /{print $2}' "$WORK/site.out")
[ -n "$PORT" ] || { echo "fake-vendor startet nicht" >&2; exit 1; }
BASE="http://127.0.0.1:$PORT"
URL="$BASE/fileadmin/$NAME"

# The program runs with its own home, so the real settings and downloads are never touched.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
export PULTWACHT_VENDOR_URL="$BASE" PULTWACHT_TESTPAGE=
OUT="$HOME/Downloads/grandMA3"

# One timed run: "wall user sys maxrss_kib" into $WORK/<tag>.time
timed() {
  local tag=$1; shift
  /usr/bin/time -f '%e %U %S %M' -o "$WORK/$tag.time" "$@"
}

declare -a CW CC CR SW PW PC PR PE
for run in $(seq "$RUNS"); do
  rm -rf "$HOME" "$WORK/curl.zip"; mkdir -p "$HOME"; sync
  timed curl curl -s -S -o "$WORK/curl.zip" "$URL"
  read -r w u s m < "$WORK/curl.time"
  CW+=("$w"); CC+=("$(echo "$u + $s" | bc)"); CR+=("$m")
  rm -f "$WORK/curl.zip"; sync

  timed cs sh -c 'curl -s -S -o "$1" "$2" && sync "$1"' _ "$WORK/curl.zip" "$URL"
  read -r w u s m < "$WORK/cs.time"
  SW+=("$w")
  rm -f "$WORK/curl.zip"; sync

  timed pw "$PROGRAM" --download software > "$WORK/pw.log" 2> "$WORK/pw.err" || {
    echo "pultwacht --download ist fehlgeschlagen:" >&2; cat "$WORK/pw.err" >&2; exit 1; }
  read -r w u s m < "$WORK/pw.time"
  got=$(stat -c %s "$OUT/$NAME")
  events=$(grep -c ' MiB von ' "$WORK/pw.log" || true)
  PW+=("$w"); PC+=("$(echo "$u + $s" | bc)"); PR+=("$m")
  PE+=("$(echo "scale=2; $events / $w" | bc)")
  printf 'Lauf %d: curl %ss %ss CPU %d KiB | curl+sync %ss | pultwacht %ss %ss CPU %d KiB, %d Fortschrittsmeldungen, %d Bytes\n' \
    "$run" "${CW[-1]}" "${CC[-1]}" "${CR[-1]}" "${SW[-1]}" "$w" "${PC[-1]}" "$m" "$events" "$got"
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
cw=$(median "${CW[@]}"); cc=$(median "${CC[@]}"); cr=$(median "${CR[@]}"); sw=$(median "${SW[@]}")
pw=$(median "${PW[@]}"); pc=$(median "${PC[@]}"); pr=$(median "${PR[@]}"); pe=$(median "${PE[@]}")

echo
echo "Median über $RUNS Läufe, Archiv $SIZE über Loopback:"
printf '  %-22s %10s %10s %8s\n' "" curl pultwacht Verhältnis
printf '  %-22s %10.2f %10.2f %8.3f   (Ziel <= 1.05)\n' "Wandzeit [s]" "$cw" "$pw" "$(echo "scale=3; $pw / $cw" | bc)"
printf '  %-22s %10.2f %10.2f %8.3f   (curl, dann sync der Datei)\n' "Wandzeit mit sync [s]" "$sw" "$pw" "$(echo "scale=3; $pw / $sw" | bc)"
printf '  %-22s %10.2f %10.2f %8.3f   (Ziel <= 1.2)\n' "CPU-Zeit [s]" "$cc" "$pc" "$(echo "scale=3; $pc / $cc" | bc)"
printf '  %-22s %10.1f %10.1f %8s   (Ziel <= 24 MiB)\n' "Spitzen-RSS [MiB]" "$(echo "scale=1; $cr / 1024" | bc)" "$(echo "scale=1; $pr / 1024" | bc)" ""
printf '  %-22s %10s %10s %8s   (Ziel <= 7)\n' "Fortschritt [1/s]" "" "$pe" ""

# On loopback the whole transfer takes about a second, where the first-chunk report and the
# final report weigh as much as the throttled ones. A run held to ~200 MB/s by the site shows
# the rate over a longer transfer.
curl -s "$BASE/_fault?name=$NAME&where=both&kind=slow&arg=200000000" > /dev/null
rm -rf "$HOME"; mkdir -p "$HOME"
timed slow "$PROGRAM" --download software > "$WORK/slow.log" 2> "$WORK/slow.err" || {
  echo "gedrosselter Lauf fehlgeschlagen:" >&2; cat "$WORK/slow.err" >&2; exit 1; }
read -r w u s m < "$WORK/slow.time"
events=$(grep -c ' MiB von ' "$WORK/slow.log" || true)
printf '  gedrosselt (~200 MB/s): %ss Wandzeit, %d Fortschrittsmeldungen = %s/s, Spitzen-RSS %s MiB\n' \
  "$w" "$events" "$(echo "scale=2; $events / $w" | bc)" "$(echo "scale=1; $m / 1024" | bc)"
