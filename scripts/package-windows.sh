#!/usr/bin/env bash
# Makes ostrel-windows-x64.zip in the source folder: the 64-bit Windows programs, stripped,
# with a short README. Builds in build-windows-release/.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-windows-release
scripts/build-windows.sh x86_64 "$dir" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/ostrel-windows-x64"
x86_64-w64-mingw32-strip -o "$stage/ostrel-windows-x64/ostrel-flash.exe" "$dir/cli/ostrel-flash.exe"
x86_64-w64-mingw32-strip -o "$stage/ostrel-windows-x64/ostrel-update.exe" "$dir/win/ostrel-update.exe"
# Windows readers expect CR LF line ends in a text file.
sed 's/$/\r/' res/README-windows.txt >"$stage/ostrel-windows-x64/README.txt"
rm -f ostrel-windows-x64.zip
(cd "$stage" && zip -q -r -X "$OLDPWD/ostrel-windows-x64.zip" ostrel-windows-x64)
echo "ostrel-windows-x64.zip"
