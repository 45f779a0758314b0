#!/bin/sh
# Builds the libraries the Windows program links, from Debian's own source packages, with the
# MinGW-w64 cross compilers: libzip, RE2, {fmt}, GoogleTest, nlohmann-json and libcurl (with
# Schannel, Windows' own TLS and certificate store). zlib comes ready-made as a Debian package.
#
# The result goes into a cache folder outside the clone, one subfolder per set of source
# versions (and per version of this script), so a second run with the same versions only
# prints the folder. Usage: scripts/windows-libs.sh  → prints the prefix on its last line.
# PULTWACHT_WINDOWS_CACHE chooses the cache folder (default ~/.cache/pultwacht-windows).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cache=${PULTWACHT_WINDOWS_CACHE:-${HOME:?}/.cache/pultwacht-windows}
case "$cache" in /*) ;; *) echo "PULTWACHT_WINDOWS_CACHE muss ein absoluter Pfad sein: $cache" >&2; exit 1 ;; esac

SOURCES="libzip re2 fmtlib googletest nlohmann-json3 curl"

# The key: every source version plus this script and the toolchain file.
versions=""
for p in $SOURCES; do
  v=$(apt-cache showsrc "$p" | sed -n 's/^Version: //p' | sort -V | tail -n1)
  [ -n "$v" ] || { echo "Keine Quellen für $p (fehlt ein deb-src-Eintrag?)" >&2; exit 1; }
  versions="$versions $p=$v"
done
key=$( (echo "$versions"; cat "$0" "$top/cmake/mingw-w64-x86_64.cmake"; x86_64-w64-mingw32-g++-posix --version | head -n1) |
  sha256sum | cut -c1-16)
prefix="$cache/libs-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

jobs=$(nproc)
work="$cache/work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
toolchain="$top/cmake/mingw-w64-x86_64.cmake"

# $1 = source package, rest = CMake options.
build() {
  pkg=$1; shift
  echo "== Windows-Bibliothek $pkg" >&2
  (cd "$work" && apt-get source -qq "$pkg" >/dev/null 2>&1) || { echo "apt-get source $pkg ist fehlgeschlagen" >&2; exit 1; }
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "${pkg}-*" | head -n1)
  [ -n "$src" ] || { echo "Quellen von $pkg nicht gefunden" >&2; exit 1; }
  if [ "$pkg" = re2 ]; then
    # Debian's source leaves out RE2's generated tables; its own build makes them from
    # Debian's Unicode data (package unicode-data), and so does this one.
    (cd "$src" && perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
      python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc &&
      python3 re2/make_unicode_groups.py >re2/unicode_groups.cc) || { echo "Tabellen von RE2 fehlgeschlagen" >&2; exit 1; }
  fi
  cmake -S "$src" -B "$work/build-$pkg" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DPULTWACHT_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$work/build-$pkg.log" 2>&1 || { tail -n 40 "$work/build-$pkg.log" >&2; exit 1; }
  cmake --build "$work/build-$pkg" -j"$jobs" >>"$work/build-$pkg.log" 2>&1 || { tail -n 40 "$work/build-$pkg.log" >&2; exit 1; }
  cmake --install "$work/build-$pkg" >>"$work/build-$pkg.log" 2>&1 || { tail -n 40 "$work/build-$pkg.log" >&2; exit 1; }
}

build nlohmann-json3 -DJSON_BuildTests=OFF -DJSON_Install=ON
build fmtlib -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
build googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
build re2 -DRE2_BUILD_TESTING=OFF
build libzip -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF
build curl -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_ZLIB=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none

rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
