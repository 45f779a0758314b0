#!/bin/sh
# Installs everything Pultwacht needs to build, run and test, from Debian's packages only.
# Safe to run again: apt skips what is already there.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config git ccache
  libcurl4-openssl-dev libzip-dev libre2-dev nlohmann-json3-dev libfmt-dev libssl-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang clang-format clang-tidy libclang-rt-14-dev
  python3 curl time unzip unicode-data
  librsvg2-bin nodejs desktop-file-utils
  xvfb xauth dbus dbus-x11 webkit2gtk-driver python3-gi gir1.2-gtk-3.0
  chromium chromium-driver
  gsettings-desktop-schemas glib-networking libglib2.0-bin libproxy1-plugin-webkit
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done

# npm ships inside some nodejs builds and as a package of its own with Debian's nodejs;
# the page's unit tests need the command, whichever way it came.
if ! command -v npm >/dev/null 2>&1; then
  missing="$missing npm"
fi

if [ -z "$missing" ]; then
  echo "Alle Pakete sind bereits installiert."
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
