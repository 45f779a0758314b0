#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 60). Usage: fuzz/run.sh [SECONDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
secs=${1:-60}
out="$top/build-fuzz"
cmake -S "$top" -B "$out" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPULTWACHT_FUZZ=ON -DPULTWACHT_GUI=OFF -DPULTWACHT_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j2 --target parse_page_fuzz config_fuzz mountinfo_fuzz stick_path_fuzz
for t in parse_page_fuzz config_fuzz mountinfo_fuzz stick_path_fuzz; do
  mkdir -p "$out/corpus/$t"
  cp "$here"/seeds/"$t"/* "$out/corpus/$t/" 2>/dev/null || true
  echo "== $t for ${secs}s"
  "$out/fuzz/$t" -max_total_time="$secs" -max_len=65536 -print_final_stats=1 "$out/corpus/$t" 2>&1 | tail -n 12
done
