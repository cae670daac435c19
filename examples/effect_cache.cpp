// The effect output cache: a shadowed card rendered twice keeps its output once, an item changed behind
// Qt's back (no event loop, no view) shows changed, and a budget of 0 frees everything. Exits 0 when the
// card shows its new colour, the cache holds the output of the card alone, and nothing after budget 0.

#include "ExampleSupport.h"

#include <Lumivex/GraphicsEffects.h>

#include <QtWidgets/QGraphicsRectItem>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    example::Checks checks;
    QGraphicsScene scene(0, 0, 140, 110);
    auto *card = scene.addRect(QRectF(30, 30, 80, 50), Qt::NoPen, Qt::white);
    card->setGraphicsEffect(new GraphicsEffectShadow);
    example::render(scene);
    example::render(scene);
    card->setBrush(Qt::yellow);
    const QImage image = example::render(scene);
    checks.expect(image.pixel(70, 55) == qRgb(255, 255, 0), "the card in its new colour");

    // [snippet: effect-cache]
    SetEffectOutputCacheBudget(16 << 20); // bytes for all kept outputs together (default 64 MiB)
    const qint64 held = EffectOutputCacheUsage(); // what they take now
    SetEffectOutputCacheBudget(0); // keep nothing: every paint renders afresh
    // [end snippet]
    // The rendering of the card and its glow: 108 x 78 and 116 x 86 pixels, and a recording.
    const qint64 images = qint64(108 * 78 + 116 * 86) * 4;
    checks.expect(held >= images && held < images + 4096, "the card's output kept");
    checks.expect(EffectOutputCacheUsage() == 0 && EffectOutputCacheBudget() == 0, "nothing kept at budget 0");
    return checks.exitCode();
}
