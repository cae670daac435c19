/*
 * Renders a 100 by 100 scene offscreen and checks, mostly pixel by pixel, what
 * GraphicsEffectBackgroundColor puts behind an item. A typical case adds a rectangle item, hands
 * it the effect, which the item then owns, renders the scene and compares the image with fixed
 * colours or with a picture painted by hand. Data functions supply positions, rectangles and
 * device transforms to the cases of the same name. Other cases need no pixels: they check bounds,
 * the Qt property, parent ownership and that setting a colour asks for no repaint. That last one
 * depends on order, since pending scene signals must be delivered before it starts counting.
 */
#include "GraphicsEffects.h"

#include "SceneFixture.h"

#include <QtCore/QMetaProperty>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QGraphicsScene>

#include <memory>

using lumivex_test::addRect;
using lumivex_test::CountingRectItem;
using lumivex_test::renderScene;

namespace
{
// Scene and image share this side length, so at pixel ratio 1 a scene coordinate is also a pixel
// coordinate.
constexpr int kSize = 100;
constexpr int kChannelTolerance = 2; // rounding of 0.5 opacity in the raster engine
const QRectF kSceneRect(0, 0, kSize, kSize);
// Covers pixels x 10 to 39 and y 20 to 59, so the probe at (25, 40) lies well inside.
const QRectF kItemRect(10, 20, 30, 40);

// Records the painter's state around the real draw, as Qt hands it over.
class ProbingBackgroundColor : public GraphicsEffectBackgroundColor
{
public:
    using GraphicsEffectBackgroundColor::GraphicsEffectBackgroundColor;
    // Opacity runs from 0 to 1, so -1 makes the comparison with 0.5 fail if draw() was never
    // called.
    qreal opacityBefore = -1;
    qreal opacityAfter = -1;
    QTransform transformBefore;
    QTransform transformAfter;

protected:
    void draw(QPainter *painter) override
    {
        opacityBefore = painter->opacity();
        transformBefore = painter->worldTransform();
        // The qualified call runs the effect under test. The readings must stay on either side of
        // it to show whether it leaves opacity and transform as it found them.
        GraphicsEffectBackgroundColor::draw(painter);
        opacityAfter = painter->opacity();
        transformAfter = painter->worldTransform();
    }
};

QImage render(QGraphicsScene &scene)
{
    return renderScene(scene, kSceneRect, QSize(kSize, kSize));
}

// Alpha is compared too, so a fill that is too translucent fails even when its colour is right.
bool sameColor(QRgb actual, QRgb expected)
{
    return qAbs(qRed(actual) - qRed(expected)) <= kChannelTolerance
        && qAbs(qGreen(actual) - qGreen(expected)) <= kChannelTolerance
        && qAbs(qBlue(actual) - qBlue(expected)) <= kChannelTolerance
        && qAbs(qAlpha(actual) - qAlpha(expected)) <= kChannelTolerance;
}

QByteArray describe(QRgb pixel)
{
    return QByteArray("argb ") + QByteArray::number(qAlpha(pixel)) + ' ' + QByteArray::number(qRed(pixel)) + ' '
        + QByteArray::number(qGreen(pixel)) + ' ' + QByteArray::number(qBlue(pixel));
}
} // namespace

class tst_GraphicsEffectBackgroundColor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fillAtFullOpacityUnderTranslucentItem();
    void fillCoversSourceBoundsWhereTheyAre_data();
    void fillCoversSourceBoundsWhereTheyAre();
    void transparentColorLeavesItemAsIs();
    void invalidColorPaintsAsQtPaintsIt();
    void boundingRectIsTheSources();
    void property();
    void setterRequestsNoRepaint();
    void sameGeometryAtPixelRatio2_data();
    void sameGeometryAtPixelRatio2();
};

// A blue item at opacity 0.5 over an opaque red fill: half blue, half red, fully opaque.
void tst_GraphicsEffectBackgroundColor::fillAtFullOpacityUnderTranslucentItem()
{
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *item = addRect(scene, kItemRect, Qt::blue);
    item->setOpacity(0.5);
    auto *effect = new ProbingBackgroundColor(Qt::red);
    item->setGraphicsEffect(effect);
    const QImage image = render(scene);

    // One render must draw the source once, with no extra pass for the fill.
    QCOMPARE(item->paints, 1);
    const QRgb inside = image.pixel(25, 40);
    // Half of 255 goes to red and half to blue, and the opaque fill keeps alpha at 255. Had the
    // fill taken the item's 0.5 as well, alpha would be 0.5 + 0.5 * 0.5 = 0.75, about 191, far
    // outside the tolerance.
    QVERIFY2(sameColor(inside, qRgba(128, 0, 127, 255)), describe(inside));
    QCOMPARE(effect->opacityBefore, 0.5);
    QCOMPARE(effect->opacityAfter, 0.5);
    QCOMPARE(effect->transformAfter, effect->transformBefore);
}

void tst_GraphicsEffectBackgroundColor::fillCoversSourceBoundsWhereTheyAre_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::newRow("at origin") << QPointF(0, 0);
    QTest::newRow("moved") << QPointF(30, 10);
}

// The item itself paints nothing; the fill is exactly its bounding rectangle, not moved to (0, 0).
void tst_GraphicsEffectBackgroundColor::fillCoversSourceBoundsWhereTheyAre()
{
    QFETCH(QPointF, pos);
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *item = addRect(scene, kItemRect, Qt::NoBrush);
    item->setPos(pos);
    item->setGraphicsEffect(new GraphicsEffectBackgroundColor(Qt::green));
    const QImage image = render(scene);

    // For the moved row this is (40, 30, 30, 40), so x 40 to 69 and y 30 to 69 must be green and
    // all other pixels fully transparent.
    const QRect filled = kItemRect.translated(pos).toRect();
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const QRgb expected = filled.contains(x, y) ? qRgba(0, 255, 0, 255) : qRgba(0, 0, 0, 0);
            // The comparison is exact because an opaque fill has no blending to round. QFAIL
            // returns from the test, so the first wrong pixel is the one reported.
            if (image.pixel(x, y) != expected)
                QFAIL(qPrintable(
                    QStringLiteral("(%1, %2): %3").arg(x).arg(y).arg(describe(image.pixel(x, y)).constData())));
        }
    }
}

void tst_GraphicsEffectBackgroundColor::transparentColorLeavesItemAsIs()
{
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *item = addRect(scene, kItemRect, Qt::blue);
    item->setOpacity(0.5);
    // This reference must be rendered before the effect is attached; afterwards the same scene
    // goes through the effect.
    const QImage without = render(scene);
    // Full red with alpha 0: if the alpha were ignored, red would show through the translucent
    // item.
    item->setGraphicsEffect(new GraphicsEffectBackgroundColor(QColor(255, 0, 0, 0)));
    QCOMPARE(render(scene), without);
}

// An invalid colour is kept and filled the way QPainter fills it; nothing is skipped or crashes.
void tst_GraphicsEffectBackgroundColor::invalidColorPaintsAsQtPaintsIt()
{
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *item = addRect(scene, kItemRect, Qt::NoBrush);
    auto *effect = new GraphicsEffectBackgroundColor(QColor());
    item->setGraphicsEffect(effect);
    QVERIFY(!effect->backgroundColor().isValid());

    // Comparing two QImages also compares size and format, so this must match the image render()
    // returns.
    QImage expected(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    expected.fill(0);
    QPainter painter(&expected);
    painter.fillRect(kItemRect, QColor());
    painter.end();
    QCOMPARE(render(scene), expected);
    QCOMPARE(item->paints, 1);
}

void tst_GraphicsEffectBackgroundColor::boundingRectIsTheSources()
{
    QGraphicsScene scene(kSceneRect);
    // A pen of width 4 widens the bounds by 2 on each side, to (8, 18, 34, 44). An effect that
    // reported the bare rectangle (10, 20, 30, 40) would fail.
    QGraphicsRectItem *item = scene.addRect(kItemRect, QPen(Qt::black, 4), Qt::blue);
    const QRectF sourceBounds = item->boundingRect();
    auto *effect = new GraphicsEffectBackgroundColor(Qt::red);
    item->setGraphicsEffect(effect);
    QCOMPARE(effect->boundingRect(), sourceBounds);
    // The given rectangle comes back unchanged: the effect claims no margin around its source.
    QCOMPARE(effect->boundingRectFor(QRectF(1, 2, 3, 4)), QRectF(1, 2, 3, 4));
}

void tst_GraphicsEffectBackgroundColor::property()
{
    GraphicsEffectBackgroundColor effect(QColor(1, 2, 3, 4));
    const QMetaObject *meta = effect.metaObject();
    QCOMPARE(meta->className(), "GraphicsEffectBackgroundColor");
    // An unknown name gives index -1 and thus an invalid QMetaProperty, which the next check
    // reports.
    const QMetaProperty backgroundColor = meta->property(meta->indexOfProperty("backgroundColor"));
    QVERIFY(backgroundColor.isValid());
    QVERIFY(backgroundColor.isWritable());
    QVERIFY(backgroundColor.isDesignable());
    QVERIFY(backgroundColor.isStored());
    QVERIFY(backgroundColor.hasNotifySignal());
    QVERIFY(!backgroundColor.isResettable());

    QCOMPARE(effect.property("backgroundColor").value<QColor>(), QColor(1, 2, 3, 4));
    const QColor hsv = QColor::fromHsv(120, 50, 60, 70);
    // setProperty() returns false when it has to create a dynamic property, so true proves that
    // the declared one was written.
    QVERIFY(effect.setProperty("backgroundColor", hsv));
    QCOMPARE(effect.backgroundColor(), hsv);
    QCOMPARE(effect.backgroundColor().spec(), QColor::Hsv); // stored as given, not converted
    effect.setBackgroundColor(QColor());
    QVERIFY(!effect.property("backgroundColor").value<QColor>().isValid());

    auto owner = std::make_unique<QObject>();
    // QPointer turns null when its object is destroyed, which shows that the parent deleted the
    // effect.
    QPointer<GraphicsEffectBackgroundColor> child = new GraphicsEffectBackgroundColor(Qt::red, owner.get());
    QCOMPARE(child->parent(), owner.get());
    owner.reset();
    QVERIFY(child.isNull());
}

// The new colour shows at the next paint someone else causes.
void tst_GraphicsEffectBackgroundColor::setterRequestsNoRepaint()
{
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *item = addRect(scene, kItemRect, Qt::NoBrush);
    auto *effect = new GraphicsEffectBackgroundColor(Qt::red);
    item->setGraphicsEffect(effect);
    render(scene);
    // The scene delivers its changed() signal through the event loop. Signals left from the setup
    // must go out before the spy exists, or they would be counted against the setter.
    QCoreApplication::processEvents();
    QSignalSpy changed(&scene, &QGraphicsScene::changed);

    effect->setBackgroundColor(Qt::green);
    QCOMPARE(effect->backgroundColor(), QColor(Qt::green));
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(render(scene).pixel(25, 40), qRgba(0, 255, 0, 255));

    item->update(); // the spy does see a repaint request
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 1);
}

void tst_GraphicsEffectBackgroundColor::sameGeometryAtPixelRatio2_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QTransform>("device");
    QTest::newRow("whole units") << QRectF(kItemRect) << QTransform();
    QTest::newRow("fractional") << QRectF(10.25, 20.5, 30.5, 40.75) << QTransform();
    // Each chained call acts before those already there, so a point is first moved by -50, then
    // scaled, turned and moved back. The scene's centre (50, 50) therefore stays in place.
    QTest::newRow("rotated and zoomed") << QRectF(
        10.25, 20.5, 30.5, 40.75) << QTransform().translate(50, 50).rotate(20).scale(1.3, 1.3).translate(-50, -50);
}

// On a device of pixel ratio 2 the fill covers the same logical rectangle, under a translucent item, as
// filling it by hand there does.
void tst_GraphicsEffectBackgroundColor::sameGeometryAtPixelRatio2()
{
    QFETCH(QRectF, rect);
    QFETCH(QTransform, device);
    QGraphicsScene scene(kSceneRect);
    // Alpha 128 lets the green fill show through, so a fill at the wrong place or strength changes
    // pixels under the item too.
    CountingRectItem *item = addRect(scene, rect, QColor(0, 0, 255, 128));
    item->setGraphicsEffect(new GraphicsEffectBackgroundColor(Qt::green));
    const QImage image = renderScene(scene, kSceneRect, QSize(kSize, kSize), device, 2.0);

    // 200 by 200 device pixels at ratio 2 still measure 100 by 100 in painter units, so the same
    // logical rectangles apply.
    QImage expected(QSize(kSize, kSize) * 2, QImage::Format_ARGB32_Premultiplied);
    expected.setDevicePixelRatio(2.0);
    expected.fill(0);
    QPainter painter(&expected);
    painter.setTransform(device);
    // The fill has to come first, since the translucent blue is blended over whatever is already
    // there.
    painter.fillRect(rect, Qt::green);
    painter.fillRect(rect, QColor(0, 0, 255, 128));
    painter.end();
    const QString difference = lumivex_test::firstDifference(image, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Supplies main(). The .moc file is included below because the Q_OBJECT class is declared in this
// .cpp file.
QTEST_MAIN(tst_GraphicsEffectBackgroundColor)
#include "tst_GraphicsEffectBackgroundColor.moc"
