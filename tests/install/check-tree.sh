#!/usr/bin/env bash
# Checks an installed tree: ROOT is where `cmake --install` put it with DESTDIR, or where the
# Debian package was unpacked. Every fault found is printed; the exit code is 1 if there was one.
#   check-tree.sh ROOT PREFIX VERSION VID PID GUI(0|1) BUILD_RULE
set -uo pipefail
root=$1 prefix=$2 version=$3 vid=$4 pid=$5 gui=$6 build_rule=$7
top=$root$prefix
faults=0
fail() {
    echo "FAIL: $*"
    faults=$((faults + 1))
}

# The tree holds exactly these files.
expected=(
    bin/ostrel-flash
    bin/ostrel-sim
    lib/udev/rules.d/60-ostrel.rules
    share/bash-completion/completions/ostrel-flash
    share/doc/ostrel-flash/changelog.gz
    share/doc/ostrel-flash/copyright
    share/doc/ostrel-sim/changelog.gz
    share/doc/ostrel-sim/copyright
    share/man/man1/ostrel-flash.1.gz
    share/man/man1/ostrel-sim.1.gz
)
if [ "$gui" = 1 ]; then
    expected+=(
        bin/ostrel-update
        share/doc/ostrel-update/changelog.gz
        share/doc/ostrel-update/copyright
        share/applications/ostrel-update.desktop
        share/icons/hicolor/16x16/apps/ostrel-update.png
        share/icons/hicolor/32x32/apps/ostrel-update.png
        share/icons/hicolor/48x48/apps/ostrel-update.png
        share/icons/hicolor/scalable/apps/ostrel-update.svg
        share/man/man1/ostrel-update.1.gz
    )
fi
want=$(printf '%s\n' "${expected[@]}" | sort)
have=$(cd "$top" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ "$want" != "$have" ]; then
    fail "the installed files differ from the expected ones:"
    diff <(echo "$want") <(echo "$have") | sed -n 's/^[<>]/  &/p'
fi
outside=$(cd "$root" && find . -type f | grep -v "^\.$prefix/")
[ -z "$outside" ] || fail "files outside $prefix: $outside"

# Every program runs from where it was installed and prints the one version.
declare -A version_line=(
    [ostrel-flash]="ostrel-flash $version"
    [ostrel-sim]="ostrel-sim $version"
    [ostrel-update]="Ostrel Firmware Update Tool Version ${version%.*.*} ($version)"
)
for program in ostrel-flash ostrel-sim ostrel-update; do
    [ -e "$top/bin/$program" ] || continue
    [ -x "$top/bin/$program" ] || fail "$program is not executable"
    line=$("$top/bin/$program" --version 2>&1)
    [ "$line" = "${version_line[$program]}" ] ||
        fail "$program --version printed '$line', expected '${version_line[$program]}'"
done

# The udev rule is the build's, for the configured IDs as sysfs shows them.
rule=$top/lib/udev/rules.d/60-ostrel.rules
cmp -s "$rule" "$build_rule" || fail "the installed udev rule differs from $build_rule"
for attr in "idVendor}==\"$vid\"" "idProduct}==\"$pid\""; do
    [ "$(grep -c "ATTRS{$attr" "$rule")" = 2 ] || fail "the udev rule lacks ATTRS{$attr twice"
done

# Man pages: compressed, with the version and a NAME line; ostrel-flash's names every
# command and option its --help lists.
for page in "$top"/share/man/man1/*.1.gz; do
    text=$(gzip -dc "$page") || fail "$page is not gzip data"
    program=$(basename "$page" .1.gz)
    grep -q "^\.TH \"\?${program^^}\"\? .*$version" <<<"$text" ||
        fail "$page has no .TH line with version $version"
    grep -q "^$program \\\\- " <<<"$text" || fail "$page has no NAME line for $program"
done
if [ -e "$top/share/man/man1/ostrel-flash.1.gz" ]; then
    page=$(gzip -dc "$top/share/man/man1/ostrel-flash.1.gz")
    for word in version erase program verify write run list info \
        '\-\-serial' '\-\-baud' '\-\-udp' '\-\-hex' '\-\-json' 'EXIT STATUS' 'EXAMPLES'; do
        grep -qF -- "$word" <<<"$page" || fail "the ostrel-flash man page does not mention $word"
    done
fi

# Icons: PNGs of the size their folder names, an SVG for the scalable one, and the desktop
# entry's program and icon names are files of the tree.
if [ "$gui" = 1 ]; then
    for size in 16 32 48; do
        png=$top/share/icons/hicolor/${size}x${size}/apps/ostrel-update.png
        [ -f "$png" ] || continue # already reported with the file list
        read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
        width=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))
        height=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
        [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
            fail "$png is not a PNG"
        [ "$width x $height" = "$size x $size" ] || fail "$png is $width x $height, not $size x $size"
    done
    grep -q '<svg[^>]* viewBox="0 0 32 32"' "$top/share/icons/hicolor/scalable/apps/ostrel-update.svg" ||
        fail "the scalable icon is not an SVG of the icon's drawing"
    desktop=$top/share/applications/ostrel-update.desktop
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    icon_name=$(sed -n 's/^Icon=//p' "$desktop")
    [ -x "$top/bin/$exec_name" ] || fail "the desktop entry starts '$exec_name', which is not installed"
    [ -e "$top/share/icons/hicolor/48x48/apps/$icon_name.png" ] ||
        fail "the desktop entry's icon '$icon_name' is not installed"
fi

# The bash completion offers what ostrel-flash --help lists.
completion=$top/share/bash-completion/completions/ostrel-flash
complete_words() { # the words offered for the command line "$1" (completing its last word)
    bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_LINE=$2 COMP_POINT=${#2}
        read -ra COMP_WORDS <<<"$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _ostrel_flash ostrel-flash "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$1"
}
help=$("$top/bin/ostrel-flash" --help)
commands=$(sed -n '/^Commands:/,/^$/s/^  \([a-z]\+\) .*/\1/p' <<<"$help" | sort)
[ -n "$commands" ] || fail "no commands found in ostrel-flash --help"
declare -A cases=(
    ["ostrel-flash "]=$commands
    ["ostrel-flash --udp 127.0.0.1 "]=$commands
    ["ostrel-flash --baud "]=$(printf '%s\n' 115200 19200 38400 57600 9600)
    ["ostrel-flash wr"]=write
    ["ostrel-flash write "]=""
    ["ostrel-flash list --serial "]=""
)
for line in "${!cases[@]}"; do
    got=$(complete_words "$line")
    [ "$got" = "${cases[$line]}" ] ||
        fail "completing '$line' offers [$(echo $got)], expected [$(echo ${cases[$line]})]"
done
long_options=$(complete_words "ostrel-flash --" )
help_options=$(grep -oE -- '--[a-z]+(-[a-z]+)*' <<<"$help" | sort -u)
[ "$long_options" = "$help_options" ] ||
    fail "completing '--' offers [$(echo $long_options)], --help lists [$(echo $help_options)]"

[ "$faults" = 0 ] && echo "installed tree under $root$prefix: all checks passed"
[ "$faults" = 0 ]
