#!/usr/bin/env bash
# Times `pultwacht --to-stick` against `unzip -oq` for the same stick archive, each into an
# empty folder and each followed by `sync`, as whole processes, and prints wall time
# (unpacking plus sync), CPU time and peak RSS. The program's time includes reading every
# file back from the folder's disk, which unzip does not do (bench/read_back_vs_cat.sh
# takes that step apart). The program runs with its own home: a saved
# download page names the archive, which lies in its download folder and is on record, so
# it unpacks without downloading; the empty folder is presented as the stick.
#
#   bench/stick_vs_unzip.sh BUILD_DIR [RUNS]      (RUNS defaults to 3)
#
# The ~1 GiB archive, shaped like the console's stick software (a few big images, some
# hundred mid-sized files, thousands of small ones; deflated, partly compressible), is made
# once with python3 and kept in BUILD_DIR/stick-bench. Goal: peak RSS well under 24 MiB,
# wall time near unzip's. The figures are printed, never judged.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:?"Aufruf: $0 BUILD_DIR [RUNS]"}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
RUNS=${2:-3}
PROGRAM="$BUILD/pultwacht"
for f in "$PROGRAM" /usr/bin/time; do
  [ -x "$f" ] || { echo "fehlt: $f (erst bauen)" >&2; exit 1; }
done
command -v unzip >/dev/null || { echo "unzip fehlt (scripts/install-deps.sh)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 fehlt" >&2; exit 1; }

# The archive, the program's home and the stick folder $OUT (stick_bench_home.sh).
. "$ROOT/bench/stick_bench_home.sh"

# One run: unpack into an empty $OUT, then sync. "wall cpu maxrss_kib" on stdout.
timed() {
  rm -rf "$OUT"
  mkdir -p "$OUT"
  sync
  cat "$ARCHIVE" > /dev/null  # both start with the archive in the page cache
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%U %S %M' -o "$WORK/time" "$@" >/dev/null
  sync
  end=$(date +%s.%N)
  read -r user sys rss < "$WORK/time"
  awk -v s="$start" -v e="$end" -v u="$user" -v y="$sys" -v r="$rss" 'BEGIN { printf "%.2f %.2f %d\n", e - s, u + y, r }'
}

declare -a PW PC PR UW UC UR
for run in $(seq "$RUNS"); do
  read -r w c r < <(timed "$PROGRAM" --to-stick "$OUT")
  PW+=("$w"); PC+=("$c"); PR+=("$r")
  read -r w c r < <(timed unzip -oq "$ARCHIVE" -d "$OUT")
  UW+=("$w"); UC+=("$c"); UR+=("$r")
  echo "Lauf $run: pultwacht ${PW[-1]} s, unzip ${UW[-1]} s"
done

# Both must have written the same tree.
rm -rf "$OUT" "$WORK/check"
mkdir -p "$OUT" "$WORK/check"
"$PROGRAM" --to-stick "$OUT" >/dev/null
unzip -oq "$ARCHIVE" -d "$WORK/check"
if diff -rq "$OUT" "$WORK/check" >/dev/null; then same="gleich"; else same="VERSCHIEDEN"; fi

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
pw=$(median "${PW[@]}"); pc=$(median "${PC[@]}"); pr=$(median "${PR[@]}")
uw=$(median "${UW[@]}"); uc=$(median "${UC[@]}"); ur=$(median "${UR[@]}")
echo
echo "Median aus $RUNS Läufen; Wand = Auspacken + sync, CPU und RSS des auspackenden Prozesses"
printf '%-12s %10s %10s %14s\n' "" "Wand [s]" "CPU [s]" "Spitze RSS"
printf '%-12s %10s %10s %10s KiB\n' pultwacht "$pw" "$pc" "$pr"
printf '%-12s %10s %10s %10s KiB\n' "unzip -oq" "$uw" "$uc" "$ur"
awk -v pw="$pw" -v uw="$uw" -v pc="$pc" -v uc="$uc" \
  'BEGIN { printf "Verhältnis pultwacht/unzip: Wand %.2f, CPU %.2f\n", pw / uw, pc / uc }'
echo "Ausgepackte Bäume: $same"
