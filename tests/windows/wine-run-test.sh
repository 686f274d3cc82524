#!/usr/bin/env bash
# The Wine runner starts a test program again only when Wine never reached it:
#   wine-run-test.sh WINE-RUN PROBE-EXE
# PROBE-EXE marks its start as the test programs do and ends with the code it is given. A file
# that is no program at all but carries the start mark's name stands for a start Wine failed;
# one without the name for a program that does not mark its start.
set -u
runner=$(realpath "$1") probe=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
printf 'MZ not a program; OSTREL_WINE_START_MARK\n' >unstarted.exe
printf 'MZ not a program\n' >unmarked.exe
failures=0
# case: program, argument, expected exit code ("nonzero" for any but 0), runs of the probe,
# starts again announced
check() {
    local name=$1 program=$2 argument=$3 want_code=$4 want_runs=$5 want_retries=$6
    rm -f runs
    "$runner" "$program" $argument >out 2>err
    local code=$? runs=0 retries
    [ -f runs ] && runs=$(wc -l <runs)
    retries=$(grep -c '^wine-run: Wine did not start the program' err)
    if [ "$want_code" = nonzero ]; then
        [ "$code" -ne 0 ] || { echo "FAIL $name: exit code 0"; failures=$((failures + 1)); }
    elif [ "$code" -ne "$want_code" ]; then
        echo "FAIL $name: exit code $code, expected $want_code"
        failures=$((failures + 1))
    fi
    if [ "$runs" -ne "$want_runs" ] || [ "$retries" -ne "$want_retries" ]; then
        echo "FAIL $name: $runs runs and $retries starts again, expected $want_runs and $want_retries"
        sed 's/^/  /' err
        failures=$((failures + 1))
    fi
}
check "a program that succeeds" "$probe" 0 0 1 0
check "a program that started and failed" "$probe" 7 7 1 0
check "a start that never reached the program" ./unstarted.exe "" nonzero 0 2
check "a program that does not mark its start" ./unmarked.exe "" nonzero 0 0
# Wine's own process crashing once the program has told how its tests ended: a copy of the
# runner whose "Wine" writes the program's end mark and then dies of a segmentation fault.
crashing_runner() {
    local verdict=$1
    cat >"fake-wine-$verdict" <<FAKE
#!/usr/bin/env bash
echo run >>runs
end=\${OSTREL_WINE_END_MARK#Z:}
printf '$verdict' >"\${end//\\\\//}"
kill -SEGV \$\$
FAKE
    chmod +x "fake-wine-$verdict"
    sed "s|^wine=.*|wine=$work/fake-wine-$verdict|" "$runner" >"runner-$verdict"
    chmod +x "runner-$verdict"
}
# A prefix that is there already, so that the fake "Wine" is never asked to make one.
mkdir -p prefix && touch prefix/system.reg
for verdict in passed failed; do
    crashing_runner "$verdict"
    rm -f runs
    OSTREL_WINEPREFIX="$work/prefix" ./"runner-$verdict" "$probe" >out 2>err
    code=$?
    want=0
    [ "$verdict" = failed ] && want=1
    if [ "$code" -ne "$want" ] || [ "$(wc -l <runs)" -ne 1 ] ||
        ! grep -q "taking the program's own result, $verdict" err; then
        echo "FAIL Wine crashing after a program that $verdict: exit code $code, expected $want"
        sed 's/^/  /' err
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "wine-run starts again only what Wine did not start"
[ "$failures" -eq 0 ]
