#!/bin/sh
# Cross-builds the Windows program on Debian: installs what is missing (the MinGW-w64
# compilers, zlib for MinGW, Wine, and a deb-src entry for the library sources), builds the
# libraries into their cache (scripts/windows-libs.sh; rebuilt only when a version changes),
# then configures and builds build-windows/. The program lands at build-windows/Pultwacht.exe;
# the test programs beside it run under Wine through scripts/wine-run.sh, which CMake uses as
# the emulator (ctest --test-dir build-windows).
#
# Extra arguments go to CMake's configure step. PULTWACHT_WINDOWS_CACHE chooses the cache of
# the libraries (default ~/.cache/pultwacht-windows); the compiler cache is shared with the
# Linux builds (scripts/compiler-cache.sh);
# PULTWACHT_WINDOWS_TARGETS names the targets to build (default: all).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build="$top/build-windows"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

PACKAGES="g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev unicode-data ccache"
missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done

# apt-get source needs a deb-src entry; Debian's images often carry none.
updated=0
if ! grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "== Quellpakete: deb-src-Eintrag für Debian bookworm"
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm bookworm-updates' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    $SUDO tee /etc/apt/sources.list.d/pultwacht-src.sources >/dev/null
  $SUDO apt-get update -qq
  updated=1
fi
if [ -n "$missing" ]; then
  echo "== Pakete für den Windows-Build:$missing"
  [ "$updated" = 1 ] || $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

prefix=$(sh "$top/scripts/windows-libs.sh" | tail -n1)
[ -f "$prefix/.complete" ] || { echo "Die Windows-Bibliotheken fehlen: $prefix" >&2; exit 1; }

# Every compile through the compiler cache (scripts/compiler-cache.sh), shared with the Linux
# builds and with every clone on this machine.
. "$top/scripts/compiler-cache.sh"
launcher=$PULTWACHT_CCACHE_LAUNCHER

# Release without debug information: the test programs link faster and load faster under Wine.
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DPULTWACHT_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DPULTWACHT_WERROR=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$top/scripts/wine-run.sh;--prefix=$build/wine" \
  $launcher "$@" >/dev/null
# The Wine prefix is made before the build, whose test discovery runs every test program.
sh "$top/scripts/wine-run.sh" --prefix="$build/wine" --prepare
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" ${PULTWACHT_WINDOWS_TARGETS:+--target $PULTWACHT_WINDOWS_TARGETS}
if [ -f "$build/Pultwacht.exe" ]; then echo "$build/Pultwacht.exe"; fi
