#!/usr/bin/env bash
# Installs the build with `cmake --install` into a fresh DESTDIR under /usr and checks the tree.
#   check-install.sh BUILD_DIR STAGE_DIR VERSION VID PID GUI(0|1)
set -euo pipefail
build=$1 stage=$2
shift 2
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
exec "$(dirname "$0")/check-tree.sh" "$stage" /usr "$@" "$build/60-ostrel.rules"
