#!/usr/bin/env bash
# Draws the app's mark (a speech bubble holding a "T") and writes the icons
# and logos into web/public. The output is reproducible: no timestamps or
# other metadata go into the PNG files. Needs ImageMagick's `convert`.
set -euo pipefail
cd "$(dirname "$0")/../public"

dark="#161c26"   # the window's and the manifest's background
ink="#1c2330"    # the bubble on light grounds
lime="#b9e21a"   # the accent

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# PNG output without dates, times or text chunks.
png=(-strip -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt)

# The mark on a transparent 1024 x 1112 canvas: a rounded bubble with its tail
# at the lower left, and a bold "T" cut in the second colour.
mark() { # bubble colour, letter colour, output
  convert -size 1024x1112 xc:none \
    -fill "$1" -draw "roundrectangle 64,64 960,880 200,200" \
    -draw "polygon 230,820 170,1060 470,860" \
    -fill "$2" -draw "roundrectangle 300,270 724,384 24,24" \
    -draw "roundrectangle 452,270 572,700 24,24" \
    "$3"
}
mark "$lime" "$dark" "$tmp/mark-lime.png"
mark "$ink" "$lime" "$tmp/mark-ink.png"

# The app icon at 1024: the lime mark on a dark tile. $1 is the tile's corner
# radius (0: full bleed), $2 the mark's height as a share of the tile.
tile() { # radius, mark size, output
  local shape="roundrectangle 0,0 1023,1023 $1,$1"
  (($1 > 0)) || shape="rectangle 0,0 1023,1023"
  convert -size 1024x1024 xc:none -fill "$dark" -draw "$shape" \
    \( "$tmp/mark-lime.png" -resize "x$2" \) -gravity center -geometry +0+12 -composite "$3"
}
tile 224 640 "$tmp/icon.png"
tile 0 520 "$tmp/icon-maskable.png"   # the mark stays inside the central safe circle

rgba() { convert "$1" -resize "$2x$2" "${png[@]}" "PNG32:$3"; }
rgba "$tmp/icon.png" 64 favicon.png
rgba "$tmp/icon.png" 192 icon-192.png
rgba "$tmp/icon.png" 512 icon-512.png
rgba "$tmp/icon-maskable.png" 512 icon-maskable-512.png

# Home-screen icon: opaque, the system rounds the corners itself.
convert "$tmp/icon-maskable.png" -background "$dark" -alpha remove -alpha off -resize 180x180 \
  "${png[@]}" PNG24:apple-touch-icon.png

# Logos: the lime mark for the dark palette, the ink mark for the light one.
logo() { # source, width, height, output
  convert "$1" -resize "$2x$3" -background none -gravity center -extent "$2x$3" "${png[@]}" "PNG32:$4"
}
logo "$tmp/mark-lime.png" 548 595 logo-dark.png
logo "$tmp/mark-ink.png" 596 652 logo.png
