#!/usr/bin/env bash
# Cross-builds the Windows programs and tests with mingw-w64:
#   scripts/build-windows.sh [x86_64|i686] [build folder] [more CMake options...]
# x86_64 (the default) goes to build-windows/, i686 to build-windows-i686/. In either folder,
# `ctest --test-dir FOLDER` runs the tests under Wine (the 32-bit ones need wine32:i386).
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-x86_64}
case "$arch" in
    x86_64) dir=${2:-build-windows} ;;
    i686) dir=${2:-build-windows-i686} ;;
    *) echo "usage: scripts/build-windows.sh [x86_64|i686] [build folder] [options]" >&2; exit 2 ;;
esac
shift $(($# < 2 ? $# : 2))
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-$arch.cmake" "$@" >/dev/null
cmake --build "$dir" -j2
