#!/usr/bin/env bash
# Installs a Qt 5 and a Qt 6 build into one prefix, as a distribution ships both, and builds and runs the
# consumer against each there, through find_package and through pkg-config.
#   check_coinstall.sh QT5_BUILD_DIR QT6_BUILD_DIR WORK
set -euo pipefail
qt5_build=$1 qt6_build=$2 work=$3
source "$(dirname "$0")/consumer.sh"

cache_value()
{
    sed -nE "s/^$2:[A-Z]+=(.*)/\1/p" "$1/CMakeCache.txt"
}
[ "$(cache_value "$qt5_build" LUMIVEX_QT_MAJOR)" = 5 ] || lumivex_fail "$qt5_build is not a Qt 5 build"
[ "$(cache_value "$qt6_build" LUMIVEX_QT_MAJOR)" = 6 ] || lumivex_fail "$qt6_build is not a Qt 6 build"
version=$(cache_value "$qt5_build" CMAKE_PROJECT_VERSION)
cxx=$(cache_value "$qt5_build" CMAKE_CXX_COMPILER)

rm -rf "$work"
# Each alone first: no file may belong to both, or the second install would overwrite the first's.
for qt in 5 6; do
    build=$qt5_build
    [ $qt = 6 ] && build=$qt6_build
    cmake --install "$build" --prefix "$work/alone-qt$qt" >/dev/null
    (cd "$work/alone-qt$qt" && find . ! -type d | sort) >"$work/files-qt$qt"
done
shared=$(comm -12 "$work/files-qt5" "$work/files-qt6")
[ -z "$shared" ] || lumivex_fail "installed by both builds:"$'\n'"$shared"

prefix=$work/prefix
cmake --install "$qt5_build" --prefix "$prefix" >/dev/null
cmake --install "$qt6_build" --prefix "$prefix" >/dev/null
lumivex_check_consumer "$prefix" 5 "$version" "$cxx" "$work/qt5"
lumivex_check_consumer "$prefix" 6 "$version" "$cxx" "$work/qt6"

# Both packages define Lumivex::Lumivex: a project that asks for both gets the first and a refusal.
probe=$(lumivex_probe "$prefix" "$work/probe" "Lumivex" "LumivexQt6")
grep -qx "probe Lumivex: found yes $version, considered .*" <<<"$probe" &&
    grep -qx "probe LumivexQt6: found no, considered .*" <<<"$probe" ||
    lumivex_fail "find_package(Lumivex) then find_package(LumivexQt6):"$'\n'"$probe"
echo "Qt 5 and Qt 6 builds in one prefix: ok"
