#!/usr/bin/env bash
# Makes ostrel-VERSION-windows-x64.zip in the source folder, VERSION being the one in project()
# in CMakeLists.txt: a folder of the same name holding the 64-bit Windows programs, stripped,
# with a short README, the notices of the code compiled into them and libgcrypt's DLLs with
# their licence. Builds in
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
# libgcrypt's DLLs as the build put them beside ostrel-flash.exe, with their licence and
# copyright notices.
cp "$dir/cli/libgcrypt-20.dll" "$dir/cli/libgpg-error-0.dll" "$stage/$name/"
sed 's/$/\r/' /usr/share/common-licenses/LGPL-2.1 >"$stage/$name/LGPL-2.1.txt"
sed 's/$/\r/' /usr/share/doc/libgcrypt-mingw-w64-dev/copyright >"$stage/$name/libgcrypt-copyright.txt"
sed 's/$/\r/' /usr/share/doc/libgpg-error-mingw-w64-dev/copyright \
    >"$stage/$name/libgpg-error-copyright.txt"
rm -f "$name.zip"
(cd "$stage" && zip -q -r -X "$OLDPWD/$name.zip" "$name")
echo "$name.zip"
