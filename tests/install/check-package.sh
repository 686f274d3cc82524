#!/usr/bin/env bash
# Makes the Debian package from the build with CPack and checks it: its file name, its control
# fields and declared dependencies, the tree it installs (with check-tree.sh), that its
# programs name no folder of the build machine and are built hardened, and lintian's verdict
# (no errors).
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
deb=$work/ostrel-update_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$work"; echo "FAIL: cpack wrote no $deb"; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = ostrel-update ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# The libraries the programs load, found from the programs themselves.
depends=$(field Depends)
depends_names=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
needed=(libc6 libstdc++6 libhidapi-hidraw0 libudev1)
[ "$gui" = 1 ] && needed+=(libqt6widgets6 libqt6gui6 libqt6core6)
for package in "${needed[@]}"; do
    grep -qxF "$package" <<<"$depends_names" || fail "Depends lacks $package: $depends"
done

# The package installs the same tree as `cmake --install`, under /usr, owned by root.
dpkg-deb --extract "$deb" "$work/root"
"$here/check-tree.sh" "$work/root" /usr "$version" "$vid" "$pid" "$gui" "$build/60-ostrel.rules" ||
    faults=$((faults + 1))
# The programs name no folder of the machine that built them.
"$here/../support/no-build-paths.sh" "$source" "$build" "$work"/root/usr/bin/* ||
    fail "the packaged programs name folders of the build machine"
# Built with Debian's hardening: position-independent, read-only relocations bound at start,
# stack protection and the checked buffer functions.
for program in "$work"/root/usr/bin/*; do
    name=$(basename "$program")
    header=$(readelf --file-header --program-headers --dynamic --wide "$program")
    symbols=$(readelf --dyn-syms --wide "$program")
    grep -q 'Type: *DYN' <<<"$header" || fail "$name is not position-independent"
    grep -q 'GNU_RELRO' <<<"$header" || fail "$name has no read-only relocations"
    grep -q 'BIND_NOW\|FLAGS.*NOW' <<<"$header" || fail "$name does not bind at start"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protection"
    grep -q '__[a-z]*_chk@' <<<"$symbols" || fail "$name calls no checked buffer function"
done
owners=$(dpkg-deb --contents "$deb" | awk '$2 != "root/root"')
[ -z "$owners" ] || fail "entries not owned by root: $owners"

# lintian reports errors (E:) with a non-zero exit; warnings are shown for the reader.
lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges'
[ "${PIPESTATUS[0]}" = 0 ] || fail "lintian reports errors"

[ "$faults" = 0 ] && echo "$(basename "$deb"): all checks passed"
[ "$faults" = 0 ]
