#!/usr/bin/env bash
# Installs a build into a fresh prefix and imports the Python module from there, with nothing of the build
# tree on the path: the run path has to find the installed library.
#   check_install.sh BUILD_DIR WORK PYTHON PYTHON_DIR PYQT MODULE
set -euo pipefail
build=$1 work=$2 python=$3 pydir=$4 pyqt=$5 module=$6
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
unset LD_LIBRARY_PATH
cd "$work"
PYTHONPATH="$work/prefix/$pydir" "$python" -c '
import importlib, sys
QtGui = importlib.import_module(sys.argv[2] + ".QtGui")
QtWidgets = importlib.import_module(sys.argv[2] + ".QtWidgets")
lumivex = importlib.import_module(sys.argv[3])
assert lumivex.__file__.startswith(sys.argv[1]), lumivex.__file__
app = QtWidgets.QApplication([])
assert abs(lumivex.ExtractRotation(QtGui.QTransform().rotate(30)) - 30) < 1e-9
print("import", sys.argv[3], "from", lumivex.__file__, ": ok")
' "$work/prefix" "$pyqt" "$module"
[ -f "$work/prefix/$pydir/$module.pyi" ] || { echo "$module.pyi not installed" >&2; exit 1; }
