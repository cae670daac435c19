#!/usr/bin/env bash
# Checks the Debian packages in DEB_DIR (scripts/packages): a runtime and a development package per Qt
# major with the dependencies a user needs, no file in two of them, all four installable together; then
# unpacks them into a scratch root and builds and runs the consumer against each Qt build there.
#   check_packages.sh DEB_DIR WORK
set -euo pipefail
deb_dir=$(cd "$1" && pwd) work=$2   # apt-get takes a file for a package name only by its path
source "$(dirname "$0")/consumer.sh"

deb_file()
{
    local files
    files=$(find "$deb_dir" -maxdepth 1 -name "$1_*.deb")
    [ "$(wc -w <<<"$files")" -eq 1 ] || lumivex_fail "expected one $1_*.deb in $deb_dir: $files"
    echo "$files"
}

# The package names in a Depends field, alternatives included, without versions.
depends_names()
{
    dpkg-deb -f "$1" Depends | tr ',|' '\n' | sed -E 's/^ *([^ ]+).*/\1/'
}

# check_depends DEB REQUIRED... -- FORBIDDEN_PATTERN
check_depends()
{
    local deb=$1 names name
    shift
    names=$(depends_names "$deb")
    while [ "$1" != -- ]; do
        grep -qx "$1" <<<"$names" || lumivex_fail "$(basename "$deb") does not depend on $1: ${names//$'\n'/ }"
        shift
    done
    if grep -E "$2" <<<"$names"; then lumivex_fail "$(basename "$deb") depends on the other Qt"; fi
}

runtime5=$(deb_file liblumivex1) dev5=$(deb_file liblumivex-dev)
runtime6=$(deb_file liblumivexqt6-1) dev6=$(deb_file liblumivexqt6-dev)
version=$(dpkg-deb -f "$runtime5" Version)
check_depends "$runtime5" libc6 libstdc++6 libqt5core5a libqt5gui5 libqt5widgets5 -- '^libqt6'
check_depends "$runtime6" libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 -- '^libqt5'
check_depends "$dev5" liblumivex1 qtbase5-dev -- '^(qt6|libqt6|liblumivexqt6)'
check_depends "$dev6" liblumivexqt6-1 qt6-base-dev -- '^(qtbase5|libqt5|liblumivex1$)'
# The development package needs exactly its own build's library: a newer one may have grown symbols.
dpkg-deb -f "$dev5" Depends | grep -q "liblumivex1 (= $version)" || lumivex_fail "liblumivex-dev: not = $version"
dpkg-deb -f "$dev6" Depends | grep -q "liblumivexqt6-1 (= $version)" || lumivex_fail "liblumivexqt6-dev: not = $version"

rm -rf "$work"
mkdir -p "$work"
for deb in "$runtime5" "$dev5" "$runtime6" "$dev6"; do
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' >>"$work/files"
done
shared=$(sort "$work/files" | uniq -d)
[ -z "$shared" ] || lumivex_fail "files in two packages:"$'\n'"$shared"
# What `apt-get install ./*.deb` would do; -s only reports, installs nothing.
apt-get install -s -q "$runtime5" "$dev5" "$runtime6" "$dev6" >"$work/apt.log" 2>&1 ||
    lumivex_fail "the four packages cannot be installed together:"$'\n'"$(cat "$work/apt.log")"

root=$work/root
for deb in "$runtime5" "$dev5" "$runtime6" "$dev6"; do
    dpkg-deb -x "$deb" "$root"
done
lumivex_check_consumer "$root/usr" 5 "$version" "${CXX:-c++}" "$work/qt5"
lumivex_check_consumer "$root/usr" 6 "$version" "${CXX:-c++}" "$work/qt6"
echo "Debian packages $version for Qt 5 and Qt 6: ok"
