#!/usr/bin/env bash
# Times `pultwacht --to-stick` against `unzip -oq` for the same stick archive, each into an
# empty folder and each followed by `sync`, as whole processes, and prints wall time
# (unpacking plus sync), CPU time and peak RSS. The program runs with its own home: a saved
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

WORK="$BUILD/stick-bench"
ARCHIVE="$WORK/stick.zip"
OUT="$WORK/out"
mkdir -p "$WORK"
SITE_PID=
cleanup() {
  [ -n "$SITE_PID" ] && kill "$SITE_PID" 2>/dev/null && wait "$SITE_PID" 2>/dev/null || true
  rm -rf "$OUT" "$WORK/check" "$WORK/home"
}
trap cleanup EXIT

if [ ! -f "$ARCHIVE" ]; then
  echo "== Archiv wird einmalig angelegt: $ARCHIVE"
  python3 - "$ARCHIVE.part" <<'PY'
import os, random, sys, zipfile

rng = random.Random(20231114)
noise = os.urandom(8 << 20)
text = b"".join(b"Zeile %06d: Kanal=%d Wert=%.4f Modus=%s\n" % (i, i % 512, i / 7, b"ABCD"[i % 4:]) for i in range(40000))
CHUNK = 64 << 10

def chunks(size):
    # Half incompressible (images, firmware), half text-like: deflate has work either way.
    left = size
    while left > 0:
        k = min(CHUNK, left)
        src = noise if rng.random() < 0.5 else text
        at = rng.randrange(0, len(src) - k)
        yield src[at:at + k]
        left -= k

plan = []
plan += [("grandMA3/update/image%d.bin" % i, 200 << 20) for i in range(2)]
plan += [("grandMA3/update/modules/module%02d.bin" % i, 50 << 20) for i in range(6)]
plan += [("grandMA3/library/fixtures/%03d/profile%03d.xml" % (i // 20, i), rng.randrange(256 << 10, 3 << 20)) for i in range(150)]
plan += [("grandMA3/library/symbols/%02d/s%04d.png" % (i // 200, i), rng.randrange(1 << 10, 48 << 10)) for i in range(4000)]
plan += [("grandMA3/LIESMICH.txt", 2000), ("grandMA3/version.txt", 12)]

folders = set()
with zipfile.ZipFile(sys.argv[1], "w", compression=zipfile.ZIP_DEFLATED, allowZip64=True) as z:
    for name, size in plan:
        parts = name.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            folder = "/".join(parts[:i]) + "/"
            if folder not in folders:
                folders.add(folder)
                z.writestr(zipfile.ZipInfo(folder), b"")
        with z.open(name, "w", force_zip64=size >= (1 << 31)) as f:
            for c in chunks(size):
                f.write(c)
total = sum(s for _, s in plan)
print("   %d Dateien, %.0f MiB ausgepackt, %.0f MiB gepackt" % (len(plan), total / 2**20, os.path.getsize(sys.argv[1]) / 2**20))
PY
  mv "$ARCHIVE.part" "$ARCHIVE"
fi

# The program's home: the download page as the fake vendor site renders it for this one
# archive, the archive in the download folder (a hard link), and the settings that record it.
VERSION=9.9.9.9
NAME="grandMA3_stick_v$VERSION.zip"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
export XDG_RUNTIME_DIR="$WORK/home/run" PULTWACHT_TEST_STICKS="$OUT" PULTWACHT_VENDOR_URL=http://127.0.0.1:1
rm -rf "$HOME"
mkdir -p "$HOME/Downloads/grandMA3" "$XDG_CONFIG_HOME/Pultwacht" "$XDG_RUNTIME_DIR"
ln "$ARCHIVE" "$HOME/Downloads/grandMA3/$NAME" 2>/dev/null || cp "$ARCHIVE" "$HOME/Downloads/grandMA3/$NAME"
printf '{"downloaded": {"software": "%s"}}' "$VERSION" > "$XDG_CONFIG_HOME/Pultwacht/einstellungen.json"
printf '{"files": ["%s"]}' "$NAME" > "$WORK/catalog.json"
python3 "$ROOT/tools/fake-vendor/fake_vendor.py" --port 0 --catalog "$WORK/catalog.json" > "$WORK/site.out" &
SITE_PID=$!
for _ in $(seq 100); do grep -q '^PORT ' "$WORK/site.out" 2>/dev/null && break; sleep 0.05; done
PORT=$(awk '/^PORT /{print $2}' "$WORK/site.out")
curl -s -f -o "$WORK/page.html" "http://127.0.0.1:$PORT/de/downloads/produkt/grandma3/"
kill "$SITE_PID"; wait "$SITE_PID" 2>/dev/null || true; SITE_PID=
export PULTWACHT_TESTPAGE="$WORK/page.html"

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
