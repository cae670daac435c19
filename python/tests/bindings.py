# The PyQt and the module under test: PyQt5 and lumivex unless CTest says otherwise (PyQt6, lumivex_qt6).
# The tests spell enums with their scope, which both PyQt5 and PyQt6 accept.
import importlib
import os

PYQT = os.environ.get("LUMIVEX_PYQT", "PyQt5")
QtCore = importlib.import_module(PYQT + ".QtCore")
QtGui = importlib.import_module(PYQT + ".QtGui")
QtWidgets = importlib.import_module(PYQT + ".QtWidgets")
QSignalSpy = importlib.import_module(PYQT + ".QtTest").QSignalSpy
sip = importlib.import_module(PYQT + ".sip")
lumivex = importlib.import_module(os.environ.get("LUMIVEX_PYTHON_MODULE", "lumivex"))
