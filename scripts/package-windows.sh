#!/usr/bin/env bash
# Makes ostrel-VERSION-windows-x64.zip and ostrel-VERSION-windows-x86.zip in the source folder,
# VERSION being the one in project() in CMakeLists.txt: each a folder of the same name holding
# the Windows programs of one processor (64-bit, 32-bit), stripped, with a short README, the
# notices of the code compiled into them and libgcrypt's DLLs with their licence. Builds in
# build-windows-release/ and build-windows-release-i686/.
#   scripts/package-windows.sh [x86_64|i686]   one of them only
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
    "") arches=(x86_64 i686) ;;
    x86_64 | i686) arches=("$1") ;;
    *) echo "usage: scripts/package-windows.sh [x86_64|i686]" >&2; exit 2 ;;
esac
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
for arch in "${arches[@]}"; do
    dir=build-windows-release
    [ "$arch" = i686 ] && dir=build-windows-release-i686
    scripts/build-windows.sh "$arch" "$dir" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF
    # The build names the package from the project's version and the processor
    # (cmake/Windows.cmake).
    name=$(cat "$dir/package-name")
    mkdir "$stage/$name"
    "$arch-w64-mingw32-strip" -o "$stage/$name/ostrel-flash.exe" "$dir/cli/ostrel-flash.exe"
    "$arch-w64-mingw32-strip" -o "$stage/$name/ostrel-update.exe" "$dir/win/ostrel-update.exe"
    # Windows readers expect CR LF line ends in a text file. The README's title names the
    # programs' processor.
    bits=64
    [ "$arch" = i686 ] && bits=32
    sed -e "1s/(64-bit)/($bits-bit)/" -e 's/$/\r/' res/README-windows.txt >"$stage/$name/README.txt"
    sed 's/$/\r/' res/THIRD-PARTY-NOTICES.txt >"$stage/$name/THIRD-PARTY-NOTICES.txt"
    # libgcrypt's DLLs as the build put them beside ostrel-flash.exe, with their licence and
    # copyright notices.
    cp "$dir/cli/libgcrypt-20.dll" "$dir/cli/libgpg-error-0.dll" "$stage/$name/"
    sed 's/$/\r/' /usr/share/common-licenses/LGPL-2.1 >"$stage/$name/LGPL-2.1.txt"
    sed 's/$/\r/' /usr/share/doc/libgcrypt-mingw-w64-dev/copyright \
        >"$stage/$name/libgcrypt-copyright.txt"
    sed 's/$/\r/' /usr/share/doc/libgpg-error-mingw-w64-dev/copyright \
        >"$stage/$name/libgpg-error-copyright.txt"
    rm -f "$name.zip"
    (cd "$stage" && zip -q -r -X "$OLDPWD/$name.zip" "$name")
    echo "$name.zip"
done
