// The gradient noise effect on a card drawn at opacity 0.7, and the noise on its own on an image. Exits 0
// when the card shows noise within the level its opacity gives, the same on every paint, and nothing is
// added where nothing was drawn.

#include "ExampleSupport.h"

// [snippet: gradient-noise]
#include <Lumivex/GraphicsEffects.h>
// [end snippet]

#include <QtWidgets/QGraphicsRectItem>

#include <algorithm>
#include <cstdlib>

namespace
{
// The largest difference of one colour or alpha channel between the two images, which have one size.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({ largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
        }
    }
    return largest;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    example::Checks checks;
    QGraphicsScene scene(0, 0, 100, 70);
    auto *card = scene.addRect(QRectF(0, 0, 80, 50), Qt::NoPen, QColor(90, 140, 200));
    card->setPos(10, 10);

    // [snippet: gradient-noise]
    card->setOpacity(0.7); // noise level 19
    card->setGraphicsEffect(new GraphicsEffectGradientNoise); // the same pixels on every paint
    // [end snippet]
    const QImage noisy = example::render(scene);
    card->graphicsEffect()->setEnabled(false);
    const QImage plain = example::render(scene);
    card->graphicsEffect()->setEnabled(true);
    const int difference = largestDifference(noisy, plain);
    checks.expect(difference > 0 && difference <= 10, "noise on the card, within half of level 19");
    checks.expect(example::render(scene) == noisy, "the same noise on the next paint");
    checks.expect(noisy.pixel(5, 5) == 0 && noisy.pixel(95, 65) == 0, "none beside the card");

    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(QColor(200, 200, 200));
    const QImage before = image;
    // [snippet: gradient-noise]
    // On its own, on any QImage (other formats are converted and back):
    GraphicsEffectGradientNoise::NoiseEffect noise;
    noise.setLevel(30);
    noise.applyNoise(image);
    // [end snippet]
    QImage again = before;
    noise.applyNoise(again);
    checks.expect(image.format() == QImage::Format_RGB32 && largestDifference(image, before) > 0,
                  "level 30 on an RGB32 image, which stays RGB32");
    checks.expect(again == image, "the same pixels on every pass");
    return checks.exitCode();
}
