#!/usr/bin/env python3
"""A small canvas from Python: the five effects on shapes, a cached item of many strokes that re-renders
sharp once a zoom settles, and the mouse guard on the viewport. Wheel to zoom, drag to pan.

    python3 demo/canvas.py                      # a window
    python3 demo/canvas.py --screenshot out.png # headless: renders the canvas once, exits 0 if it drew
    python3 demo/canvas.py --qt6                # PyQt6 and lumivex_qt6 instead of PyQt5 and lumivex

Needs the module on the path (see the README's Python section).
"""
import argparse
import math
import os
import sys

if "--qt6" in sys.argv:
    from PyQt6 import QtCore, QtGui, QtWidgets
    import lumivex_qt6 as lumivex
else:
    from PyQt5 import QtCore, QtGui, QtWidgets
    import lumivex


class Rosette(lumivex.CachedGraphicsObject):
    """Hundreds of antialiased strokes: slow to draw directly, cheap from the drawer's kept image."""

    def __init__(self, radius=110):
        super().__init__()
        self.radius = radius
        self.setCacheType(lumivex.CacheDeferred)
        self.setFlag(QtWidgets.QGraphicsItem.GraphicsItemFlag.ItemIsMovable)

    def boundingRect(self):
        return QtCore.QRectF(-self.radius, -self.radius, 2 * self.radius, 2 * self.radius)

    def paintContent(self, context):
        painter = context.painter
        painter.setRenderHint(QtGui.QPainter.RenderHint.Antialiasing)
        r = self.radius
        for i in range(360):
            angle = math.radians(i * 7.3)
            hue = (i * 11) % 360
            painter.setPen(QtGui.QPen(QtGui.QColor.fromHsv(hue, 180, 220, 160), 1.2))
            painter.drawLine(QtCore.QPointF(r * 0.2 * math.cos(angle), r * 0.2 * math.sin(angle)),
                             QtCore.QPointF(r * 0.95 * math.cos(angle * 3), r * 0.95 * math.sin(angle * 3)))


def shape(scene, x, y, color, effect, label):
    item = scene.addRect(QtCore.QRectF(0, 0, 120, 80), QtGui.QPen(QtGui.QColor(30, 30, 30), 2), color)
    item.setPos(x, y)
    item.setFlag(QtWidgets.QGraphicsItem.GraphicsItemFlag.ItemIsMovable)
    item.setToolTip(label)
    # The item takes the effect over: nothing on the Python side needs to keep it.
    item.setGraphicsEffect(effect)
    return item


def build_scene():
    scene = QtWidgets.QGraphicsScene(-40, -40, 760, 320)
    scene.setBackgroundBrush(QtGui.QColor(245, 245, 240))

    shadow = lumivex.GraphicsEffectShadow()
    shadow.setDistance(8)
    shadow.setBlurRadius(6)
    shadow.setColor(QtGui.QColor(0, 0, 0, 150))
    clip_path = QtGui.QPainterPath()
    clip_path.addEllipse(QtCore.QRectF(5, 5, 110, 70))

    shape(scene, 0, 0, QtGui.QColor(70, 130, 200), lumivex.GraphicsEffectGradientNoise(), "gradient noise")
    shape(scene, 160, 0, QtGui.QColor(230, 170, 60), shadow, "shadow")
    shape(scene, 320, 0, QtGui.QColor(90, 180, 110), lumivex.GraphicsEffectClip(QtCore.QRectF(10, 10, 70, 50)),
          "rectangle clip")
    shape(scene, 0, 140, QtGui.QColor(200, 80, 90),
          lumivex.GraphicsEffectClipPathRotated(25, clip_path, QtCore.QPointF(60, 40), QtGui.QTransform()),
          "rotated path clip")
    shape(scene, 160, 140, QtGui.QColor(140, 90, 200, 140),
          lumivex.GraphicsEffectBackgroundColor(QtGui.QColor(255, 240, 160)), "background colour")

    rosette = Rosette()
    rosette.setPos(560, 120)
    scene.addItem(rosette)
    return scene


class Canvas(QtWidgets.QGraphicsView):
    def __init__(self, scene):
        super().__init__(scene)
        self.setRenderHint(QtGui.QPainter.RenderHint.Antialiasing)
        self.setDragMode(QtWidgets.QGraphicsView.DragMode.ScrollHandDrag)
        self.setTransformationAnchor(QtWidgets.QGraphicsView.ViewportAnchor.AnchorUnderMouse)
        # A drag that leaves the viewport keeps going; the view owns the guard.
        self.viewport().installEventFilter(lumivex.GraphicsViewportMouseGuard(self))

    def wheelEvent(self, event):
        factor = 1.15 ** (event.angleDelta().y() / 120)
        self.scale(factor, factor)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--screenshot", metavar="PNG", help="render once to PNG, without a window, and exit")
    parser.add_argument("--qt6", action="store_true", help="PyQt6 and lumivex_qt6 (read before the imports)")
    args = parser.parse_args(argv[1:])
    if args.screenshot:
        os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    app = QtWidgets.QApplication(argv[:1])
    scene = build_scene()
    view = Canvas(scene)
    view.resize(800, 340)
    view.setWindowTitle("Lumivex from Python")
    if not args.screenshot:
        view.show()
        return app.exec()

    image = QtGui.QImage(800, 340, QtGui.QImage.Format.Format_ARGB32_Premultiplied)
    image.fill(QtCore.Qt.GlobalColor.white)
    painter = QtGui.QPainter(image)
    scene.render(painter, QtCore.QRectF(image.rect()), scene.sceneRect())
    painter.end()
    # Drew something of every colour it should: the backdrop alone would be one colour.
    colours = {image.pixel(x, y) for x in range(0, 800, 7) for y in range(0, 340, 7)}
    if len(colours) < 50 or not image.save(args.screenshot):
        print("canvas.py: the canvas did not render", file=sys.stderr)
        return 1
    print("canvas.py: wrote", args.screenshot)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
