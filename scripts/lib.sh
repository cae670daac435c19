# Shared by the scripts in scripts/: installs what a fresh Debian machine lacks.
# shellcheck shell=bash

lumivex_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian package names. Qt 5 and 6 development files, the compilers (clang for the fuzzers), Google
# Benchmark, Xvfb for the real-window demo test, a font so text renders headless, clang-format, Doxygen
# for the API reference, debhelper and lintian to build and check the Debian packages, python3 for the
# README snippet check, and for the Python module PyQt 5 and 6 with their .sip files, sip, PyQt-builder,
# Python's headers and pytest.
lumivex_packages=(
    g++ clang libclang-rt-14-dev cmake ninja-build pkg-config
    qtbase5-dev qtbase5-dev-tools qt6-base-dev qt6-base-dev-tools libgl-dev
    libbenchmark-dev xvfb xauth fonts-dejavu-core clang-format
    doxygen debhelper lintian python3
    python3-dev python3-pyqt5 python3-pyqt5.sip pyqt5-dev python3-pyqt6 python3-pyqt6.sip pyqt6-dev
    python3-sipbuild sip-tools python3-pyqtbuild python3-pytest
)

# For `scripts/bench --charts` only, which installs them itself: CI draws no charts. Debian's matplotlib,
# run by /usr/bin/python3 (another python3 on PATH may lack Debian's modules).
lumivex_chart_packages=(python3-matplotlib)

# Installs the missing packages of lumivex_packages and of any package names given.
lumivex_ensure_deps()
{
    local missing=() pkg
    for pkg in "${lumivex_packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        echo "Installing: ${missing[*]}"
        apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
    else
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them (on Debian: sudo apt-get install ${missing[*]}) and run this again." >&2
        exit 1
    fi
}

# Configure (once) and build one preset of CMakePresets.json.
lumivex_build()
{
    local preset=$1
    shift
    cd "$lumivex_root"
    [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" "$@"
}
