/*
 * Checks the arithmetic of a draw context, the bundle of painter, item rectangle and device
 * transform handed to drawing code, and the resolution stamp put on images. The size tests feed
 * rectangle and transform pairs through a table and compare an integer item size with a size in
 * device pixels. Later tests show that a context refers to its caller's values and that derived
 * contexts stay usable through a base pointer. No test draws anything, so the painter is often
 * null.
 */
#include "CachedDrawer.h"
#include "CommonDPI.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <climits>
#include <limits>

namespace
{
// Scales along the item's own axes first, then turns the result, because in a QTransform product
// the left factor applies first. Each matrix row then keeps its scale as its length, so 2 and 3
// remain recoverable at any angle. Calling rotate() on the scaling matrix would turn first and
// skew the axes when sx and sy differ.
QTransform scaleThenRotate(double sx, double sy, double degrees)
{
    QTransform rotation;
    rotation.rotate(degrees);
    return QTransform::fromScale(sx, sy) * rotation;
}
} // namespace

class tst_DrawContext : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its table by the _data suffix, so both must be renamed together.
    void sizes_data();
    void sizes();
    void painterTransformIsPureScale();
    void queriesReadCallerValuesAfresh();
    void extendedContextsCarryTheirValues();
    void applyCommonDPI_data();
    void applyCommonDPI();
};

void tst_DrawContext::sizes_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<QSize>("boundSize");
    QTest::addColumn<QSize>("cacheSize");
    // The bound size drops the fraction, while the cache size scales first and then rounds: 100.25
    // becomes 100, but 100.25 * 2 = 200.5 becomes 201.
    QTest::newRow("fractional at scale 2")
        << QRectF(0, 0, 100.25, 50.5) << QTransform::fromScale(2, 2) << QSize(100, 50) << QSize(201, 101);
    QTest::newRow("fractional at scale 1") << QRectF(0, 0, 10.7, 4.2) << QTransform() << QSize(10, 4) << QSize(11, 4);
    QTest::newRow("half rounds up") << QRectF(0, 0, 99, 3) << QTransform::fromScale(1.5, 0.5) << QSize(99, 3)
                                    << QSize(149, 2);
    // Rounding is adding 0.5 and cutting toward zero: -3.2 + 0.5 = -2.7 gives -2, where rounding
    // to nearest would give -3.
    QTest::newRow("negative width truncates") << QRectF(0, 0, -3.2, 1) << QTransform() << QSize(-3, 1) << QSize(-2, 1);
    QTest::newRow("position plays no part")
        << QRectF(10, 10, 100, 50) << QTransform::fromScale(2, 2) << QSize(100, 50) << QSize(200, 100);
    QTest::newRow("rotation plays no part")
        << QRectF(0, 0, 100, 50) << scaleThenRotate(2, 3, 30) << QSize(100, 50) << QSize(200, 150);
    QTest::newRow("nan scale reads 0") << QRectF(0, 0, 10, 10) << QTransform(nan, 0, 0, 1, 0, 0) << QSize(10, 10)
                                       << QSize(0, 10);
    QTest::newRow("nan rect reads 0") << QRectF(0, 0, nan, 5) << QTransform() << QSize(0, 5) << QSize(0, 5);
    // Converting an out-of-range double to int is undefined in C++, so these rows pin clamping to
    // the int limits, with the sign kept.
    QTest::newRow("huge saturates") << QRectF(0, 0, 1e300, -1e300) << QTransform::fromScale(1e6, 1e6)
                                    << QSize(INT_MAX, INT_MIN) << QSize(INT_MAX, INT_MIN);
    QTest::newRow("infinite saturates") << QRectF(0, 0, inf, 1) << QTransform() << QSize(INT_MAX, 1)
                                        << QSize(INT_MAX, 1);
}

void tst_DrawContext::sizes()
{
    QFETCH(QRectF, rect);
    QFETCH(QTransform, transform);
    QFETCH(QSize, boundSize);
    QFETCH(QSize, cacheSize);
    const DrawContext context(nullptr, rect, transform);
    QCOMPARE(context.boundSize(), boundSize);
    QCOMPARE(context.cacheSize(), cacheSize);
}

void tst_DrawContext::painterTransformIsPureScale()
{
    const QRectF rect(0, 0, 100.25, 50.5);
    const QTransform scale2 = QTransform::fromScale(2, 2) * QTransform::fromTranslate(30, 40);
    QCOMPARE(DrawContext(nullptr, rect, scale2).painterTransform(), QTransform::fromScale(2, 2));

    // The scale has to be recovered from a rotated matrix, which brings rounding error, hence the
    // fuzzy comparison below.
    const QTransform rotated = scaleThenRotate(2, 3, 30) * QTransform::fromTranslate(5, 7);
    const QTransform actual = DrawContext(nullptr, rect, rotated).painterTransform();
    QCOMPARE(actual.type(), QTransform::TxScale);
    QVERIFY(qFuzzyCompare(actual, QTransform::fromScale(2, 3)));
}

void tst_DrawContext::queriesReadCallerValuesAfresh()
{
    QRectF rect(0, 0, 10, 20);
    QTransform transform;
    const DrawContext context(nullptr, rect, transform);
    QCOMPARE(context.cacheSize(), QSize(10, 20));
    // The context is const, yet its answers follow these edits: 30 * 2 = 60 and 20 * 2 = 40. It
    // holds references, so the rectangle and transform must outlive it.
    rect.setWidth(30);
    transform.scale(2, 2);
    QCOMPARE(context.boundSize(), QSize(30, 20));
    QCOMPARE(context.cacheSize(), QSize(60, 40));
    QCOMPARE(context.painterTransform(), QTransform::fromScale(2, 2));
    QCOMPARE(&context.boundRect, &rect);
    QCOMPARE(&context.transform, &transform);
}

void tst_DrawContext::extendedContextsCarryTheirValues()
{
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const QRectF rect(0, 0, 4, 4);
    const QTransform transform;
    // These casts only supply distinct non-null addresses to compare; the pointers must not be
    // dereferenced as an option or a widget.
    const auto *option = reinterpret_cast<const QStyleOptionGraphicsItem *>(&rect);
    auto *widget = reinterpret_cast<QWidget *>(&painter);

    DrawContextText text(&painter, rect, transform, option, widget);
    DrawContext *base = &text;
    QCOMPARE(base->painter, &painter);
    QCOMPARE(static_cast<DrawContextText *>(base)->option, option);
    QCOMPARE(static_cast<DrawContextText *>(base)->widget, widget);

    DrawContextSVG svg(nullptr, rect, transform, -42);
    base = &svg;
    QCOMPARE(base->painter, static_cast<QPainter *>(nullptr));
    QCOMPARE(static_cast<DrawContextSVG *>(base)->svgValue, -42);
    QCOMPARE(base->cacheSize(), QSize(4, 4));
}

void tst_DrawContext::applyCommonDPI_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("argb32 premultiplied") << QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("rgb888") << QImage::Format_RGB888;
    QTest::newRow("mono") << QImage::Format_Mono;
}

// The method hides the free function of the same name, so the calls need the leading :: to reach
// it.
void tst_DrawContext::applyCommonDPI()
{
    QFETCH(QImage::Format, format);
    QImage image(7, 5, format);
    image.fill(1);
    const QImage before = image.copy();
    ::applyCommonDPI(image);
    QCOMPARE(image.dotsPerMeterX(), 3780);
    QCOMPARE(image.dotsPerMeterY(), 3780);
    QCOMPARE(image.size(), QSize(7, 5));
    QCOMPARE(image.format(), format);
    QCOMPARE(image, before); // QImage equality compares pixels, not resolution

    // A null image has no pixel data to carry a resolution, and the call must leave it null.
    QImage null;
    ::applyCommonDPI(null);
    QVERIFY(null.isNull());
}

QTEST_MAIN(tst_DrawContext)
#include "tst_DrawContext.moc"
