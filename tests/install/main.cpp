// Built against an installed Lumivex: both include spellings, the version header, a free function, an
// exported class, an item derived from one, and a meta-object of the library's. Prints the versions it was
// built with, for the install checks to compare.
#include <Algorithms.h>
#include <Lumivex/CachedGraphicsItem.h>
#include <Lumivex/GraphicsEffects.h>
#include <Lumivex/lumivex_version.h>

#include <QtCore/QMetaEnum>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cstdio>

static_assert(LUMIVEX_VERSION_CHECK(1, 1, 0) > LUMIVEX_VERSION_CHECK(1, 0, 255), "minor outranks patch");
static_assert(LUMIVEX_VERSION_CHECK(2, 0, 0) > LUMIVEX_VERSION_CHECK(1, 255, 255), "major outranks minor");

class Square : public CachedGraphicsItem
{
public:
    QRectF boundingRect() const override { return QRectF(-2, -2, 4, 4); }

protected:
    void paintContent(DrawContext *context) override { context->painter->fillRect(boundingRect(), Qt::red); }
};

// The square through the drawer's image, painted around the centre of a transparent image.
bool squarePaints()
{
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    QPainter painter(&image);
    painter.translate(4, 4);
    Square square;
    square.setCacheType(CacheImmediate);
    square.paint(&painter, nullptr, nullptr);
    painter.end();
    return image.pixel(3, 3) == qRgb(255, 0, 0) && image.pixel(0, 0) == 0;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const double degrees = ExtractRotation(QTransform().rotate(90));
    GraphicsEffectShadow shadow;
    const bool painted = squarePaints();
    const char *deferred = QMetaEnum::fromType<CacheType>().valueToKey(CacheDeferred);
    const bool ok = degrees == 90.0 && shadow.distance() == 4.0 && painted && qstrcmp(deferred, "CacheDeferred") == 0;
    std::printf("rotation %g, shadow distance %g, cached item %s, %s: %s\n", degrees, shadow.distance(),
                painted ? "painted" : "not painted", deferred ? deferred : "no name", ok ? "ok" : "WRONG");
    std::printf("lumivex %s (%d.%d.%d), qt %d\n", LUMIVEX_VERSION_STR, LUMIVEX_VERSION_MAJOR, LUMIVEX_VERSION_MINOR,
                LUMIVEX_VERSION_PATCH, QT_VERSION_MAJOR);
    return ok ? 0 : 1;
}
