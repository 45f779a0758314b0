#!/bin/sh
# Installs what is missing, checks the formatting, builds, and runs every test: the unit and
# integration tests (ctest, against the local stand-in for the vendor's site), the page
# script's tests, the pages' checks in Chromium, the end-to-end tests of the window, the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded ones under
# ThreadSanitizer in a clang build, which also checks the locking annotations. Before the
# sanitizers, the Windows build and its tests under Wine (scripts/test-windows.sh). Set
# PULTWACHT_SKIP_WINDOWS=1 to leave out the Windows part, PULTWACHT_SKIP_SANITIZERS=1 to
# leave out the sanitizer steps, PULTWACHT_TIDY=1 to add clang-tidy (scripts/tidy.sh).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

./scripts/install-deps.sh
# Every build below compiles through one compiler cache outside the clone; its figures are
# counted from here and printed at the end.
. "$top/scripts/compiler-cache.sh"
if [ -n "$PULTWACHT_CCACHE_LAUNCHER" ]; then ccache --zero-stats >/dev/null; fi
started=$(date +%s)

echo "== Formatting (clang-format, .clang-format)"
# shellcheck disable=SC2046
clang-format --dry-run --Werror $(find src bench fuzz \( -name '*.cpp' -o -name '*.h' \) | sort)

echo "== Build (warnings are errors)"
./scripts/build.sh -DPULTWACHT_WERROR=ON

echo "== Unit and integration tests"
(cd build && ctest -j"$(nproc)" --output-on-failure --timeout 300)

if [ -x e2e/page-unit/run.sh ] || [ -f e2e/page-unit/run.sh ]; then
  echo "== Page script tests"
  sh e2e/page-unit/run.sh
fi

if [ -f e2e/a11y/run.sh ]; then
  echo "== The pages in Chromium (axe-core, keyboard, scaling)"
  a11y_started=$(date +%s)
  sh e2e/a11y/run.sh build
  echo "   Chromium-Prüfungen: $(( $(date +%s) - a11y_started )) s"
fi

if [ -f e2e/window/run.sh ]; then
  echo "== End-to-end tests of the window"
  sh e2e/window/run.sh build
fi

if [ "${PULTWACHT_SKIP_WINDOWS:-0}" != 1 ]; then
  sh scripts/test-windows.sh build
fi

if [ "${PULTWACHT_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== Unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPULTWACHT_SANITIZE=ON -DPULTWACHT_WERROR=ON \
    -DPULTWACHT_GUI=OFF -DPULTWACHT_BENCH=OFF $PULTWACHT_CCACHE_LAUNCHER >/dev/null
  # Only the GoogleTest programs are built (target unit_tests); ctest runs them and the
  # scripts' checks, which need no build.
  cmake --build build-asan -j"$(nproc)" --target unit_tests
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest -j"$(nproc)" --output-on-failure --timeout 600)
fi
if [ "${PULTWACHT_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== Threaded parts under ThreadSanitizer (clang, with -Wthread-safety)"
  # The test programs marked THREADS in their CMakeLists make the target thread_tests and
  # carry the label "threads". A build-tsan left from a g++ build is started afresh.
  if ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' build-tsan/CMakeCache.txt 2>/dev/null; then rm -rf build-tsan; fi
  cmake -S . -B build-tsan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPULTWACHT_TSAN=ON -DPULTWACHT_WERROR=ON \
    -DPULTWACHT_GUI=OFF -DPULTWACHT_BENCH=OFF $PULTWACHT_CCACHE_LAUNCHER >/dev/null
  cmake --build build-tsan -j"$(nproc)" --target thread_tests
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest -j"$(nproc)" --output-on-failure --timeout 600 -L threads)
fi
if [ "${PULTWACHT_TIDY:-0}" = 1 ]; then
  echo "== clang-tidy"
  ./scripts/tidy.sh
fi
if [ -n "$PULTWACHT_CCACHE_LAUNCHER" ]; then
  echo "== Compiler-Cache ($CCACHE_DIR)"
  ccache --show-stats | sed -n '/[Hh]its\|[Mm]isses\|[Cc]ache size/p'
fi
echo "== Alle Tests bestanden ($(( ($(date +%s) - started) / 60 )) min)."
