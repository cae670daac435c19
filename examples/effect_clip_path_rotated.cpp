// The rotated-path clip: an item drawn through an ellipse that turns about the item's centre. Exits 0 when
// the item shows where the ellipse, as turned, covers it, and not where it no longer does.

#include "ExampleSupport.h"

#include <Lumivex/GraphicsEffects.h>

#include <QtWidgets/QGraphicsRectItem>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    example::Checks checks;
    QGraphicsScene scene(0, 0, 120, 100);
    auto *other = scene.addRect(QRectF(0, 0, 100, 60), Qt::NoPen, QColor(40, 160, 90));
    other->setPos(10, 20);
    const QRgb colour = qRgb(40, 160, 90);
    const QPoint left(15, 50), top(60, 25); // item points (5, 30) and (50, 5), on the ellipse's long and short axis

    // [snippet: clip-path-rotated]
    QPainterPath path;
    path.addEllipse(QRectF(0, 0, 100, 60));
    auto *rotated = new GraphicsEffectClipPathRotated(0.0, path, QPointF(50, 30), QTransform());
    other->setGraphicsEffect(rotated);
    // [end snippet]
    QImage image = example::render(scene);
    checks.expect(image.pixel(left) == colour && image.pixel(top) == colour && image.pixel(12, 22) == 0,
                  "angle 0: inside the ellipse, not in the corner");

    // [snippet: clip-path-rotated]
    rotated->setAngle(90.0);
    other->update(); // the setter requests no repaint
    // [end snippet]
    image = example::render(scene);
    checks.expect(image.pixel(left) == 0 && image.pixel(top) == colour, "angle 90: the ellipse stands upright");
    return checks.exitCode();
}
