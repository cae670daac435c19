#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then builds and runs a consumer against it twice:
# through find_package(Lumivex) and through pkg-config. Also checks that only the public API is exported.
set -euo pipefail
build_dir=$1 consumer_src=$2 work=$3 cxx=$5

rm -rf "$work"
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

cmake -S "$consumer_src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$prefix/lib:$prefix/lib64:${LD_LIBRARY_PATH:-}" "$work/cmake-build/consumer"

pc_dir=$(dirname "$(find "$prefix" -name lumivex.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs lumivex)
# shellcheck disable=SC2086
"$cxx" -std=c++17 "$consumer_src/main.cpp" -o "$work/consumer-pc" $flags
LD_LIBRARY_PATH="$pc_dir/..:${LD_LIBRARY_PATH:-}" "$work/consumer-pc"

lib=$(find "$prefix" -name 'libLumivex.so.*.*' | head -n 1)
readelf -d "$lib" | grep -q 'SONAME.*libLumivex.so.1' || { echo "missing soname libLumivex.so.1"; exit 1; }
# Exported symbols: the public functions and classes, and nothing of the private helpers.
exported=$(nm -DC --defined-only "$lib")
for name in ExtractRotation CalculateResizeFactor applyCommonDPI CachedDrawer::paint GraphicsEffectShadow::draw; do
    grep -q "$name" <<<"$exported" || { echo "not exported: $name"; exit 1; }
done
if grep -E 'lumivex_detail|fuzzyEqual|anonymous namespace' <<<"$exported"; then
    echo "private symbols leak from the library"; exit 1
fi
echo "install, find_package, pkg-config and exports: ok"
