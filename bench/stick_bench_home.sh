# Sourced by the stick benchmarks (stick_vs_unzip.sh, read_back_vs_cat.sh) after they set
# ROOT and BUILD: makes the ~1 GiB stick-like archive once (BUILD/stick-bench/stick.zip),
# and a home for the program in which a saved download page names that archive, which lies
# in the download folder and is on record, so `--to-stick` unpacks without downloading.
# Sets WORK, ARCHIVE and OUT (the folder presented as the stick, through
# PULTWACHT_TEST_STICKS) and removes OUT, WORK/check and the home on exit.
WORK="$BUILD/stick-bench"
ARCHIVE="$WORK/stick.zip"
OUT="$WORK/out"
mkdir -p "$WORK"
SITE_PID=
stick_bench_cleanup() {
  [ -n "$SITE_PID" ] && kill "$SITE_PID" 2>/dev/null && wait "$SITE_PID" 2>/dev/null || true
  rm -rf "$OUT" "$WORK/check" "$WORK/home"
}
trap stick_bench_cleanup EXIT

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
