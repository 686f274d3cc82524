#!/bin/sh
# Draws the program icon, ostrel-update-32.png and ostrel-update-16.png, with ImageMagick.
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

draw 16 ostrel-update-16.png \
    -draw "rectangle 7,2 8,6" \
    -draw "polygon 4,6 11,6 7.5,9" \
    -draw "rectangle 3,10 12,13" \
    -draw "point 5,14" -draw "point 7,14" -draw "point 8,14" -draw "point 10,14" \
    -fill '#1F5F99' -draw "rectangle 5,11 10,12"
