"""The README's Python quick start, run headless by CTest: exits 0 only when the badge, its shadow and the
drawer's ellipse came out where they should."""
import sys

# [snippet: python-quickstart]
from PyQt5 import QtCore, QtGui, QtWidgets
import lumivex

app = QtWidgets.QApplication([])

class Badge(lumivex.CachedGraphicsObject):      # the cached item: boundingRect() and paintContent()
    def boundingRect(self):
        return QtCore.QRectF(0, 0, 120, 80)

    def paintContent(self, context):            # context.painter, .boundRect, .transform
        context.painter.fillRect(context.boundRect, QtGui.QColor("teal"))

scene = QtWidgets.QGraphicsScene()
view = QtWidgets.QGraphicsView(scene)
view.viewport().installEventFilter(lumivex.GraphicsViewportMouseGuard(view))
badge = Badge()
badge.setCacheType(lumivex.CacheDeferred)       # also lumivex.Lumivex.CacheDeferred, as in C++
shadow = lumivex.GraphicsEffectShadow()
shadow.setBlurRadius(6)
badge.setGraphicsEffect(shadow)                 # the item owns the effect now, as PyQt's rules say
scene.addItem(badge)

# A drawer by hand, with a Python callable as its callback.
drawer = lumivex.CachedDrawer(lambda context: context.painter.drawEllipse(context.boundRect))
drawer.setCacheType(lumivex.CacheImmediate)
drawer.paintNeeded.connect(view.viewport().update)
image = QtGui.QImage(40, 30, QtGui.QImage.Format_ARGB32_Premultiplied)
image.fill(0)
painter = QtGui.QPainter(image)
drawer.paint(lumivex.DrawContext(painter, QtCore.QRectF(0, 0, 40, 30), painter.deviceTransform()))
painter.end()
# [end snippet]

# The ellipse's outline crosses the top edge's middle and leaves the corner empty.
ellipse_ok = QtGui.QColor(image.pixel(20, 0)).alpha() > 0 and image.pixelColor(0, 0).alpha() == 0

# The badge: teal inside; beside it, where the item is not, the shadow's glow is grey and half transparent.
frame = QtGui.QImage(160, 120, QtGui.QImage.Format_ARGB32_Premultiplied)
frame.fill(0)
painter = QtGui.QPainter(frame)
scene.render(painter, QtCore.QRectF(0, 0, 160, 120), QtCore.QRectF(-20, -20, 160, 120))
painter.end()
inside = frame.pixelColor(80, 60)
glow = frame.pixelColor(20 + 120 + 3, 60)
badge_ok = inside == QtGui.QColor("teal") and 0 < glow.alpha() < 255

print("ellipse:", "ok" if ellipse_ok else "wrong", "- badge:", inside.name(), "- glow alpha:", glow.alpha())
sys.exit(0 if ellipse_ok and badge_ok else 1)
