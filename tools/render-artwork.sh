#!/usr/bin/env bash
# Renders the window's pictures and the application icon from their SVG sources in app/resources.
# The PNGs are committed, so only someone who changes a picture needs this (rsvg-convert from
# librsvg2-bin, and fonts-liberation for the logo's lettering).
set -euo pipefail
cd "$(dirname "$0")/../app/resources"

command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing: apt-get install librsvg2-bin" >&2; exit 1; }

render() { # source width height output
  rsvg-convert --width "$2" --height "$3" --format png --output "$4" "$1"
}

# The 16 px sizes have a drawing of their own, on the pixel grid; the larger ones scale well.
render icon-small.svg 16 16 postwarden-16.png
for size in 32 48 64 128 256; do
  render icon.svg "$size" "$size" "postwarden-$size.png"
done
render icon-small.svg 16 16 window-icon.png
render logo.svg 198 78 logo.png
render start-glyph.svg 16 16 start-glyph.png
