# Sourced by ./test and ./run: installs the Debian packages the build and the tests need.
# As root they are installed with apt-get; otherwise the one command to run is printed.

OSTREL_PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev libhidapi-dev libudev-dev libcli11-dev nlohmann-json3-dev
    libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
    fonts-dejavu-core xvfb xauth xdotool imagemagick
    help2man bash-completion lintian dpkg-dev file
    openbox x11-utils libx11-dev
)
# The Windows build: mingw-w64 with POSIX threads (std::thread, std::mutex), Wine to run its
# tests and Wine's own fonts for the window's picture, GoogleTest's sources to build for
# Windows, zip for the release archive.
OSTREL_WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 fonts-wine googletest zip
)

# ensure_packages [more packages...]: the common list and any others the caller names.
ensure_packages() {
    local missing=()
    local package
    for package in "${OSTREL_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Install them with:" >&2
        echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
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
