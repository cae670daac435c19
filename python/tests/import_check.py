# Imports the module from an installed prefix and calls into it: python3 import_check.py PREFIX PYQT MODULE.
# Run with nothing of the build tree on the path, so the module's run path must find the installed library.
import importlib
import sys

prefix, pyqt, module = sys.argv[1:4]
QtGui = importlib.import_module(pyqt + ".QtGui")
QtWidgets = importlib.import_module(pyqt + ".QtWidgets")
lumivex = importlib.import_module(module)
assert lumivex.__file__.startswith(prefix), lumivex.__file__
app = QtWidgets.QApplication(sys.argv[:1])
assert abs(lumivex.ExtractRotation(QtGui.QTransform().rotate(30)) - 30) < 1e-9
drawer = lumivex.CachedDrawer(lambda context: None)
assert drawer.cacheType() == lumivex.CacheNone
print("import", module, "from", lumivex.__file__ + ": ok")
