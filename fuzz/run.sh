#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 60). Usage: fuzz/run.sh [SECONDS [TARGET...]]; without targets, all of them.
#
# The page reader runs with a time-out per input: a page that takes longer than
# PAGE_TIMEOUT seconds (default 2) to read is a finding, like a crash, because reading
# must stay linear in the page's size (the target stretches inputs to 512 KiB to show it).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
secs=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-parse_page_fuzz config_fuzz mountinfo_fuzz stick_path_fuzz json_readers_fuzz resume_readers_fuzz}
page_timeout=${PAGE_TIMEOUT:-2}
out="$top/build-fuzz"
# The top CMakeLists works around clang 14's quadratic std::string::append in C++23 mode
# (llvm/llvm-project#55638), which would otherwise show here as a false time-out.
cmake -S "$top" -B "$out" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPULTWACHT_FUZZ=ON -DPULTWACHT_GUI=OFF -DPULTWACHT_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086
cmake --build "$out" -j2 --target $targets
for t in $targets; do
  mkdir -p "$out/corpus/$t" "$out/findings/$t"
  cp "$here"/seeds/"$t"/* "$out/corpus/$t/" 2>/dev/null || true
  extra=""
  if [ "$t" = parse_page_fuzz ]; then extra="-timeout=$page_timeout"; fi
  echo "== $t for ${secs}s ${extra}"
  # shellcheck disable=SC2086
  "$out/fuzz/$t" -max_total_time="$secs" -max_len=65536 -print_final_stats=1 $extra \
    -artifact_prefix="$out/findings/$t/" "$out/corpus/$t" 2>&1 | tail -n 12
done
