// A cached item: content drawn once into an image at the device's physical resolution and shown from it,
// at device pixel ratio 2 as on a HiDPI screen. Exits 0 when every paint has the very pixels of drawing the
// content directly, except the one right after a zoom, which CacheDeferred shows stretched until it settles.

#include "ExampleSupport.h"

// [snippet: cached-item]
#include <Lumivex/CachedGraphicsItem.h>
// [end snippet]

namespace
{
// Stripes half a unit wide: at device pixel ratio 2 one physical pixel each, which an image at logical
// resolution cannot hold. Every edge is a multiple of 1/2, so that the pixels are exact at the zooms used.
void drawStripes(QPainter *painter, const QRectF &rect, const QColor &color)
{
    painter->setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < rect.width(); ++i)
        painter->fillRect(QRectF(rect.left() + i, rect.top(), 0.5, rect.height()), color);
}
} // namespace

// [snippet: cached-item]
class StripesItem : public CachedGraphicsItem
{
public:
    StripesItem() { setCacheType(CacheDeferred); }
    QRectF boundingRect() const override { return m_rect; }
    void setColor(const QColor &color)
    {
        m_color = color;
        invalidateContent(); // re-rendered at the next paint, which it schedules
    }

protected:
    // In item coordinates, onto the screen or into the cached image.
    void paintContent(DrawContext *context) override { drawStripes(context->painter, m_rect, m_color); }

private:
    QRectF m_rect { -30, -20, 60, 40 }; // anywhere in item coordinates
    QColor m_color = Qt::darkBlue;
};
// [end snippet]

namespace
{
// What the scene shows of @p item at @p zoom and @p ratio when its content is painted directly, without the
// item and its drawer.
QImage drawnDirectly(const QGraphicsScene &scene, const StripesItem *item, const QColor &color, double zoom,
                     double ratio)
{
    QImage image = example::blankImage(scene, zoom, ratio);
    QPainter painter(&image);
    painter.scale(zoom, zoom);
    painter.translate(item->pos() - scene.sceneRect().topLeft());
    drawStripes(&painter, item->boundingRect(), color);
    painter.end();
    return image;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    example::Checks checks;
    QGraphicsScene scene(-40, -30, 80, 60);
    auto *item = new StripesItem;
    item->setPos(3, 2);
    scene.addItem(item);
    const double ratio = 2;

    const auto sharp = [&](double zoom, const QColor &color) {
        return example::render(scene, zoom, ratio) == drawnDirectly(scene, item, color, zoom, ratio);
    };
    checks.expect(sharp(1, Qt::darkBlue), "ratio 2: the stripes as sharp as drawn directly");
    checks.expect(!sharp(2.5, Qt::darkBlue), "right after a zoom to 2.5: the kept image, stretched");
    example::runEventLoop(400); // the zoom settles after 200 ms, and the item asks for a repaint
    checks.expect(sharp(2.5, Qt::darkBlue), "zoom 2.5, settled: sharp again");
    item->setColor(Qt::darkRed);
    checks.expect(sharp(2.5, Qt::darkRed), "a new colour: drawn at the next paint, sharp");
    return checks.exitCode();
}
