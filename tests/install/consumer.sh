# Sourced by the install checks: builds and runs the consumer in this folder against one installed Lumivex
# build, through find_package and through pkg-config, asks find_package about versions, and builds and runs
# the programs in examples/ against it.
# shellcheck shell=bash

lumivex_consumer_src=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lumivex_examples_src=$(cd "$lumivex_consumer_src/../../examples" && pwd)

lumivex_fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

# The names each Qt build installs under, fixed here so that a build which renames one fails the checks.
lumivex_names()
{
    case $1 in
    5) package=Lumivex pc=lumivex soname=libLumivex.so.1 headers=include/Lumivex other_soname=libLumivexQt6.so.1 ;;
    6) package=LumivexQt6 pc=lumivex-qt6 soname=libLumivexQt6.so.1 headers=include/LumivexQt6/Lumivex \
        other_soname=libLumivex.so.1 ;;
    *) lumivex_fail "no Qt major $1" ;;
    esac
}

# The program must load this build's library and this Qt, and not the other build's library.
lumivex_check_links()
{
    local program=$1 qt=$2 needed
    needed=$(readelf -d "$program" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p')
    grep -qx "$soname" <<<"$needed" || lumivex_fail "$program does not link $soname: ${needed//$'\n'/ }"
    grep -qx "libQt${qt}Core.so.$qt" <<<"$needed" || lumivex_fail "$program does not link Qt $qt: ${needed//$'\n'/ }"
    if grep -qx "$other_soname" <<<"$needed"; then lumivex_fail "$program links $other_soname too"; fi
}

lumivex_run_consumer()
{
    local program=$1 libdir=$2 qt=$3 version=$4 out
    out=$(LD_LIBRARY_PATH="$libdir" "$program") || lumivex_fail "$program: $out"
    grep -qx "lumivex $version ($version), qt $qt" <<<"$out" || lumivex_fail "$program reports: $out"
}

# Prints one "probe <request>: found ..., considered ..." line per request, as CMake reports it.
lumivex_probe()
{
    local prefix=$1 work=$2
    shift 2
    local requests
    requests=$(IFS=';' && echo "$*")
    rm -rf "$work"
    cmake -S "$lumivex_consumer_src/probe" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" \
        -DLUMIVEX_REQUESTS="$requests" | sed -n 's/^-- probe /probe /p'
}

# lumivex_check_consumer PREFIX QT_MAJOR VERSION CXX WORK: PREFIX holds the installed build (its
# include/, lib*/ and share/); WORK is scratch.
lumivex_check_consumer()
{
    local prefix=$1 qt=$2 version=$3 cxx=$4 work=$5
    lumivex_names "$qt"
    mkdir -p "$work"
    [ -f "$prefix/$headers/Algorithms.h" ] && [ -f "$prefix/$headers/lumivex_version.h" ] ||
        lumivex_fail "no headers in $prefix/$headers"

    local pc_files pc_dir libdir flags
    pc_files=$(find "$prefix" -path "*/pkgconfig/$pc.pc")
    [ "$(wc -w <<<"$pc_files")" -eq 1 ] || lumivex_fail "expected one $pc.pc under $prefix: $pc_files"
    pc_dir=$(dirname "$pc_files")
    libdir=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir "$pc")
    [ "$(PKG_CONFIG_PATH="$pc_dir" pkg-config --modversion "$pc")" = "$version" ] || lumivex_fail "$pc.pc: not $version"

    cmake -S "$lumivex_consumer_src" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
        -DLUMIVEX_PACKAGE="$package" >/dev/null
    cmake --build "$work/cmake" >/dev/null
    lumivex_check_links "$work/cmake/consumer" "$qt"
    lumivex_run_consumer "$work/cmake/consumer" "$libdir" "$qt" "$version"

    flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs "$pc")
    # shellcheck disable=SC2086
    "$cxx" -std=c++17 "$lumivex_consumer_src/main.cpp" -o "$work/consumer-pc" $flags
    lumivex_check_links "$work/consumer-pc" "$qt"
    lumivex_run_consumer "$work/consumer-pc" "$libdir" "$qt" "$version"

    # The examples, built as an application would build them, warnings as errors; each exits 0 only when it
    # checked what it shows.
    local out examples
    out=$(cmake -S "$lumivex_examples_src" -B "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$cxx" -DLUMIVEX_PACKAGE="$package" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON 2>&1 &&
        cmake --build "$work/examples" --parallel 2>&1) ||
        lumivex_fail "building the examples against $prefix:"$'\n'"$out"
    lumivex_check_links "$work/examples/cached_item" "$qt"
    out=$(ctest --test-dir "$work/examples" --output-on-failure --no-tests=error 2>&1) ||
        lumivex_fail "the examples against $prefix:"$'\n'"$out"
    examples=$(sed -nE 's/^100% tests passed, 0 tests failed out of ([0-9]+)$/\1/p' <<<"$out")

    # The version file: any 1.x request is met, a request for 2 is refused although the package is there.
    local probe
    probe=$(lumivex_probe "$prefix" "$work/probe" "$package 1.0" "$package 2" "$package")
    grep -qx "probe $package 1.0: found yes $version, considered .*" <<<"$probe" &&
        grep -qxE "probe $package 2: found no, considered ($version;)*$version" <<<"$probe" &&
        grep -qx "probe $package: found yes $version, considered .*" <<<"$probe" ||
        lumivex_fail "find_package version checks of $package in $prefix:"$'\n'"$probe"
    echo "Qt $qt build in $prefix: find_package($package), pkg-config $pc, $soname, version $version," \
        "${examples:-?} examples: ok"
}
