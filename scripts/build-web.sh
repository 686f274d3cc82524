#!/usr/bin/env bash
# Builds ostrel-web, the update page, into OUTDIR with Debian's emscripten:
#   scripts/build-web.sh OUTDIR
# OUTDIR then holds index.html and its assets (the WebAssembly module, the script that loads
# it, the page's script, stylesheet and icon), ready for any static web server:
#   python3 -m http.server -d OUTDIR 8000     and open http://localhost:8000/
# The build itself goes to build-web/ (OSTREL_WEB_BUILD_DIR to choose another).
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: scripts/build-web.sh OUTDIR" >&2
    exit 2
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
build=${OSTREL_WEB_BUILD_DIR:-build-web}

if ! command -v emcmake >/dev/null; then
    echo "emscripten is missing: apt-get install -y --no-install-recommends emscripten" >&2
    exit 1
fi
# emscripten's optimizer loads its JavaScript modules (Debian's node-acorn) from Debian's own
# module folder, which Node.js 20 from elsewhere does not search by itself.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# The USB IDs are the build's CMake settings, as for the programs; OSTREL_USB_VID and
# OSTREL_USB_PID in the environment set them.
ids=()
[ -n "${OSTREL_USB_VID:-}" ] && ids+=(-DOSTREL_USB_VID="$OSTREL_USB_VID")
[ -n "${OSTREL_USB_PID:-}" ] && ids+=(-DOSTREL_USB_PID="$OSTREL_USB_PID")
emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${ids[@]}" >/dev/null 2>&1 ||
    emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${ids[@]}"
cmake --build "$build" -j2 --target ostrel-web

cp web/page/index.html web/page/ostrel-web.css web/page/ostrel-web-page.js "$out/"
cp "$build/web/ostrel-web.js" "$build/web/ostrel-web.wasm" "$out/"
cp res/ostrel-update.svg "$out/ostrel-web.svg"
echo "ostrel-web built into $out"
