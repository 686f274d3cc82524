#!/usr/bin/env bash
# ostrel-flash.exe under Wine against the Linux ostrel-sim, and beside the Linux ostrel-flash:
#   flash-under-wine.sh CASE WINE_RUN FLASH_EXE LINUX_FLASH LINUX_SIM
# CASE is one of:
#   udp       a whole write over loopback UDP
#   serial    a whole write over the simulator's pseudo-terminal, reached as \\.\COM12 through
#             Wine's COM mapping (a number above 9 needs the device namespace prefix), and
#             list --serial showing that port
#   signed    --trusted-key with signatures made by minisign: good ones shown by info as on
#             Linux and written; every bad one the same line as on Linux, exit 2, nothing sent
#   offline   --help, --version, info and list (no device) answer as on Linux, exit codes too
#             (the help with COM ports where Linux names device paths)
# A write must end in "Verification successfull" and exit 0, and the simulator's flash must
# then be byte for byte what the Linux tool leaves in a second simulator.
set -uo pipefail
case_name=$1 wine_run=$2 flash_exe=$3 linux_flash=$4 linux_sim=$5
for program in "$wine_run" "$flash_exe" "$linux_flash" "$linux_sim"; do
    if [ ! -x "$program" ]; then
        echo "FAIL: $program is missing (build the Linux tools first: see README)" >&2
        exit 1
    fi
done
work=$(mktemp -d)
sims=()
cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# start_sim NAME ARGS...: starts ostrel-sim, waits for its first line into $first_line.
start_sim() {
    local name=$1
    shift
    mkfifo "$work/$name.out"
    "$linux_sim" "$@" --dump-flash "$work/$name.bin" >"$work/$name.out" 2>"$work/$name.err" &
    sims+=($!)
    eval "${name}_pid=$!"
    exec {fd}<"$work/$name.out"
    if ! read -r -t 10 first_line <&"$fd"; then
        echo "FAIL: ostrel-sim did not start: $(cat "$work/$name.err")" >&2
        exit 1
    fi
}

# stop_sim NAME: ends the simulator, which writes its flash to $work/NAME.bin.
stop_sim() {
    local pid_var="${1}_pid"
    kill -TERM "${!pid_var}"
    wait "${!pid_var}" || fail "ostrel-sim $1 ended with $?"
}

# check_write NAME EXIT OUTPUT: a whole write's exit code and its last log line.
check_write() {
    [ "$2" -eq 0 ] || fail "$1: write exited with $2"
    grep -q '^Verification successfull\r\?$' "$3" || fail "$1: no \"Verification successfull\" in $(cat "$3")"
}

# The reference: what the Linux tool leaves in a simulator.
reference() {
    start_sim reference --udp 127.0.0.1:0
    "$linux_flash" -q --udp "127.0.0.1:${first_line##*:}" write || fail "Linux reference write failed"
    stop_sim reference
    if [ "$(tr -d '\377' <"$work/reference.bin" | head -c 1 | wc -c)" -eq 0 ]; then
        fail "the reference flash holds nothing"
    fi
}

compare_flash() {
    cmp -s "$work/$1.bin" "$work/reference.bin" ||
        fail "$1: the simulator's flash differs from the Linux tool's ($(cmp "$work/$1.bin" "$work/reference.bin" | head -1))"
}

case "$case_name" in
udp)
    reference
    start_sim device --udp 127.0.0.1:0
    "$wine_run" "$flash_exe" --udp "127.0.0.1:${first_line##*:}" write >"$work/out" 2>"$work/err"
    check_write udp $? "$work/out"
    # The version alone, for scripts.
    "$wine_run" "$flash_exe" --udp "127.0.0.1:${first_line##*:}" -q version >"$work/version" 2>&1 ||
        fail "udp: -q version exited with $?: $(cat "$work/version")"
    grep -qx '1\.2\r\?' "$work/version" || fail "udp: -q version printed $(cat "$work/version")"
    stop_sim device
    compare_flash device
    ;;
udp_many)
    # Two devices at once, each named before its lines, with a record line each.
    reference
    start_sim first --udp 127.0.0.1:0
    first_port=${first_line##*:}
    start_sim second --udp 127.0.0.1:0
    second_port=${first_line##*:}
    "$wine_run" "$flash_exe" --udp "127.0.0.1:$first_port" --udp "127.0.0.1:$second_port" \
        --record "Z:$(echo "$work/record.jsonl" | tr / '\\')" write >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" -eq 0 ] || fail "udp_many: write exited with $code: $(cat "$work/err")"
    for port in "$first_port" "$second_port"; do
        grep -q "^\[127\.0\.0\.1:$port\] Verification successfull"'\r\?$' "$work/out" ||
            fail "udp_many: no verified line for port $port in $(cat "$work/out")"
    done
    # The summary's rows in the order given, then the totals.
    rows=$(grep -n "^127\.0\.0\.1:" "$work/out" | cut -d: -f3 | cut -d' ' -f1 | tr -d '\r' | tr '\n' ' ')
    [ "$rows" = "$first_port $second_port " ] || fail "udp_many: summary rows $rows in $(cat "$work/out")"
    tail -n 1 "$work/out" | grep -qx '2 succeeded, 0 failed\r\?' ||
        fail "udp_many: no totals at the end of $(cat "$work/out")"
    [ "$(grep -c '"outcome":"success"' "$work/record.jsonl")" -eq 2 ] ||
        fail "udp_many: the record does not hold two successes: $(cat "$work/record.jsonl")"
    stop_sim first
    stop_sim second
    compare_flash first
    compare_flash second
    ;;
serial)
    reference
    start_sim device --pty
    # A prefix of its own: Wine's server opens the terminal as its controlling one, and the
    # hang-up when the simulator closes it would reach the server of every other test. This
    # server is ended before the simulator is.
    export OSTREL_WINEPREFIX=$work/prefix
    "$wine_run" "$flash_exe" --version >/dev/null # makes the prefix
    ln -sfn "$first_line" "$OSTREL_WINEPREFIX/dosdevices/com12"
    "$wine_run" "$flash_exe" --serial COM12 write >"$work/out" 2>"$work/err"
    check_write serial $? "$work/out"
    # Two ports at once, each device named before its lines.
    start_sim other --pty
    ln -sfn "$first_line" "$OSTREL_WINEPREFIX/dosdevices/com13"
    "$wine_run" "$flash_exe" --serial COM12 --serial COM13 write >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" -eq 0 ] || fail "serial: two ports: write exited with $code: $(cat "$work/err")"
    for port in COM12 COM13; do
        grep -q "^\[$port\] Verification successfull"'\r\?$' "$work/out" ||
            fail "serial: no verified line for $port in $(cat "$work/out")"
    done
    # One port under two of its names is given twice: refused before anything is opened.
    "$wine_run" "$flash_exe" --serial COM12 --serial '\\.\com12' version >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" -eq 2 ] || fail "serial: the same port twice exited with $code"
    grep -q 'names a port given before' "$work/err" || fail "serial: the same port twice: $(cat "$work/err")"
    # The port Wine maps from the prefix is listed by its COM name, with the same exit code as
    # on Linux when a port is present.
    "$wine_run" "$flash_exe" list --serial >"$work/ports" 2>"$work/ports.err" ||
        fail "list --serial exited with $?: $(cat "$work/ports.err")"
    grep -q '^COM12  *not on USB\r\?$' "$work/ports" || fail "list --serial does not show COM12: $(cat "$work/ports")"
    "$wine_run" "$flash_exe" --json list --serial >"$work/ports.json" 2>&1
    grep -q '"event":"serial_port","text":"[^"]*","path":"COM12","usb":false' "$work/ports.json" ||
        fail "list --serial --json has no object for COM12: $(cat "$work/ports.json")"
    WINEPREFIX=$OSTREL_WINEPREFIX "$(dirname "$(command -v wine64 || echo /usr/lib/wine/wine64)")/wineserver" -k
    stop_sim device
    stop_sim other
    compare_flash device
    compare_flash other
    ;;
signed)
    # Keys and signatures made by minisign on this side; the files are named relative to the
    # folder both tools run in, so that their lines are the same word for word.
    command -v minisign >/dev/null || { echo "FAIL: minisign is not installed" >&2; exit 1; }
    cd "$work" || exit 1
    minisign -G -W -p release.pub -s release.key >/dev/null 2>&1 || fail "minisign -G failed"
    minisign -G -W -p other.pub -s other.key >/dev/null 2>&1 || fail "minisign -G failed"
    head -c 3000 /dev/urandom >app.bin
    head -c 100 /dev/urandom >another.bin
    cp app.bin unsigned.bin
    minisign -S -s release.key -m app.bin -t "release 1.4" >/dev/null 2>&1 || fail "minisign -S failed"
    minisign -S -l -s release.key -m another.bin -t "legacy" >/dev/null 2>&1 || fail "minisign -S -l failed"
    # One bit of byte 10 changed.
    cp app.bin tampered.bin
    byte=$(od -An -tu1 -j10 -N1 app.bin)
    printf "\\$(printf %03o $((byte ^ 1)))" | dd of=tampered.bin bs=1 seek=10 conv=notrunc 2>/dev/null
    cmp -s tampered.bin app.bin && fail "tampered.bin is app.bin"
    cp app.bin.minisig tampered.bin.minisig
    sed 's/release 1.4/release 1.5/' app.bin.minisig >altered.minisig
    key="--trusted-key release.pub"
    at="--address 0x9D000000"
    # A good signature in each form: info shows the key and the comment as on Linux.
    for args in "$key --firmware app.bin $at info" "$key --firmware another.bin $at info" \
        "$key --firmware app.bin $at --json info"; do
        # shellcheck disable=SC2086
        "$linux_flash" $args >linux.out 2>linux.err
        linux_code=$?
        # shellcheck disable=SC2086
        "$wine_run" "$flash_exe" $args >wine.out 2>wine.err
        wine_code=$?
        [ "$linux_code" -eq 0 ] || fail "$args: exit $linux_code on Linux: $(cat linux.err)"
        [ "$wine_code" -eq 0 ] || fail "$args: exit $wine_code under Wine: $(cat wine.err)"
        cmp -s wine.out linux.out || fail "$args: output differs: $(diff linux.out wine.out | head -5)"
    done
    "$wine_run" "$flash_exe" $key --firmware app.bin $at info >wine.out 2>&1
    grep -q "^Signature:          good, by key [0-9A-F]\{16\}"$'\r\\?$' wine.out ||
        fail "no good signature shown: $(cat wine.out)"
    # Every other case: exit 2 and the same line as on Linux, nothing sent.
    start_sim device --udp 127.0.0.1:0
    target="--udp 127.0.0.1:${first_line##*:}"
    for args in "$key --firmware tampered.bin $at" "$key --firmware unsigned.bin $at" \
        "--trusted-key other.pub --firmware app.bin $at" \
        "$key --firmware app.bin $at --signature another.bin.minisig" \
        "$key --firmware app.bin $at --signature altered.minisig"; do
        # shellcheck disable=SC2086
        "$linux_flash" $args info >linux.out 2>linux.err
        linux_code=$?
        # shellcheck disable=SC2086
        "$wine_run" "$flash_exe" $target $args write >wine.out 2>wine.err
        wine_code=$?
        [ "$linux_code" -eq 2 ] && [ "$wine_code" -eq 2 ] ||
            fail "$args: exit $wine_code under Wine, $linux_code on Linux, 2 expected"
        [ "$(wc -l <wine.err)" -eq 1 ] || fail "$args: not one line: $(cat wine.err)"
        cmp -s wine.err linux.err || fail "$args: the line differs: $(diff linux.err wine.err)"
    done
    # A good signature is written like any file.
    # shellcheck disable=SC2086
    "$wine_run" "$flash_exe" $target $key --firmware app.bin $at write >wine.out 2>wine.err
    check_write signed $? wine.out
    stop_sim device
    start_sim reference --udp 127.0.0.1:0
    # shellcheck disable=SC2086
    "$linux_flash" -q --udp "127.0.0.1:${first_line##*:}" --firmware app.bin $at write ||
        fail "Linux reference write failed"
    stop_sim reference
    compare_flash device
    cd - >/dev/null || exit 1
    ;;
offline)
    for args in "--help" "--version" "info" "--json info" "list" "--json list" "frob" \
        "--hex app.hex erase" "-v info" "--udp 127.0.0.1 --udp 127.0.0.1:6234 version"; do
        # shellcheck disable=SC2086
        "$linux_flash" $args >"$work/linux.out" 2>"$work/linux.err"
        linux_code=$?
        # shellcheck disable=SC2086
        "$wine_run" "$flash_exe" $args >"$work/wine.out" 2>"$work/wine.err"
        wine_code=$?
        [ "$wine_code" -eq "$linux_code" ] || fail "$args: exit $wine_code under Wine, $linux_code on Linux"
        # The help names the system's serial ports: COM ports on Windows, device paths here.
        if [ "$args" = "--help" ]; then
            grep -q -- '--serial COM3 --baud 57600 version' "$work/wine.out" ||
                fail "--help: no COM port in the Windows example"
            sed -i -e 's|(/dev/ttyUSB0, /dev/ttyS0, a pty, \.\.\.)|(COM3, COM10, \\\\.\\COM12, ...)|' \
                -e 's|--serial /dev/ttyUSB0 |--serial COM3 |' "$work/linux.out"
        fi
        cmp -s "$work/wine.out" "$work/linux.out" ||
            fail "$args: standard output differs: $(diff "$work/linux.out" "$work/wine.out" | head -5)"
        cmp -s "$work/wine.err" "$work/linux.err" ||
            fail "$args: standard error differs: $(diff "$work/linux.err" "$work/wine.err" | head -5)"
    done
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "$case_name: passed"
