#!/usr/bin/env bash
# Makes the picture of the Windows window after a successful write: runs window-shot.exe of a
# Windows build under Wine on a virtual X display and turns its BMP into a PNG (ImageMagick).
#   tools/window-shot-win32/window-shot.sh [BUILD FOLDER] [OUTPUT.png]
# Defaults: build-windows and docs/window-windows.png.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-windows}
output=${2:-docs/window-windows.png}
picture=$(mktemp --suffix=.bmp)
trap 'rm -f "$picture"' EXIT
# A Wine desktop of its own draws the window's frame and caption as Windows does; without a
# window manager nobody else would.
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
"$here/../../tests/win32-window/wine-window-run.sh" "$(cd "$build" && pwd)/wineprefix-window" \
    "$wineserver" "$build/wine-run" explorer /desktop=shot,640x480 \
    "$(cd "$build" && pwd)/tools/window-shot-win32/window-shot.exe" "$picture"
convert "$picture" -strip "$output"
echo "window-shot.sh: $output"
