#!/usr/bin/env bash
# A whole update in the window done by clicking, as a user would: window-demo on a virtual X
# server of its own (Xvfb, with openbox drawing the frames), the mouse (xdotool) on Connect,
# Load Hex File and Write Hex File, and a picture of the window once the simulated device has
# verified. Each click is checked by what the device receives next; the run fails, saying which
# step did not happen, when one is missing, when the device's CRC is not the window's, or when
# the window does not end by its own Exit question.
#
#   tools/window-demo/click-through.sh BUILD_DIR [PICTURE.png]
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [PICTURE.png]" >&2
    exit 2
fi
demo=$1/tools/window-demo/window-demo
picture=${2:-}
[ -x "$demo" ] || { echo "$0: $demo is not built (cmake --build $1 --target window-demo)" >&2; exit 2; }

work=$(mktemp -d /tmp/ostrel-click.XXXXXX)
chmod 700 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "$0: $1; what the simulated device received:" >&2
    cat "$work/demo.out" >&2 2>/dev/null || true
    exit 1
}

# Waits up to $2 seconds for a line matching $1 in the device's report.
await() {
    for _ in $(seq 1 $(($2 * 20))); do
        grep -q -- "$1" "$work/demo.out" 2>/dev/null && return 0
        kill -0 "$demo_pid" 2>/dev/null || fail "window-demo ended early"
        sleep 0.05
    done
    return 1
}

# Xvfb picks a free display number and writes it to descriptor 3 once it takes connections.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || fail "Xvfb did not start"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$work

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
# A window mapped while the window manager is still starting may be left unmapped: start the
# window once the manager has announced itself on the root window.
for _ in $(seq 1 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start"

"$demo" >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!
pids+=("$demo_pid")

# The window is made before it is shown: wait until it is on the screen, then let the window
# manager place and activate it before the first click.
window=""
for _ in $(seq 1 300); do
    window=$(xdotool search --all --pid "$demo_pid" --name '^Ostrel Firmware Update Tool' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && xwininfo -id "$window" | grep -q 'Map State: IsViewable' && break
    window=""
    sleep 0.05
done
[ -n "$window" ] || fail "the window did not come up"
sleep 1
left=$(xwininfo -id "$window" | sed -n 's/^ *Absolute upper-left X: *//p')
top=$(xwininfo -id "$window" | sed -n 's/^ *Absolute upper-left Y: *//p')
eval "$(xdotool getwindowgeometry --shell "$window")"

# The three buttons' centres in the window template's dialog units (240 x 181 for the whole
# window), on the window as drawn.
click() {
    xdotool mousemove --sync $((left + $1 * WIDTH / 240)) $((top + 39 * HEIGHT / 181)) click 1
}

click 44 # Connect
await "^simulated Ostrel: version" 10 || fail "Connect sent no version request"
# The window enables Load Hex File once the answer is in.
sleep 1
click 120 # Load Hex File
sleep 0.5
click 196 # Write Hex File
await "^simulated Ostrel: erase" 10 || fail "Load Hex File and Write Hex File sent no erase"
await "^simulated Ostrel: verify" 120 || fail "the update did not reach its verification"

crc=$(sed -n 's/^simulated Ostrel: verify: .* crc \(0x[0-9A-F]*\) (host \(0x[0-9A-F]*\)).*/\1 \2/p' "$work/demo.out")
read -r device_crc host_crc <<<"$crc"
if [ -z "$device_crc" ] || [ "$device_crc" != "$host_crc" ]; then
    fail "the device's CRC ($device_crc) is not the window's ($host_crc)"
fi
# The log line and one more tick of the progress timer.
sleep 1

if [ -n "$picture" ]; then
    # With the frame the window manager draws around it, as a desktop shows it; no time in the
    # file, so that the same picture makes the same file.
    import -frame -window "$window" -strip -define png:exclude-chunks=date,time "$picture"
    echo "window after the update: $picture"
fi

# Escape asks "Confirm Exit?"; Yes is the default.
xdotool windowactivate --sync "$window" key Escape
sleep 1
xdotool key Return
for _ in $(seq 1 200); do
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$demo_pid" 2>/dev/null && fail "the window did not end after its Exit question"
status=0
wait "$demo_pid" || status=$?
[ "$status" = 0 ] || fail "window-demo ended with status $status"
cat "$work/demo.out"
