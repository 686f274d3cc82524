#!/usr/bin/env bash
# Runs a Windows program that opens windows under Wine, on a virtual X server of its own:
#   wine-window-run.sh PREFIX WINESERVER WINE-RUN PROGRAM [ARGUMENTS...]
# PREFIX is the Wine prefix the windowed programs share (not the one of the other tests),
# WINESERVER the Wine server program, WINE-RUN the build's Wine runner.
#
# Wine's desktop process lives as long as the prefix's server and draws on the display it
# was started with. So the windowed programs take turns (a lock on the prefix), each on a
# fresh Xvfb, and the server is ended after each, so that the next one starts a desktop on its
# own display rather than finding one whose display has gone.
set -u
prefix=$1 wineserver=$2 runner=$3
shift 3
mkdir -p "$(dirname "$prefix")"
exec 8>"$prefix.window-lock"
flock 8

number_file=$(mktemp)
trap 'rm -f "$number_file"' EXIT
# -displayfd picks a free display number and writes it once the server accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" 2>/dev/null &
server=$!
for _ in $(seq 1 200); do
    [ -s "$number_file" ] && break
    if ! kill -0 "$server" 2>/dev/null; then
        echo "wine-window-run: Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.05
done
if [ ! -s "$number_file" ]; then
    echo "wine-window-run: Xvfb gave no display number within 10 s" >&2
    kill "$server" 2>/dev/null
    exit 1
fi
export DISPLAY=":$(tr -d '\n' <"$number_file")"
export OSTREL_WINEPREFIX=$prefix
"$runner" "$@"
code=$?
WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null
WINEPREFIX=$prefix "$wineserver" -w 2>/dev/null
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$code"
