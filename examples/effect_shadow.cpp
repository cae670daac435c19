// The glow shadow behind a white card, and its parameters as Qt properties bound to a spin box. Exits 0
// when the glow shows beside the card and not far from it, the card stays white, and the distance set by
// name reaches both the effect and the spin box.

#include "ExampleSupport.h"

#include <Lumivex/GraphicsEffects.h>

#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGraphicsRectItem>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    example::Checks checks;
    QGraphicsScene scene(0, 0, 140, 110);
    auto *card = scene.addRect(QRectF(0, 0, 80, 50), Qt::NoPen, Qt::white);
    card->setPos(30, 30);

    // [snippet: shadow]
    auto *shadow = new GraphicsEffectShadow; // distance 4, radius 10, black at alpha 80 (logical device pixels)
    shadow->setDistance(6); // grows the bounding rectangle, repaints
    shadow->setColor(QColor(0, 0, 0, 120)); // shows at the next repaint
    card->setGraphicsEffect(shadow);
    // [end snippet]
    const QImage image = example::render(scene);
    const QRgb beside = image.pixel(27, 55); // 3 pixels left of the card, within the distance
    checks.expect(image.pixel(70, 55) == qRgb(255, 255, 255), "the card, white");
    checks.expect(qAlpha(beside) > 0 && qRed(beside) == 0 && qGreen(beside) == 0 && qBlue(beside) == 0,
                  "a black glow beside it");
    checks.expect(image.pixel(5, 5) == 0, "nothing past distance + radius (16 pixels)");

    QDoubleSpinBox spinBox;
    // [snippet: shadow-properties]
    QObject::connect(shadow, &GraphicsEffectShadow::distanceChanged, &spinBox, &QDoubleSpinBox::setValue);
    shadow->setProperty("distance", 8); // true: the distance is 8
    // [end snippet]
    checks.expect(shadow->distance() == 8 && spinBox.value() == 8, "distance 8 by name, shown in the spin box");
    checks.expect(shadow->boundingRectFor(card->rect()) == card->rect().adjusted(-18, -18, 18, 18),
                  "the bounding rectangle grown by distance + radius");
    return checks.exitCode();
}
