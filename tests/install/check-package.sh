#!/usr/bin/env bash
# Makes the Debian packages from the build with CPack and checks each: its file name, its
# control fields and declared dependencies (the command line's and the simulator's without
# Qt, the window's on the command line's for the udev rule), the files it holds, its copyright
# with the notices of the libraries compiled in, that its programs name no folder of the build
# machine and are built hardened, and lintian's verdict (no errors). The three unpacked together
# make the same tree as `cmake --install` (checked with check-tree.sh).
#   check-package.sh BUILD_DIR WORK_DIR VERSION VID PID GUI(0|1) SOURCE_DIR
set -uo pipefail
build=$1 work=$2 version=$3 vid=$4 pid=$5 gui=$6 source=$7
here=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work"
faults=0
fail() {
    echo "FAIL: $*"
    faults=$((faults + 1))
}

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack failed"; exit 1; }
arch=$(dpkg --print-architecture)

# Each package: the files it holds (under /usr), the packages it must depend on, and the ones
# it must not.
packages=(ostrel-flash ostrel-sim)
[ "$gui" = 1 ] && packages+=(ostrel-update)
declare -A files=(
    [ostrel-flash]="bin/ostrel-flash
lib/udev/rules.d/60-ostrel.rules
share/bash-completion/completions/ostrel-flash
share/doc/ostrel-flash/changelog.gz
share/doc/ostrel-flash/copyright
share/man/man1/ostrel-flash.1.gz"
    [ostrel-sim]="bin/ostrel-sim
share/doc/ostrel-sim/changelog.gz
share/doc/ostrel-sim/copyright
share/man/man1/ostrel-sim.1.gz"
    [ostrel-update]="bin/ostrel-update
share/applications/ostrel-update.desktop
share/doc/ostrel-update/changelog.gz
share/doc/ostrel-update/copyright
share/icons/hicolor/16x16/apps/ostrel-update.png
share/icons/hicolor/32x32/apps/ostrel-update.png
share/icons/hicolor/48x48/apps/ostrel-update.png
share/icons/hicolor/scalable/apps/ostrel-update.svg
share/man/man1/ostrel-update.1.gz"
)
declare -A needs=(
    [ostrel-flash]="libc6 libstdc++6 libhidapi-hidraw0 libudev1"
    [ostrel-sim]="libc6 libstdc++6"
    [ostrel-update]="libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 ostrel-flash"
)
# A production box installs the command line alone: nothing of Qt may come with it.
declare -A shuns=(
    [ostrel-flash]="^libqt"
    [ostrel-sim]="^libqt"
)
# The libraries compiled into each program, whose notices its copyright file must carry.
declare -A notices=(
    [ostrel-flash]="CLI11 nlohmann-json"
    [ostrel-sim]="CLI11"
    [ostrel-update]=""
)

mkdir -p "$work/root"
for package in "${packages[@]}"; do
    deb=$work/${package}_${version}_${arch}.deb
    if [ ! -f "$deb" ]; then
        fail "cpack wrote no $(basename "$deb") (it wrote: $(cd "$work" && echo *.deb))"
        continue
    fi
    field() { dpkg-deb --field "$deb" "$1"; }
    [ "$(field Package)" = "$package" ] || fail "$package: Package is '$(field Package)'"
    [ "$(field Version)" = "$version" ] || fail "$package: Version is '$(field Version)'"
    [ -n "$(field Maintainer)" ] || fail "$package: no Maintainer"
    depends=$(field Depends)
    depends_names=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
    for need in ${needs[$package]}; do
        grep -qxF "$need" <<<"$depends_names" || fail "$package: Depends lacks $need: $depends"
    done
    if [ -n "${shuns[$package]:-}" ] && grep -q "${shuns[$package]}" <<<"$depends_names"; then
        fail "$package depends on Qt: $depends"
    fi
    if [ "$package" = ostrel-update ]; then
        grep -qF "ostrel-flash (= $version)" <<<"$depends" ||
            fail "ostrel-update does not depend on this version of ostrel-flash: $depends"
    fi

    dpkg-deb --extract "$deb" "$work/$package"
    have=$(cd "$work/$package/usr" && find . -type f -o -type l | sed 's|^\./||' | sort)
    want=$(sort <<<"${files[$package]}")
    if [ "$have" != "$want" ]; then
        fail "$package: its files differ from the expected ones:"
        diff <(echo "$want") <(echo "$have") | sed -n 's/^[<>]/  &/p'
    fi
    outside=$(cd "$work/$package" && find . -type f | grep -v '^\./usr/')
    [ -z "$outside" ] || fail "$package: files outside /usr: $outside"
    owners=$(dpkg-deb --contents "$deb" | awk '$2 != "root/root"')
    [ -z "$owners" ] || fail "$package: entries not owned by root: $owners"

    copyright=$work/$package/usr/share/doc/$package/copyright
    for library in ${notices[$package]}; do
        grep -q "^Files: $library/" "$copyright" 2>/dev/null ||
            fail "$package: the copyright carries no notice of $library"
    done

    # The programs name no folder of the machine that built them, and are built with Debian's
    # hardening: position-independent, read-only relocations bound at start, stack protection
    # and the checked buffer functions.
    "$here/../support/no-build-paths.sh" "$source" "$build" "$work/$package"/usr/bin/* ||
        fail "$package: its programs name folders of the build machine"
    for program in "$work/$package"/usr/bin/*; do
        name=$(basename "$program")
        header=$(readelf --file-header --program-headers --dynamic --wide "$program")
        symbols=$(readelf --dyn-syms --wide "$program")
        grep -q 'Type: *DYN' <<<"$header" || fail "$name is not position-independent"
        grep -q 'GNU_RELRO' <<<"$header" || fail "$name has no read-only relocations"
        grep -q 'BIND_NOW\|FLAGS.*NOW' <<<"$header" || fail "$name does not bind at start"
        grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protection"
        grep -q '__[a-z]*_chk@' <<<"$symbols" || fail "$name calls no checked buffer function"
    done

    # lintian reports errors (E:) with a non-zero exit; warnings are shown for the reader.
    lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges'
    [ "${PIPESTATUS[0]}" = 0 ] || fail "$package: lintian reports errors"

    dpkg-deb --extract "$deb" "$work/root"
done

# No package beyond these.
extra=$(cd "$work" && for deb in *.deb; do
    name=${deb%%_*}
    [[ " ${packages[*]} " == *" $name "* ]] || echo "$deb"
done)
[ -z "$extra" ] || fail "cpack wrote packages not checked here: $extra"

# Together the packages install the same tree as `cmake --install`.
"$here/check-tree.sh" "$work/root" /usr "$version" "$vid" "$pid" "$gui" "$build/60-ostrel.rules" ||
    faults=$((faults + 1))

[ "$faults" = 0 ] && echo "${packages[*]}: all checks passed"
[ "$faults" = 0 ]
