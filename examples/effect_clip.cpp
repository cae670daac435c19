// The rectangle clip on a photo-sized item. Exits 0 when the item shows inside the clip rectangle and
// nowhere else, also after the rectangle is moved.

#include "ExampleSupport.h"

#include <Lumivex/GraphicsEffects.h>

#include <QtWidgets/QGraphicsRectItem>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    example::Checks checks;
    QGraphicsScene scene(0, 0, 120, 120);
    auto *photo = scene.addRect(QRectF(0, 0, 100, 100), Qt::NoPen, QColor(200, 120, 40));
    photo->setPos(10, 10);
    const QRgb colour = qRgb(200, 120, 40);

    // [snippet: clip]
    auto *clip = new GraphicsEffectClip(QRectF(0, 0, 50, 50)); // item coordinates
    photo->setGraphicsEffect(clip);
    // [end snippet]
    QImage image = example::render(scene);
    checks.expect(image.pixel(35, 35) == colour && image.pixel(85, 85) == 0, "the top-left quarter only");

    // [snippet: clip]
    clip->setClipRect(QRectF(50, 50, 50, 50));
    photo->update(); // the setter requests no repaint
    // [end snippet]
    image = example::render(scene);
    checks.expect(image.pixel(35, 35) == 0 && image.pixel(85, 85) == colour, "then the bottom-right quarter only");
    return checks.exitCode();
}
