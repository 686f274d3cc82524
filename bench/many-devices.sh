#!/usr/bin/env bash
# One ostrel-flash writing N simulated devices at once, as a whole process: N ostrel-sim
# processes on loopback UDP, each paced as USB HID, and one --udp for each. Prints, per run,
# the number of devices, the seconds from start to exit, the peak memory (KiB, maximum resident
# set) and the exit code; three rounds of 1, 8 and 32 devices, in turns.
#   bench/many-devices.sh [build folder]      (build/ by default, with ostrel-sim and ostrel-flash)
set -u
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {
    local count=$1 pids=() args=() i start end code
    for ((i = 0; i < count; i++)); do
        "$build/sim/ostrel-sim" --udp 127.0.0.1:0 --timing --pace usb --erase-ms 500 \
            >"$work/sim-$i" 2>&1 &
        pids+=($!)
    done
    for ((i = 0; i < count; i++)); do
        until grep -q '^listening on udp ' "$work/sim-$i"; do sleep 0.05; done
        args+=(--udp "$(sed -n 's/^listening on udp //p' "$work/sim-$i")")
    done
    start=$(date +%s.%N)
    /usr/bin/time -f %M -o "$work/rss" "$build/cli/ostrel-flash" -q "${args[@]}" write \
        >"$work/out" 2>&1
    code=$?
    end=$(date +%s.%N)
    kill "${pids[@]}" 2>/dev/null
    wait 2>/dev/null
    printf '%2d devices  %.3f s  %s KiB  exit %d\n' "$count" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
        "$(cat "$work/rss")" "$code"
}
for round in 1 2 3; do
    for count in 1 8 32; do
        run "$count"
    done
done
