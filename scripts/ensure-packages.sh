# Sourced by ./test and ./run: installs the Debian packages that the caller names from the lists
# below. As root they are installed with apt-get; otherwise the one command to run is printed.

# ostrel-flash and ostrel-sim: the compiler and build tools, the libraries they use (libgcrypt
# for firmware signatures and digests), and help2man, which the build runs for their man pages.
OSTREL_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libhidapi-dev libudev-dev libcli11-dev nlohmann-json3-dev libgcrypt20-dev help2man
)
# The window ostrel-update: Qt 6 Widgets and a font to draw it with.
OSTREL_WINDOW_PACKAGES=(
    qt6-base-dev fonts-dejavu-core
)
# The tests, benchmarks and fuzz targets: GoogleTest, Google Benchmark, clang with libFuzzer's
# runtime and clang-format 14, whose layout the format check holds the sources to; the virtual
# desktop the window's tests start (Xvfb, openbox, xdotool, the X client library) and ImageMagick
# for the screenshots; what the install and package tests run; minisign, with which the tests
# make keys and sign firmware files.
OSTREL_TEST_PACKAGES=(
    git libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format-14
    xvfb xauth xdotool imagemagick openbox x11-utils libx11-dev
    bash-completion lintian dpkg-dev file minisign
)
# The update page: emscripten builds it, Debian's Chromium runs its tests (driven by the npm
# packages of tests/web/package.json, through npm, which the test script installs only where no
# npm is at hand: a Node.js from elsewhere brings its own).
OSTREL_WEB_PACKAGES=(
    emscripten chromium nodejs
)
# The Windows build: mingw-w64 with POSIX threads (std::thread, std::mutex), Wine to run its
# tests (wine64 for the 64-bit programs, wine32 of the i386 architecture for the 32-bit ones)
# and Wine's own fonts for the window's picture, GoogleTest's sources to build for Windows,
# libgcrypt built for Windows, zip for the release archives.
OSTREL_WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine32:i386 fonts-wine googletest
    libgcrypt-mingw-w64-dev zip
)

# ensure_packages PACKAGE...: installs those of the named packages that are missing.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Install them with:" >&2
        case " ${missing[*]}" in
            *:i386*) echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2 ;;
        esac
        echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # A package of another architecture (wine32:i386) needs that architecture enabled first.
    local arch
    for package in "${missing[@]}"; do
        arch=${package##*:}
        if [ "$arch" != "$package" ] && [ "$arch" != "$(dpkg --print-architecture)" ] &&
            ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
            dpkg --add-architecture "$arch"
        fi
    done
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Qt wants a private runtime directory; without a display it needs the offscreen platform.
prepare_qt_environment() {
    if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
        XDG_RUNTIME_DIR=$(mktemp -d /tmp/ostrel-runtime.XXXXXX)
        chmod 700 "$XDG_RUNTIME_DIR"
        export XDG_RUNTIME_DIR
    fi
}
