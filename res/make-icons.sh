#!/bin/sh
# Draws the program icon with ImageMagick: ostrel-update-16.png, -32.png and -48.png, and writes
# the same drawing as ostrel-update.svg, the size-free icon for desktops.
# The output is byte for byte the same on every run (no time stamps, no metadata), so the
# committed images only change when this drawing does. Run from anywhere:
#   res/make-icons.sh
set -eu
cd "$(dirname "$0")"

# A blue tile, a white arrow pointing down into a chip with its pins: firmware going into
# the device. 24 bits per pixel, no transparency.
draw() {
    size=$1
    out=$2
    shift 2
    convert -size "${size}x${size}" xc:'#1F5F99' \
        -fill '#143F66' -draw "rectangle 0,0 $((size - 1)),0" \
        -draw "rectangle 0,$((size - 1)) $((size - 1)),$((size - 1))" \
        -draw "rectangle 0,0 0,$((size - 1))" \
        -draw "rectangle $((size - 1)),0 $((size - 1)),$((size - 1))" \
        -fill white "$@" \
        -strip -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt \
        -define png:color-type=2 -define png:bit-depth=8 "PNG24:$out"
}

draw 32 ostrel-update-32.png \
    -draw "rectangle 14,4 17,12" \
    -draw "polygon 9,12 22,12 15.5,18" \
    -draw "rectangle 7,21 24,27" \
    -draw "rectangle 9,28 10,29" -draw "rectangle 13,28 14,29" \
    -draw "rectangle 17,28 18,29" -draw "rectangle 21,28 22,29" \
    -fill '#1F5F99' -draw "rectangle 9,23 22,25"

# The 32 px drawing at one and a half times its size, every edge on a whole pixel where the
# scaled edge falls between two, so that the arrow and the chip stay centred.
draw 48 ostrel-update-48.png \
    -draw "rectangle 21,6 26,19" \
    -draw "polygon 14,19 33,19 23.5,27" \
    -draw "rectangle 10,32 37,41" \
    -draw "rectangle 14,42 16,44" -draw "rectangle 20,42 22,44" \
    -draw "rectangle 25,42 27,44" -draw "rectangle 31,42 33,44" \
    -fill '#1F5F99' -draw "rectangle 14,35 33,38"

draw 16 ostrel-update-16.png \
    -draw "rectangle 7,2 8,6" \
    -draw "polygon 4,6 11,6 7.5,9" \
    -draw "rectangle 3,10 12,13" \
    -draw "point 5,14" -draw "point 7,14" -draw "point 8,14" -draw "point 10,14" \
    -fill '#1F5F99' -draw "rectangle 5,11 10,12"

# The 32 px drawing in its own units: ImageMagick's pixel coordinates name pixel centres, the
# SVG's name pixel edges, hence the half pixels of the frame and the triangle one wider.
cat > ostrel-update.svg <<'SVG'
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <rect width="32" height="32" fill="#1F5F99"/>
  <rect x="0.5" y="0.5" width="31" height="31" fill="none" stroke="#143F66" stroke-width="1"/>
  <g fill="#FFFFFF">
    <rect x="14" y="4" width="4" height="9"/>
    <polygon points="9,12 23,12 16,19"/>
    <rect x="7" y="21" width="18" height="7"/>
    <rect x="9" y="28" width="2" height="2"/>
    <rect x="13" y="28" width="2" height="2"/>
    <rect x="17" y="28" width="2" height="2"/>
    <rect x="21" y="28" width="2" height="2"/>
  </g>
  <rect x="9" y="23" width="14" height="3" fill="#1F5F99"/>
</svg>
SVG

# The Windows icon group: both images at 24 bits per pixel, as BMP bitmaps (header with the
# height doubled for the AND mask, pixels bottom-up, an all-zero AND mask: fully opaque).
le16() { printf "\\$(printf %o $(($1 & 255)))\\$(printf %o $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
ico_image() {
    size=$1
    convert "ostrel-update-$size.png" -alpha off -type truecolor BMP3:- >"$tmp/$size.bmp"
    # BMP3: 14-byte file header, 40-byte info header (height at offset 8), then the pixels.
    tail -c +15 "$tmp/$size.bmp" | head -c 8
    le32 $((size * 2))
    tail -c +27 "$tmp/$size.bmp" | head -c $((40 - 12 + size * size * 3))
    head -c $((size * 4)) /dev/zero
}
tmp=$(mktemp -d)
ico_image 32 >"$tmp/32"
ico_image 16 >"$tmp/16"
{
    le16 0; le16 1; le16 2
    offset=38
    for size in 32 16; do
        bytes=$(wc -c <"$tmp/$size")
        printf "\\$(printf %o "$size")\\$(printf %o "$size")\\0\\0"
        le16 1; le16 24; le32 "$bytes"; le32 "$offset"
        offset=$((offset + bytes))
    done
    cat "$tmp/32" "$tmp/16"
} >ostrel-update.ico
rm -rf "$tmp"
