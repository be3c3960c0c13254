#!/usr/bin/env bash
# Draws the PNG icons committed beside zota.svg (same picture) with ImageMagick:
# the hicolor theme's sizes from 16 to 256 pixels.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 256x256 xc:none \
  -fill '#2a5eb1' -draw 'roundrectangle 16,16 239,239 40,40' \
  -stroke white -strokewidth 12 -fill none \
  -draw 'line 56,128 56,128' -draw 'line 80,104 80,152' \
  -draw 'line 104,80 104,176' -draw 'line 128,64 128,192' \
  -stroke none -fill '#ffd23f' -draw 'polygon 152,84 208,128 152,172' \
  zota-256.png
for size in 16 22 24 32 48 64 128; do
  convert zota-256.png -resize "${size}x${size}" -strip "zota-${size}.png"
done
