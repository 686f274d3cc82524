#!/usr/bin/env bash
# Fails when a program names a folder of the machine it was built on: the source folder or
# the build folder, as `strings` finds them anywhere in the file (debug information included),
# in 8-bit text or in Windows' UTF-16.
#   no-build-paths.sh SOURCE_DIR BUILD_DIR PROGRAM...
set -uo pipefail
source_dir=$1 build_dir=$2
shift 2
folders=()
for folder in "$source_dir" "$build_dir"; do
    folders+=(-e "$folder" -e "$(realpath "$folder")")
done
faults=0
for program in "$@"; do
    found=$( (strings -a "$program"; strings -a -e l "$program") | grep -F "${folders[@]}" |
        sort -u)
    if [ -n "$found" ]; then
        echo "FAIL: $program names the build machine's folders:"
        head -n 10 <<<"$found" | sed 's/^/  /'
        faults=$((faults + 1))
    fi
done
[ "$faults" = 0 ] && echo "no folder of the build machine in $# programs"
[ "$faults" = 0 ]
