#!/bin/sh
# Configures and builds Pultwacht into build/ (the program lands at build/pultwacht).
# Extra arguments go to CMake's configure step.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. "$top/scripts/compiler-cache.sh"
# shellcheck disable=SC2086
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $PULTWACHT_CCACHE_LAUNCHER "$@" >/dev/null
cmake --build build -j"$(nproc)"
