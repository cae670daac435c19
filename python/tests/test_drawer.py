# A drawer with a Python callable as its callback, under each policy; its draw contexts; the settle signal;
# exceptions raised in the callback; and the garbage collector's view of a drawer and its callback.
import gc
import weakref

import pytest

from bindings import PYQT, lumivex, QSignalSpy, QtCore, QtGui, QtWidgets, sip

POLICIES = [lumivex.CacheNone, lumivex.CacheImmediate, lumivex.CacheStatic, lumivex.CacheAdaptive,
            lumivex.CacheDeferred]
POLICY_IDS = ["none", "immediate", "static", "adaptive", "deferred"]


def content(context):
    painter = context.painter
    painter.fillRect(QtCore.QRectF(0, 0, 40, 30), QtGui.QColor(30, 140, 90))
    painter.fillRect(QtCore.QRectF(10, 5, 20, 10), QtGui.QColor(230, 200, 20))


class Target:
    """An image with an active painter on it, and a context made in Python for an item of 40 x 30."""

    def __init__(self, transform=QtGui.QTransform()):
        self.image = QtGui.QImage(100, 80, QtGui.QImage.Format.Format_ARGB32_Premultiplied)
        self.image.fill(QtCore.Qt.GlobalColor.transparent)
        self.painter = QtGui.QPainter(self.image)
        self.painter.setTransform(transform)
        self.context = lumivex.DrawContext(self.painter, QtCore.QRectF(0, 0, 40, 30), self.painter.deviceTransform())

    def finish(self):
        self.painter.end()
        return self.image


def direct_image(transform=QtGui.QTransform()):
    target = Target(transform)
    content(target.context)
    return target.finish()


@pytest.mark.parametrize("policy", POLICIES, ids=POLICY_IDS)
def test_python_callback_draws_under_every_policy(policy):
    calls = []

    def callback(context):
        calls.append(context)
        content(context)

    drawer = lumivex.CachedDrawer(callback)
    drawer.setCacheType(policy)
    assert drawer.cacheType() == policy
    target = Target()
    drawer.paint(target.context)
    drawer.paint(target.context)
    # The context the drawer hands over is the very one Python made, whatever painter it carries.
    assert calls and all(context is target.context for context in calls)
    assert target.context.painter is target.painter
    if policy == lumivex.CacheNone:
        assert len(calls) == 2
    elif policy != lumivex.CacheAdaptive:
        calls_after_two = len(calls)
        drawer.paint(target.context)
        assert len(calls) == calls_after_two, "an unchanged frame draws from the kept image"
    # At the device scale a kept image lands pixel for pixel.
    assert target.finish() == direct_image()


def test_invalidate_renders_again():
    calls = []
    drawer = lumivex.CachedDrawer(lambda context: calls.append(1))
    drawer.setCacheType(lumivex.CacheImmediate)
    target = Target()
    drawer.paint(target.context)
    count = len(calls)
    drawer.paint(target.context)
    assert len(calls) == count
    drawer.invalidate()
    assert drawer.isValid()
    drawer.paint(target.context)
    assert len(calls) > count and not drawer.isValid()
    target.finish()


def test_deferred_settle_emits_paint_needed_and_rerenders_sharp():
    drawer = lumivex.CachedDrawer(content)
    drawer.setCacheType(lumivex.CacheDeferred)
    spy = QSignalSpy(drawer.paintNeeded)
    first = Target()
    drawer.paint(first.context)
    first.finish()
    zoomed = QtGui.QTransform.fromScale(2, 2)
    during = Target(zoomed)
    drawer.paint(during.context)
    during.finish()
    assert len(spy) == 0
    # Drawn stretched through the zoom, then asked for once it settles.
    assert spy.wait(2000)
    assert len(spy) == 1
    after = Target(zoomed)
    drawer.paint(after.context)
    assert after.finish() == direct_image(zoomed)


def test_cache_type_property_and_signal():
    drawer = lumivex.CachedDrawer(content)
    seen = []
    drawer.cacheTypeChanged.connect(seen.append)
    drawer.setCacheType(lumivex.CacheStatic)
    drawer.setCacheType(lumivex.CacheStatic)
    assert seen == [lumivex.CacheStatic]
    # PyQt6 cannot turn a QVariant of the enum into Python (it looks the type up by the meta type's
    # name, CacheType, where the enum lives in the namespace Lumivex); cacheType() is the way there.
    if PYQT == "PyQt5":
        assert drawer.property("cacheType") == lumivex.CacheStatic
    assert lumivex.CacheType is lumivex.Lumivex.CacheType
    assert lumivex.CacheDeferred == lumivex.Lumivex.CacheDeferred == 4


@pytest.mark.parametrize("policy", POLICIES, ids=POLICY_IDS)
def test_exception_in_callback_reaches_the_caller_of_paint(policy, reported):
    raising = [True]

    def callback(context):
        content(context)
        if raising[0]:
            raise ValueError("from the callback")

    drawer = lumivex.CachedDrawer(callback)
    drawer.setCacheType(policy)
    target = Target()
    with pytest.raises(ValueError, match="from the callback"):
        drawer.paint(target.context)
    # The host's painter is back and the drawer renders again next time, as after a C++ exception.
    assert target.context.painter is target.painter
    assert drawer.isValid()
    raising[0] = False
    drawer.paint(target.context)
    assert target.finish() == direct_image()
    assert reported == []


def test_exception_in_a_nested_paint_stays_with_its_drawer():
    inner = lumivex.CachedDrawer(lambda context: 1 / 0)
    caught = []

    def outer_callback(context):
        try:
            inner.paint(context)
        except ZeroDivisionError as error:
            caught.append(error)

    outer = lumivex.CachedDrawer(outer_callback)
    target = Target()
    outer.paint(target.context)
    target.finish()
    assert len(caught) == 1


def test_drawer_without_callback_raises_on_paint():
    drawer = lumivex.CachedDrawer(None)
    target = Target()
    with pytest.raises(RuntimeError):
        drawer.paint(target.context)
    assert target.context.painter is target.painter
    target.finish()
    with pytest.raises(TypeError):
        lumivex.CachedDrawer(42)
    with pytest.raises(TypeError):
        drawer.paint(None)


def test_context_keeps_its_own_copies():
    image = QtGui.QImage(10, 10, QtGui.QImage.Format.Format_ARGB32_Premultiplied)
    painter = QtGui.QPainter(image)
    rect = QtCore.QRectF(0, 0, 8, 6)
    transform = QtGui.QTransform.fromScale(2, 3)
    context = lumivex.DrawContext(painter, rect, transform)
    rect.setWidth(1)
    transform.translate(5, 5)
    del rect, transform
    gc.collect()
    assert context.boundRect == QtCore.QRectF(0, 0, 8, 6)
    assert context.transform == QtGui.QTransform.fromScale(2, 3)
    assert context.boundSize() == QtCore.QSize(8, 6)
    assert context.cacheSize() == QtCore.QSize(16, 18)
    # What the getters give is a copy too.
    context.boundRect.setWidth(100)
    assert context.boundRect.width() == 8
    for name, value in (("boundRect", QtCore.QRectF()), ("transform", QtGui.QTransform()), ("painter", None)):
        with pytest.raises(AttributeError):
            setattr(context, name, value)
    # The painter lives as long as the context, whatever Python drops.
    del painter
    gc.collect()
    assert context.painter.isActive()
    context.painter.end()


def test_derived_contexts():
    image = QtGui.QImage(10, 10, QtGui.QImage.Format.Format_ARGB32_Premultiplied)
    painter = QtGui.QPainter(image)
    option = QtWidgets.QStyleOptionGraphicsItem()
    widget = QtWidgets.QWidget()
    text = lumivex.DrawContextText(painter, QtCore.QRectF(0, 0, 4, 4), QtGui.QTransform(), option, widget)
    assert text.widget is widget and text.option is option
    del option, widget
    gc.collect()
    assert text.widget.isWidgetType() and text.option.exposedRect == QtCore.QRectF()
    with pytest.raises(AttributeError):
        text.widget = QtWidgets.QWidget()
    svg = lumivex.DrawContextSVG(painter, QtCore.QRectF(0, 0, 4, 4), QtGui.QTransform(), 7)
    assert svg.svgValue == 7
    seen = []
    drawer = lumivex.CachedDrawer(seen.append)
    drawer.paint(text)
    drawer.paint(svg)
    assert seen == [text, svg] and isinstance(seen[0], lumivex.DrawContextText)
    painter.end()


def test_what_the_library_lends_a_callback_ends_with_the_call():
    kept = []
    drawer = lumivex.CachedDrawer(lambda context: kept.append(context.painter))
    drawer.setCacheType(lumivex.CacheImmediate)
    target = Target()
    drawer.paint(target.context)
    target.finish()
    # The image painter the drawer rendered with is gone; its wrapper says so instead of crashing.
    assert kept and kept[0] is not target.painter
    assert sip.isdeleted(kept[0])
    with pytest.raises(RuntimeError):
        kept[0].isActive()


def test_drawer_held_by_its_own_callback_is_collected():
    class Owner:
        def __init__(self):
            self.drawer = lumivex.CachedDrawer(self.draw)

        def draw(self, context):
            content(context)

    owner = Owner()
    drawer = weakref.ref(owner.drawer)
    probe = weakref.ref(owner)
    target = Target()
    owner.drawer.paint(target.context)
    target.finish()
    del owner
    gc.collect()
    assert probe() is None and drawer() is None


def test_callback_released_with_the_drawer():
    class Callback:
        def __call__(self, context):
            content(context)

    callback = Callback()
    probe = weakref.ref(callback)
    drawer = lumivex.CachedDrawer(callback)
    del callback
    gc.collect()
    assert probe() is not None
    # Deleted from C++ (as a parent deletes it), the drawer still lets its callback go.
    sip.delete(drawer)
    gc.collect()
    assert probe() is None
