#!/usr/bin/env bash
# Installs builds with the Python module into one fresh prefix and imports each module from there, with
# nothing of the build trees on the path: its run path has to find the installed library. With a Qt 5 and a
# Qt 6 build, both modules share the prefix.
#   check_install.sh WORK PYTHON PYTHON_DIR BUILD_DIR PYQT MODULE [BUILD_DIR PYQT MODULE ...]
set -euo pipefail
work=$(realpath -m "$1") python=$2 pydir=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
# The work folder is wiped: never a build tree.
[ ! -f "$work/CMakeCache.txt" ] || { echo "check_install.sh: $work is a build tree, not a work folder" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
unset LD_LIBRARY_PATH
export QT_QPA_PLATFORM=offscreen
args=("$@")
for ((i = 0; i < ${#args[@]}; i += 3)); do
    cmake --install "${args[i]}" --prefix "$work/prefix" >/dev/null
done
for ((i = 0; i < ${#args[@]}; i += 3)); do
    pyqt=${args[i + 1]} module=${args[i + 2]}
    (cd "$work" && PYTHONPATH="$work/prefix/$pydir" "$python" "$here/import_check.py" "$work/prefix" "$pyqt" "$module")
    [ -f "$work/prefix/$pydir/$module.pyi" ] || { echo "$module.pyi not installed" >&2; exit 1; }
done
