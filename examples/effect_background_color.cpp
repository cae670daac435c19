// The background colour behind a half-transparent badge, an ellipse centred on its item's origin. Exits 0
// when the colour fills the bounding rectangle at full opacity and the badge is drawn over it.

#include "ExampleSupport.h"

#include <Lumivex/GraphicsEffects.h>

#include <QtWidgets/QGraphicsEllipseItem>

#include <cmath>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    example::Checks checks;
    QGraphicsScene scene(0, 0, 100, 60);
    auto *badge = scene.addEllipse(QRectF(-40, -25, 80, 50), Qt::NoPen, QColor(0, 0, 255));
    badge->setPos(50, 30);
    badge->setOpacity(0.5);

    // [snippet: background-color]
    badge->setGraphicsEffect(new GraphicsEffectBackgroundColor(QColor(255, 255, 200)));
    // [end snippet]
    const QImage image = example::render(scene);
    checks.expect(image.pixel(12, 7) == qRgb(255, 255, 200), "the colour, opaque, in the rectangle's corner");
    const QRgb centre = image.pixel(50, 30);
    // Half way from (255, 255, 200) to (0, 0, 255), rounded either way.
    checks.expect(qAlpha(centre) == 255 && std::abs(qRed(centre) - 127.5) < 1 && std::abs(qGreen(centre) - 127.5) < 1
                      && std::abs(qBlue(centre) - 227.5) < 1,
                  "the badge over it at half opacity");
    checks.expect(image.pixel(5, 2) == 0, "nothing outside the bounding rectangle");
    return checks.exitCode();
}
