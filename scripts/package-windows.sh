#!/usr/bin/env bash
# Makes ostrel-VERSION-windows-x64.zip in the source folder, VERSION being the one in project()
# in CMakeLists.txt: a folder of the same name holding the 64-bit Windows programs, stripped,
# with a short README and the notices of the code compiled into them. Builds in
# build-windows-release/.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-windows-release
scripts/build-windows.sh x86_64 "$dir" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF
# The build names the package from the project's version (cmake/Windows.cmake).
name=$(cat "$dir/package-name")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
x86_64-w64-mingw32-strip -o "$stage/$name/ostrel-flash.exe" "$dir/cli/ostrel-flash.exe"
x86_64-w64-mingw32-strip -o "$stage/$name/ostrel-update.exe" "$dir/win/ostrel-update.exe"
# Windows readers expect CR LF line ends in a text file.
sed 's/$/\r/' res/README-windows.txt >"$stage/$name/README.txt"
sed 's/$/\r/' res/THIRD-PARTY-NOTICES.txt >"$stage/$name/THIRD-PARTY-NOTICES.txt"
rm -f "$name.zip"
(cd "$stage" && zip -q -r -X "$OLDPWD/$name.zip" "$name")
echo "$name.zip"
