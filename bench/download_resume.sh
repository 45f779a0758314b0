#!/usr/bin/env bash
# A download cut off at 900 MiB of 1 GiB, continued by the next `pultwacht --download`,
# against the same download in one piece, as whole processes over loopback with the fake
# vendor site. The continued run asks for the last 100 MiB only, then reads the whole
# archive once more (every entry's CRC-32) before it renames it; the run in one piece keeps
# the cheap check of the archive's end. Prints the wall and CPU time of both, the bytes the
# site sent for each (the download page's included), and checks the finished archives with
# Python's zipfile on top.
#
#   bench/download_resume.sh [BUILD_DIR] [RUNS]       (defaults: build, 3)
#   SIZE=256M CUT=200M bench/download_resume.sh build 1   (a quicker look)
#
# The figures are printed, never judged: a benchmark does not fail on a time.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
RUNS=${2:-3}
SIZE=${SIZE:-1G}
CUT=${CUT:-900M}
NAME=grandMA3_stick_v2.2.1.1.zip
PROGRAM="$BUILD/pultwacht"
SITE="$ROOT/tools/fake-vendor/fake_vendor.py"
for f in "$PROGRAM" /usr/bin/time; do
  [ -x "$f" ] || { echo "fehlt: $f (erst bauen)" >&2; exit 1; }
done
for c in curl python3 bc; do command -v $c >/dev/null || { echo "$c fehlt" >&2; exit 1; }; done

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
site() { curl -s -S "$BASE$1"; }
sent() { site "/_stats?reset=1" | python3 -c 'import json,sys; print(json.load(sys.stdin)["bodyBytes"])'; }

# The program runs with its own home, so the real settings and downloads are never touched.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
export PULTWACHT_VENDOR_URL="$BASE" PULTWACHT_TESTPAGE=
OUT="$HOME/Downloads/grandMA3"

timed() {
  local tag=$1; shift
  /usr/bin/time -f '%e %U %S' -o "$WORK/$tag.time" "$@"
}
zipcheck() {
  python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); bad = z.testzip(); sys.exit(f"CRC falsch: {bad}" if bad else 0)' "$1"
}

declare -a WW WC RW RC
for run in $(seq "$RUNS"); do
  # In one piece.
  rm -rf "$HOME"; mkdir -p "$HOME"; site "/_fault?reset=1" > /dev/null; sent > /dev/null; sync
  timed whole "$PROGRAM" --download software > "$WORK/whole.log" 2> "$WORK/whole.err" || {
    echo "Download in einem Stück fehlgeschlagen:" >&2; cat "$WORK/whole.err" >&2; exit 1; }
  read -r w u s < "$WORK/whole.time"
  WW+=("$w"); WC+=("$(echo "$u + $s" | bc)")
  whole_sent=$(sent)
  zipcheck "$OUT/$NAME"

  # Cut off at CUT at the direct address; the forced endpoint drops the connection, so the
  # part stays for the next run.
  rm -rf "$HOME"; mkdir -p "$HOME"
  site "/_fault?name=$NAME&where=direct&kind=truncate&arg=$CUT&times=1" > /dev/null
  site "/_fault?name=$NAME&where=forced&kind=drop" > /dev/null
  if "$PROGRAM" --download software > "$WORK/cut.log" 2> "$WORK/cut.err"; then
    echo "der abgeschnittene Download ist nicht fehlgeschlagen" >&2; exit 1
  fi
  have=$(stat -c %s "$OUT/$NAME.part")
  site "/_fault?reset=1" > /dev/null; sent > /dev/null; sync

  timed resumed "$PROGRAM" --download software > "$WORK/resumed.log" 2> "$WORK/resumed.err" || {
    echo "Fortsetzen fehlgeschlagen:" >&2; cat "$WORK/resumed.err" >&2; exit 1; }
  read -r w u s < "$WORK/resumed.time"
  RW+=("$w"); RC+=("$(echo "$u + $s" | bc)")
  resumed_sent=$(sent)
  where=$(grep -m1 'Wird fortgesetzt' "$WORK/resumed.log" || echo "(keine Zeile 'Wird fortgesetzt')")
  zipcheck "$OUT/$NAME"
  [ ! -e "$OUT/$NAME.part" ] && [ ! -e "$OUT/$NAME.part.json" ] || { echo "Reste geblieben" >&2; exit 1; }
  printf 'Lauf %d: ganz %ss (%s Bytes gesendet) | fortgesetzt ab %s Bytes: %ss (%s Bytes gesendet) |%s\n' \
    "$run" "${WW[-1]}" "$whole_sent" "$have" "${RW[-1]}" "$resumed_sent" "$where"
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
ww=$(median "${WW[@]}"); wc=$(median "${WC[@]}"); rw=$(median "${RW[@]}"); rc=$(median "${RC[@]}")

echo
echo "Median über $RUNS Läufe, Archiv $SIZE über Loopback, abgeschnitten bei $CUT:"
printf '  %-34s %10s %10s\n' "" "Wand [s]" "CPU [s]"
printf '  %-34s %10.2f %10.2f\n' "ganzer Download (Prüfung des Endes)" "$ww" "$wc"
printf '  %-34s %10.2f %10.2f\n' "fortgesetzt (Rest + alle CRC-32)" "$rw" "$rc"
printf '  Verhältnis fortgesetzt / ganz: %s\n' "$(echo "scale=3; $rw / $ww" | bc)"
echo "  Beide Archive bestehen zusätzlich Pythons zipfile.testzip()."
