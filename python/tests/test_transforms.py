# The transform functions from Python against the library's own results for the same table, which the C++
# reference program prints: every number must be the very same double.
import json
import math
import os
import subprocess

import pytest

from bindings import lumivex, QtCore, QtGui



def reference():
    output = subprocess.run([os.environ["LUMIVEX_REFERENCE"], "transforms"], check=True, capture_output=True,
                            env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    return json.loads(output)


REFERENCE = reference()


def matrix(t):
    return [t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()]


def same(actual, expected):
    # The reference writes each double with 17 digits, which read back as the very same double; NaN and
    # infinities as text too.
    expected = [float(e) for e in expected]
    assert len(actual) == len(expected)
    for a, e in zip(actual, expected):
        assert (math.isnan(a) and math.isnan(e)) or a == e, (actual, expected)


@pytest.mark.parametrize("case", REFERENCE["cases"], ids=lambda case: ",".join(case["transform"]))
def test_transform_functions_match_cpp(case):
    t = QtGui.QTransform(*[float(m) for m in case["transform"]])
    rect = QtCore.QRectF(10, 20, 200, 100)
    scale = lumivex.ExtractScale(t)
    translate = lumivex.ExtractTranslate(t)
    rescaled = QtCore.QSizeF(scale.width() * 2 + 1, scale.height() + 3)

    same([lumivex.ExtractRotation(t)], [case["rotation"]])
    same([scale.width(), scale.height()], case["scale"])
    same([translate.x(), translate.y()], case["translate"])
    same(matrix(lumivex.SetRotation(t, 60)), case["setRotation"])
    same(matrix(lumivex.FromUniform(rect, t)), case["fromUniform"])
    same(matrix(lumivex.ToUniform(rect, t)), case["toUniform"])
    same(matrix(lumivex.RescaleTransform(QtCore.QSizeF(40, 30), rescaled, False)), case["rescale"])
    same(matrix(lumivex.RescaleTransform(QtCore.QSizeF(40, 30), rescaled, True)), case["rescaleKeep"])


def test_resize_factor_matches_cpp_for_every_section():
    assert len(REFERENCE["resize"]) == 2 * 10  # NoSection .. TitleBarArea
    for case in REFERENCE["resize"]:
        factor = lumivex.CalculateResizeFactor(QtCore.QPointF(10, 10), QtCore.QPointF(110, 60),
                                               QtCore.QPointF(160, 45), case["keep"],
                                               QtCore.Qt.WindowFrameSection(case["section"]))
        same([factor.width(), factor.height()], case["factor"])


def test_common_dpi_changes_the_image_in_place():
    image = QtGui.QImage(4, 4, QtGui.QImage.Format.Format_ARGB32)
    image.setDotsPerMeterX(1)
    lumivex.applyCommonDPI(image)
    assert image.dotsPerMeterX() > 1
    assert image.dotsPerMeterX() == image.dotsPerMeterY()
