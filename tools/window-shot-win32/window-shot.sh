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
# Wine's own fonts (Debian's fonts-wine): MS Sans Serif, Tahoma and the system's bitmap fonts.
wine_fonts=/usr/share/wine/fonts
if [ ! -f "$wine_fonts/sserife.fon" ]; then
    echo "window-shot.sh: Wine's fonts are not in $wine_fonts (apt-get install fonts-wine)" >&2
    exit 1
fi
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
# A Wine prefix of the picture's own, made on first use. The dialog's font, "MS Shell Dlg", is
# the name of a font that each system picks: Windows, for a Western locale, one with MS Sans
# Serif's metrics; Wine, its Tahoma. The prefix gets Windows' choice, and Wine's fonts in its
# fonts folder: Wine looks for them there, and without them every name, "MS Shell Dlg"
# included, falls back to a desktop font (DejaVu Sans).
prefix=$(cd "$build" && pwd)/wineprefix-shot
run() {
    "$here/../../tests/win32-window/wine-window-run.sh" "$prefix" "$wineserver" "$build/wine-run" "$@"
}
run reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v 'MS Shell Dlg' /t REG_SZ /d 'MS Sans Serif' /f >/dev/null
cp "$wine_fonts"/* "$prefix/drive_c/windows/Fonts/"
# A Wine desktop of its own draws the window's frame and caption as Windows does; without a
# window manager nobody else would.
run explorer /desktop=shot,640x480 "$(cd "$build" && pwd)/tools/window-shot-win32/window-shot.exe" \
    "$picture"
convert "$picture" -strip "$output"
echo "window-shot.sh: $output"
