# Each effect set from Python on an item of a scene, rendered, against the same scene built and rendered in
# C++ by the reference program: identical pixels. Then the ownership PyQt's rules give an effect.
import gc
import os
import subprocess
import weakref

import pytest

from bindings import lumivex, QtCore, QtGui, QtWidgets, sip



def shadow():
    effect = lumivex.GraphicsEffectShadow()
    effect.setDistance(6)
    effect.setBlurRadius(5)
    effect.setColor(QtGui.QColor(0, 0, 0, 160))
    return effect


def clip_path_rotated():
    path = QtGui.QPainterPath()
    path.addEllipse(QtCore.QRectF(25, 20, 80, 50))
    return lumivex.GraphicsEffectClipPathRotated(30, path, QtCore.QPointF(65, 45), QtGui.QTransform())


# As the reference program makes them, name for name.
EFFECTS = {
    "gradient_noise": lumivex.GraphicsEffectGradientNoise,
    "shadow": shadow,
    "clip": lambda: lumivex.GraphicsEffectClip(QtCore.QRectF(30, 25, 50, 40)),
    "clip_path_rotated": clip_path_rotated,
    "background_color": lambda: lumivex.GraphicsEffectBackgroundColor(QtGui.QColor(250, 230, 120)),
}


def render_scene(effect, ratio=1):
    scene = QtWidgets.QGraphicsScene(0, 0, 160, 120)
    scene.setBackgroundBrush(QtCore.Qt.GlobalColor.white)
    rect = scene.addRect(QtCore.QRectF(20, 15, 90, 60), QtGui.QPen(QtCore.Qt.GlobalColor.black, 2), QtGui.QColor(40, 120, 200))
    scene.addEllipse(QtCore.QRectF(60, 40, 70, 60), QtGui.QPen(QtCore.Qt.PenStyle.NoPen), QtGui.QColor(220, 60, 40, 180))
    rect.setGraphicsEffect(effect)
    image = QtGui.QImage(160 * ratio, 120 * ratio, QtGui.QImage.Format.Format_ARGB32_Premultiplied)
    image.setDevicePixelRatio(ratio)
    image.fill(QtCore.Qt.GlobalColor.transparent)
    painter = QtGui.QPainter(image)
    painter.setRenderHint(QtGui.QPainter.RenderHint.Antialiasing)
    scene.render(painter, QtCore.QRectF(0, 0, 160, 120), QtCore.QRectF(0, 0, 160, 120))
    painter.end()
    return image


@pytest.fixture(scope="module")
def reference_dir(tmp_path_factory):
    directory = tmp_path_factory.mktemp("reference")
    subprocess.run([os.environ["LUMIVEX_REFERENCE"], "effects", str(directory)], check=True,
                   env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    return directory


@pytest.mark.parametrize("ratio", [1, 2], ids=["ratio 1", "ratio 2"])
@pytest.mark.parametrize("name", sorted(EFFECTS))
def test_effect_renders_as_in_cpp(name, ratio, reference_dir, tmp_path):
    image = render_scene(EFFECTS[name](), ratio)
    # Both through PNG, so that both go through the same conversion.
    assert image.save(str(tmp_path / "python.png"))
    actual = QtGui.QImage(str(tmp_path / "python.png"))
    expected = QtGui.QImage(str(reference_dir / (name + ("@2x" if ratio == 2 else "") + ".png")))
    assert not expected.isNull()
    assert actual.size() == expected.size()
    # The effect did something: the scene without it differs.
    plain = render_scene(None, ratio)
    assert plain.save(str(tmp_path / "plain.png"))
    assert QtGui.QImage(str(tmp_path / "plain.png")) != expected
    assert actual == expected


def test_effect_types_survive_the_round_trip():
    scene = QtWidgets.QGraphicsScene()
    for make in EFFECTS.values():
        effect = make()
        item = scene.addRect(0, 0, 10, 10)
        item.setGraphicsEffect(effect)
        assert item.graphicsEffect() is effect
        assert type(item.graphicsEffect()) is type(effect)


def test_properties_and_signals():
    effect = shadow()
    seen = []
    effect.distanceChanged.connect(seen.append)
    effect.setDistance(9.5)
    assert effect.distance() == 9.5 and seen == [9.5]
    assert effect.property("blurRadius") == 5
    clip = lumivex.GraphicsEffectClip(QtCore.QRectF(1, 2, 3, 4))
    rects = []
    clip.clipRectChanged.connect(rects.append)
    clip.setClipRect(QtCore.QRectF(0, 0, 5, 5))
    assert rects == [QtCore.QRectF(0, 0, 5, 5)] and clip.clipRect() == QtCore.QRectF(0, 0, 5, 5)
    grown = effect.boundingRectFor(QtCore.QRectF(0, 0, 10, 10))
    assert grown.contains(QtCore.QRectF(0, 0, 10, 10)) and grown != QtCore.QRectF(0, 0, 10, 10)


def test_noise_effect_api():
    noise = lumivex.GraphicsEffectGradientNoise.NoiseEffect()
    noise.setLevel(20)
    assert noise.level() == 20
    table = noise.table()
    assert isinstance(table, list) and len(table) > 0 and all(isinstance(v, int) for v in table)
    assert all(-20 <= v <= 20 for v in table)
    values = [noise.random(-3, 3) for _ in range(50)]
    assert all(-3 <= v <= 3 for v in values) and len(set(values)) > 1
    image = QtGui.QImage(8, 8, QtGui.QImage.Format.Format_ARGB32_Premultiplied)
    image.fill(QtGui.QColor(128, 128, 128))
    before = QtGui.QImage(image)
    noise.applyNoise(image)
    assert image != before


@pytest.mark.parametrize("order", ["scene first", "item first", "effect replaced", "effect deleted",
                                   "python reference dropped"])
def test_an_effect_set_on_an_item_belongs_to_it(order):
    scene = QtWidgets.QGraphicsScene()
    item = scene.addRect(0, 0, 10, 10)
    effect = shadow()
    # Python-side state on the wrapper shows whether the wrapper outlives what it wraps.
    probe = weakref.ref(effect)
    item.setGraphicsEffect(effect)
    assert not sip.ispyowned(effect)
    if order == "scene first":
        del scene
        gc.collect()
        assert sip.isdeleted(effect)
    elif order == "item first":
        scene.removeItem(item)
        del item
        gc.collect()
        assert sip.isdeleted(effect)
    elif order == "effect replaced":
        item.setGraphicsEffect(lumivex.GraphicsEffectBackgroundColor(QtGui.QColor("red")))
        assert sip.isdeleted(effect)
        assert isinstance(item.graphicsEffect(), lumivex.GraphicsEffectBackgroundColor)
    elif order == "effect deleted":
        sip.delete(effect)
        assert item.graphicsEffect() is None
        render_scene(None)
    elif order == "python reference dropped":
        del effect
        gc.collect()
        # Still alive: the item owns it.
        assert probe() is not None and not sip.isdeleted(probe())
        assert item.graphicsEffect() is probe()
        del scene
        gc.collect()
    # Whatever went first, nothing is left to leak: the wrapper goes with its C++ object.
    effect = None
    gc.collect()
    assert probe() is None or sip.isdeleted(probe())


def test_output_cache_budget():
    default = lumivex.EffectOutputCacheBudget()
    assert default == 64 * 1024 * 1024
    scene = QtWidgets.QGraphicsScene(0, 0, 80, 60)
    item = scene.addRect(10, 10, 40, 30, QtGui.QPen(QtCore.Qt.PenStyle.NoPen), QtGui.QBrush(QtGui.QColor("teal")))
    item.setGraphicsEffect(shadow())
    image = QtGui.QImage(80, 60, QtGui.QImage.Format.Format_ARGB32_Premultiplied)
    try:
        # The first paints render and record; the output is kept from then on.
        for _ in range(3):
            image.fill(0)
            painter = QtGui.QPainter(image)
            scene.render(painter)
            painter.end()
        assert lumivex.EffectOutputCacheUsage() > 0
        lumivex.SetEffectOutputCacheBudget(0)
        assert lumivex.EffectOutputCacheBudget() == 0 and lumivex.EffectOutputCacheUsage() == 0
    finally:
        lumivex.SetEffectOutputCacheBudget(default)
    assert lumivex.EffectOutputCacheBudget() == default
