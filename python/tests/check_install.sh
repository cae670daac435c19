#!/usr/bin/env bash
# Installs a build into a fresh prefix and imports the Python module from there, with nothing of the build
# tree on the path: the run path has to find the installed library.
#   check_install.sh BUILD_DIR WORK PYTHON PYTHON_DIR
set -euo pipefail
build=$1 work=$2 python=$3 pydir=$4
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
unset LD_LIBRARY_PATH
cd "$work"
PYTHONPATH="$work/prefix/$pydir" "$python" -c '
import sys
from PyQt5 import QtGui, QtWidgets
import lumivex
assert lumivex.__file__.startswith(sys.argv[1]), lumivex.__file__
app = QtWidgets.QApplication([])
assert abs(lumivex.ExtractRotation(QtGui.QTransform().rotate(30)) - 30) < 1e-9
print("import lumivex from", lumivex.__file__, ": ok")
' "$work/prefix"
[ -f "$work/prefix/$pydir/lumivex.pyi" ] || { echo "lumivex.pyi not installed" >&2; exit 1; }
