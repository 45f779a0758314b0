#!/usr/bin/env bash
# What reading every file back from the stick costs: one `pultwacht --to-stick` of the
# ~1 GiB stick-like archive onto an empty folder, its steps timed from the lines it prints
# (unpacking, writing out, reading back), then the same files read with `cat` after the
# page cache was dropped (`echo 1 > /proc/sys/vm/drop_caches`, root only) and once more
# from the warm cache, all in one run. The read-back should cost about what the cold `cat`
# costs (both read from the device) and far more than the warm one, which reads memory.
# The device's read counter (/sys/class/block/DEV/stat, the whole device, other processes
# included) shows what each step took from it.
#
#   bench/read_back_vs_cat.sh BUILD_DIR
#
# The archive is the one of bench/stick_vs_unzip.sh (stick_bench_home.sh). Without the
# right to drop the caches the cold figure is left out, with a note. The figures are
# printed, never judged.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:?"Aufruf: $0 BUILD_DIR"}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
PROGRAM="$BUILD/pultwacht"
[ -x "$PROGRAM" ] || { echo "fehlt: $PROGRAM (erst bauen)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 fehlt" >&2; exit 1; }

. "$ROOT/bench/stick_bench_home.sh"

rm -rf "$OUT"
mkdir -p "$OUT"
sync
cat "$ARCHIVE" > /dev/null  # the archive is read from memory, as in stick_vs_unzip.sh

# The block device the folder lies on, for its read counter; empty where it is not found.
DEV=$(basename "$(df --output=source "$OUT" | tail -n 1)")
STAT="/sys/class/block/$DEV/stat"
[ -r "$STAT" ] || STAT=""

python3 - "$PROGRAM" "$OUT" "$STAT" "$WORK/steps" <<'PY'
import subprocess, sys, time

program, out, stat, result = sys.argv[1:]

def sectors():
    # Field 3 of the block device's stat: 512-byte sectors read since boot.
    if not stat:
        return 0
    with open(stat) as f:
        return int(f.read().split()[2])

marks = [("start", time.monotonic(), sectors())]
proc = subprocess.Popen([program, "--to-stick", out], stdout=subprocess.PIPE, text=True)
for line in proc.stdout:
    for lead, name in (("Schreibe die Daten", "flush"), ("Prüfe die Daten", "check")):
        if line.startswith(lead):
            marks.append((name, time.monotonic(), sectors()))
code = proc.wait()
marks.append(("end", time.monotonic(), sectors()))
if code != 0:
    sys.exit("pultwacht --to-stick endete mit %d" % code)
names = [m[0] for m in marks]
if names != ["start", "flush", "check", "end"]:
    sys.exit("unerwartete Schritte: %s" % names)
with open(result, "w") as f:
    for (name, t, s), (_, t2, s2) in zip(marks, marks[1:]):
        f.write("%s %.3f %d\n" % (name, t2 - t, (s2 - s) * 512))
PY

FILES=$(find "$OUT" -type f | wc -l)
BYTES=$(find "$OUT" -type f -printf '%s\n' | awk '{s += $1} END {print s}')

# `cat` of every file: "seconds bytes_from_the_device".
cat_all() {
  local before after start end
  before=$([ -n "$STAT" ] && awk '{print $3}' "$STAT" || echo 0)
  start=$(date +%s.%N)
  find "$OUT" -type f -print0 | xargs -0 cat > /dev/null
  end=$(date +%s.%N)
  after=$([ -n "$STAT" ] && awk '{print $3}' "$STAT" || echo 0)
  awk -v s="$start" -v e="$end" -v b="$before" -v a="$after" 'BEGIN { printf "%.3f %d\n", e - s, (a - b) * 512 }'
}

sync
COLD=""
if { echo 1 > /proc/sys/vm/drop_caches; } 2>/dev/null; then
  COLD=$(cat_all)
else
  echo "Hinweis: Der Seiten-Cache kann ohne root nicht geleert werden (/proc/sys/vm/drop_caches);"
  echo "         die Zeile „cat nach drop_caches“ fehlt."
fi
WARM=$(cat_all)

row() {  # label seconds bytes_from_device
  awk -v l="$1" -v s="$2" -v d="$3" -v t="$BYTES" -v dev="$STAT" 'BEGIN {
    mbs = s > 0 ? t / 1048576 / s : 0
    printf "%-34s %8.2f %10.0f", l, s, mbs
    if (dev != "") printf " %14.0f", d / 1048576
    printf "\n"
  }'
}
echo
printf '%d Dateien, %.0f MiB auf %s (Gerät: %s)\n' "$FILES" "$(awk -v b="$BYTES" 'BEGIN {print b / 1048576}')" \
  "$OUT" "${DEV:-unbekannt}"
printf '%-34s %8s %10s' "" "Zeit [s]" "MiB/s"
[ -n "$STAT" ] && printf ' %14s' "vom Gerät [MiB]"
echo
while read -r name secs dev; do
  case "$name" in
    start) row "pultwacht: entpacken" "$secs" "$dev" ;;
    flush) row "pultwacht: auf den Datenträger" "$secs" "$dev" ;;
    check) row "pultwacht: zurücklesen + CRC-32" "$secs" "$dev" ;;
  esac
done < "$WORK/steps"
if [ -n "$COLD" ]; then
  read -r secs dev <<< "$COLD"
  row "cat nach drop_caches" "$secs" "$dev"
fi
read -r secs dev <<< "$WARM"
row "cat aus dem Cache" "$secs" "$dev"
if [ -n "$COLD" ]; then
  awk -v c="$(awk '$1 == "check" {print $2}' "$WORK/steps")" -v k="${COLD%% *}" \
    'BEGIN { if (k > 0) printf "Verhältnis Zurücklesen / cat nach drop_caches: %.2f\n", c / k }'
fi
