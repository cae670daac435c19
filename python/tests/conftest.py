# One QApplication for every test of a run; the offscreen platform comes from CTest's environment.
import os
import sys

import pytest

from bindings import QtWidgets


@pytest.fixture(scope="session", autouse=True)
def app():
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    application = QtWidgets.QApplication.instance() or QtWidgets.QApplication(sys.argv[:1])
    yield application


@pytest.fixture
def reported(monkeypatch):
    """The exceptions that reach sys.excepthook during a test, instead of being printed."""
    seen = []
    monkeypatch.setattr(sys, "excepthook", lambda kind, value, traceback: seen.append(value))
    return seen
