#!/usr/bin/env bash
# Runs a command with DISPLAY set to a virtual X server of its own, started here and ended
# with the command: the Win32 window under Wine needs a display to draw on.
#   with-xvfb.sh COMMAND [ARGUMENTS...]
set -u
number_file=$(mktemp)
trap 'rm -f "$number_file"' EXIT
# -displayfd picks a free display number and writes it once the server accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" 2>/dev/null &
server=$!
for _ in $(seq 1 200); do
    [ -s "$number_file" ] && break
    if ! kill -0 "$server" 2>/dev/null; then
        echo "with-xvfb: Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.05
done
if [ ! -s "$number_file" ]; then
    echo "with-xvfb: Xvfb gave no display number within 10 s" >&2
    kill "$server" 2>/dev/null
    exit 1
fi
export DISPLAY=":$(tr -d '\n' <"$number_file")"
"$@"
code=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$code"
