#!/usr/bin/env bash
# Builds the page into BUILD/web-page and runs its tests in Chromium against BUILD's ostrel-sim.
#   tests/web/run.sh BUILD [node --test options...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
# The versions package-lock.json pins; playwright-core downloads no browser.
if [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/ws ]; then
    npm ci --no-audit --no-fund
fi
OSTREL_WEB_BUILD_DIR="$build/web-build" ../../scripts/build-web.sh "$build/web-page" >/dev/null
OSTREL_WEB_PAGE="$build/web-page" OSTREL_SIM="$build/sim/ostrel-sim" \
    exec node --test "$@" page.test.mjs
