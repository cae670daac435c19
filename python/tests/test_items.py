# The ready-made cached items subclassed in Python, and the mouse guard on a view.
import gc
import weakref

import pytest

from bindings import PYQT, lumivex, QtCore, QtGui, QtWidgets, sip


POLICIES = [lumivex.CacheNone, lumivex.CacheImmediate, lumivex.CacheStatic, lumivex.CacheAdaptive,
            lumivex.CacheDeferred]
POLICY_IDS = ["none", "immediate", "static", "adaptive", "deferred"]


def paint_badge(painter):
    painter.fillRect(QtCore.QRectF(5, 5, 50, 30), QtGui.QColor(200, 60, 120))
    painter.fillRect(QtCore.QRectF(15, 10, 20, 20), QtGui.QColor(20, 60, 200))


def mixin(base):
    class Badge(base):
        """Content at (5, 5) .. (55, 35), in item coordinates, whatever the drawer renders into."""

        def __init__(self):
            super().__init__()
            self.contexts = []
            self.fail = False

        def boundingRect(self):
            return QtCore.QRectF(5, 5, 50, 30)

        def paintContent(self, context):
            self.contexts.append(context)
            if self.fail:
                raise RuntimeError("from paintContent")
            assert context.boundRect == self.boundingRect()
            paint_badge(context.painter)

    return Badge


ITEM_TYPES = [mixin(lumivex.CachedGraphicsItem), mixin(lumivex.CachedGraphicsObject)]


def render(scene):
    image = QtGui.QImage(80, 60, QtGui.QImage.Format.Format_ARGB32_Premultiplied)
    image.fill(QtCore.Qt.GlobalColor.white)
    painter = QtGui.QPainter(image)
    scene.render(painter, QtCore.QRectF(0, 0, 80, 60), QtCore.QRectF(0, 0, 80, 60))
    painter.end()
    return image


def expected_image():
    image = QtGui.QImage(80, 60, QtGui.QImage.Format.Format_ARGB32_Premultiplied)
    image.fill(QtCore.Qt.GlobalColor.white)
    painter = QtGui.QPainter(image)
    paint_badge(painter)
    painter.end()
    return image


def scene_with(item):
    scene = QtWidgets.QGraphicsScene(0, 0, 80, 60)
    scene.addItem(item)
    return scene


@pytest.mark.parametrize("item_type", ITEM_TYPES, ids=["item", "object"])
@pytest.mark.parametrize("policy", POLICIES, ids=POLICY_IDS)
def test_python_subclass_paints_through_its_drawer(item_type, policy):
    item = item_type()
    item.setCacheType(policy)
    assert item.cacheType() == policy
    scene = scene_with(item)
    assert render(scene) == expected_image()
    assert item.contexts


def test_invalidate_content_and_the_object_signal():
    item = ITEM_TYPES[1]()
    seen = []
    item.cacheTypeChanged.connect(seen.append)
    item.setCacheType(lumivex.CacheImmediate)
    assert seen == [lumivex.CacheImmediate]
    # PyQt6 cannot turn a QVariant of the enum into Python (it looks the type up by the meta type's
    # name, CacheType, where the enum lives in the namespace Lumivex); cacheType() is the way there.
    if PYQT == "PyQt5":
        assert item.property("cacheType") == lumivex.CacheImmediate
    scene = scene_with(item)
    render(scene)
    count = len(item.contexts)
    render(scene)
    assert len(item.contexts) == count
    item.invalidateContent()
    render(scene)
    assert len(item.contexts) > count


@pytest.mark.parametrize("item_type", ITEM_TYPES, ids=["item", "object"])
def test_exception_in_paint_content_goes_to_excepthook(item_type, reported):
    item = item_type()
    item.setCacheType(lumivex.CacheImmediate)
    item.fail = True
    scene = scene_with(item)
    render(scene)
    assert [str(error) for error in reported] == ["from paintContent"]
    # The next frame renders again and shows the content.
    item.fail = False
    item.invalidateContent()
    assert render(scene) == expected_image()


def test_context_lent_to_paint_content_ends_with_the_call():
    item = ITEM_TYPES[0]()
    scene = scene_with(item)
    render(scene)
    context = item.contexts[-1]
    assert sip.isdeleted(context)
    with pytest.raises(RuntimeError):
        context.boundRect


def test_items_go_with_their_scene():
    item = ITEM_TYPES[1]()
    probe = weakref.ref(item)
    scene = scene_with(item)
    render(scene)
    del item
    gc.collect()
    assert probe() is not None, "the scene owns the item"
    del scene
    gc.collect()
    assert probe() is None or sip.isdeleted(probe())


def test_python_item_paint_rejects_no_painter():
    item = ITEM_TYPES[0]()
    with pytest.raises(TypeError):
        item.paint(None, QtWidgets.QStyleOptionGraphicsItem(), None)


def send_mouse(widget, kind, button):
    pos = QtCore.QPointF(10, 10)
    event = QtGui.QMouseEvent(kind, pos, QtCore.QPointF(widget.mapToGlobal(pos.toPoint())), button,
                              button if kind == QtCore.QEvent.Type.MouseButtonPress else QtCore.Qt.MouseButton.NoButton,
                              QtCore.Qt.KeyboardModifier.NoModifier)
    QtWidgets.QApplication.sendEvent(widget, event)


def test_mouse_guard_grabs_the_viewport_for_a_left_drag():
    scene = QtWidgets.QGraphicsScene(0, 0, 100, 100)
    view = QtWidgets.QGraphicsView(scene)
    guard = lumivex.GraphicsViewportMouseGuard(view)
    view.viewport().installEventFilter(guard)
    view.show()
    assert type(view.findChild(lumivex.GraphicsViewportMouseGuard)) is lumivex.GraphicsViewportMouseGuard
    send_mouse(view.viewport(), QtCore.QEvent.Type.MouseButtonPress, QtCore.Qt.MouseButton.RightButton)
    assert QtWidgets.QWidget.mouseGrabber() is None
    send_mouse(view.viewport(), QtCore.QEvent.Type.MouseButtonPress, QtCore.Qt.MouseButton.LeftButton)
    assert QtWidgets.QWidget.mouseGrabber() is view.viewport()
    send_mouse(view.viewport(), QtCore.QEvent.Type.MouseButtonRelease, QtCore.Qt.MouseButton.LeftButton)
    assert QtWidgets.QWidget.mouseGrabber() is None
    # Owned by the view, it goes with it.
    assert not sip.ispyowned(guard)
    view.deleteLater()
    del view
    QtCore.QCoreApplication.sendPostedEvents(None, QtCore.QEvent.Type.DeferredDelete)
    assert sip.isdeleted(guard)
    with pytest.raises(TypeError):
        lumivex.GraphicsViewportMouseGuard().eventFilter(None, None)
