#!/bin/sh
# Renders the page images and the program icons from their SVG sources.
# Needs rsvg-convert (Debian package librsvg2-bin). Run it after changing an SVG and keep
# the PNGs it writes: the build embeds the PNGs, it does not render.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
web=$(dirname "$here")

if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "rsvg-convert fehlt (Paket librsvg2-bin)." >&2
  exit 1
fi

render() { # svg width height out
  rsvg-convert --format=png --width="$2" --height="$3" --output="$4" "$here/$1"
}

# The page's images at twice the height the stylesheet shows them (sharp on a screen scaled
# 2x): larger ones cost the first paint their decoding and scaling, and the web process
# their pixels, for nothing.
render mark3.svg 80 128 "$web/mark3.png"
render markp.svg 116 160 "$web/markp.png"
render logo.svg 234 80 "$web/logo.png"

mkdir -p "$web/icons"
for size in 16 24 32 48 64 128 256; do
  render icon.svg "$size" "$size" "$web/icons/pultwacht-$size.png"
done
