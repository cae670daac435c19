// A CachedDrawer by hand, in an item that already has a base class of its own, and the policy names for a
// settings UI. Exits 0 when the content is rendered for the first of two paints and not the second, has the
// very pixels of drawing it directly at device pixel ratio 2, and the policy is set by its name.

#include "ExampleSupport.h"

#include <Lumivex/CachedDrawer.h>

#include <QtCore/QMetaEnum>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGraphicsRectItem>

namespace
{
// How often the rings were drawn, for main() to tell a paint from the cached image from one that renders.
int ringsDrawn = 0;

// Rings half a unit apart, antialiased: the kind of content whose pixels show whether an image holds one
// pixel per physical pixel.
void drawRings(QPainter *painter, const QSizeF &size)
{
    ++ringsDrawn;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor(20, 60, 120), 0.25));
    const QPointF centre(size.width() / 2, size.height() / 2);
    for (double radius = 0.5; radius < size.width() / 2; radius += 0.5)
        painter->drawEllipse(centre, radius, radius);
}
} // namespace

// [snippet: cached-drawer]
// An item with a base class of its own already (here QGraphicsRectItem) holds a CachedDrawer for its content.
class Thumbnail : public QGraphicsRectItem
{
public:
    explicit Thumbnail(const QSizeF &size)
        : QGraphicsRectItem(QRectF(QPointF(0, 0), size)) // image pixel (0, 0) is the item origin
    {
        QObject::connect(&m_drawer, &CachedDrawer::paintNeeded, &m_drawer, [this] { update(); });
        m_drawer.setCacheType(CacheImmediate);
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        const QTransform device = painter->deviceTransform(); // a copy: the drawer changes the painter's state
        const QRectF content = rect();
        DrawContext context(painter, content, device);
        m_drawer.paint(&context);
        QGraphicsRectItem::paint(painter, option, widget); // the base class's outline, over the content
    }

    CachedDrawer &drawer() { return m_drawer; } // for a settings UI

private:
    CachedDrawer m_drawer { [this](DrawContext *context) { drawRings(context->painter, rect().size()); } };
};
// [end snippet]

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    example::Checks checks;
    QGraphicsScene scene(0, 0, 40, 30);
    auto *thumbnail = new Thumbnail(QSizeF(24, 24));
    thumbnail->setPen(Qt::NoPen); // no outline: every pixel is the content's
    thumbnail->setPos(8, 3);
    scene.addItem(thumbnail);
    const double ratio = 2;

    const QImage first = example::render(scene, 1, ratio);
    const int drawnForFirst = ringsDrawn;
    const QImage second = example::render(scene, 1, ratio);
    checks.expect(drawnForFirst > 0 && ringsDrawn == drawnForFirst, "rendered for the first paint only");
    example::render(scene, 2, ratio);
    checks.expect(ringsDrawn > drawnForFirst, "rendered again for zoom 2");
    QImage direct = example::blankImage(scene, 1, ratio);
    QPainter painter(&direct);
    painter.translate(thumbnail->pos());
    drawRings(&painter, thumbnail->rect().size());
    painter.end();
    checks.expect(first == direct && second == direct, "ratio 2: the rings as sharp as drawn directly");

    QComboBox combo;
    CachedDrawer &drawer = thumbnail->drawer();
    // [snippet: cache-type-names]
    const QMetaEnum policies = QMetaEnum::fromType<CacheType>(); // CacheNone .. CacheDeferred
    for (int i = 0; i < policies.keyCount(); ++i)
        combo.addItem(policies.key(i), policies.value(i));
    drawer.setProperty("cacheType", "CacheDeferred"); // or 4, or QVariant::fromValue(CacheDeferred)
    const QString name = QVariant::fromValue(CacheStatic).toString(); // "CacheStatic"
    // [end snippet]
    checks.expect(combo.count() == 5 && combo.itemText(4) == "CacheDeferred" && combo.itemData(4).toInt() == 4,
                  "five policies by name, CacheDeferred last");
    checks.expect(drawer.cacheType() == CacheDeferred && name == "CacheStatic", "set and read by name");
    return checks.exitCode();
}
