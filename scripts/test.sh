#!/bin/sh
# Installs what is missing, builds, and runs every test: the unit and integration tests
# (ctest, against the local stand-in for the vendor's site), the page script's tests, the
# end-to-end tests of the window, and the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Set PULTWACHT_SKIP_SANITIZERS=1 to leave out the last step.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

./scripts/install-deps.sh

echo "== Build (warnings are errors)"
./scripts/build.sh -DPULTWACHT_WERROR=ON

echo "== Unit and integration tests"
(cd build && ctest -j"$(nproc)" --output-on-failure --timeout 300)

if [ -x e2e/page-unit/run.sh ] || [ -f e2e/page-unit/run.sh ]; then
  echo "== Page script tests"
  sh e2e/page-unit/run.sh
fi

if [ -f e2e/window/run.sh ]; then
  echo "== End-to-end tests of the window"
  sh e2e/window/run.sh build
fi

if [ "${PULTWACHT_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== Unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPULTWACHT_SANITIZE=ON -DPULTWACHT_WERROR=ON \
    -DPULTWACHT_GUI=OFF -DPULTWACHT_BENCH=OFF >/dev/null
  cmake --build build-asan -j"$(nproc)"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest -j"$(nproc)" --output-on-failure --timeout 600)
fi
if [ "${PULTWACHT_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== Threaded parts under ThreadSanitizer"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPULTWACHT_TSAN=ON -DPULTWACHT_WERROR=ON \
    -DPULTWACHT_GUI=OFF -DPULTWACHT_BENCH=OFF >/dev/null
  cmake --build build-tsan -j"$(nproc)" --target app_test http_test download_test jobs_test settings_test stick_job_test \
    stapelo_test install_ui_test settings_dialog_test
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest -j"$(nproc)" --output-on-failure --timeout 600 \
     -R '^(AppTest|AppLifetime|EventHub|JobRunner|HttpTest|DownloadFromVendor|Jobs|JobsShutdown|DownloadBindings|DownloadCommand|ConfigFile|StickJob|GroupWritersTest|SetupSession|SaveSettings[A-Za-z]*)\.')
fi
echo "== Alle Tests bestanden."
