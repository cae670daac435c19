#!/usr/bin/env bash
# Installs one build into a scratch prefix and builds and runs the consumer against it, through
# find_package and through pkg-config. Also checks the soname and that only the public API is exported.
#   check_install.sh BUILD_DIR WORK QT_MAJOR VERSION CXX
set -euo pipefail
build_dir=$1 work=$2 qt=$3 version=$4 cxx=$5
source "$(dirname "$0")/consumer.sh"

rm -rf "$work"
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
lumivex_check_consumer "$prefix" "$qt" "$version" "$cxx" "$work"

lumivex_names "$qt"
lib=$(find "$prefix" -name "$soname.*" | head -n 1)
[ -n "$lib" ] || lumivex_fail "no $soname.* in $prefix"
readelf -d "$lib" | grep -q "SONAME.*\[$soname\]" || lumivex_fail "$lib: soname is not $soname"
# Exported symbols: the public functions and classes, and nothing of the private helpers.
exported=$(nm -DC --defined-only "$lib")
for name in ExtractRotation CalculateResizeFactor applyCommonDPI CachedDrawer::paint GraphicsEffectShadow::draw \
    CachedGraphicsItem::paint Lumivex::staticMetaObject; do
    grep -q "$name" <<<"$exported" || lumivex_fail "not exported: $name"
done
if grep -E 'lumivex_detail|fuzzyEqual|anonymous namespace' <<<"$exported"; then
    lumivex_fail "private symbols leak from the library"
fi
echo "install, find_package, pkg-config and exports: ok"
