#!/bin/sh
# Configures and builds Pultwacht into build/ (the program lands at build/pultwacht).
# Extra arguments go to CMake's configure step.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)"
