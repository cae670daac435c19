#include "GraphicsEffects.h"

#include "QtPrivate_p.h"
#include "SceneFixture.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>
#include <QtWidgets/QGraphicsEllipseItem>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsView>

#include <limits>

using lumivex_test::CountingRectItem;
using lumivex_test::firstDifference;
using lumivex_test::renderScene;

namespace
{
const QRectF kSceneRect(0, 0, 200, 150);
const QSize kImageSize(200, 150);
// Item rectangle, in scene units; one unit per pixel unless a row says otherwise.
const QRectF kItemRect(50, 50, 100, 50);
const QRgb kItemColor = qRgb(255, 0, 0);
const QColor kOpaqueBlue(0, 0, 255);

CountingRectItem *addItem(QGraphicsScene &scene, const QRectF &rect)
{
    return lumivex_test::addRect(scene, rect, QColor(kItemColor));
}

GraphicsEffectShadow *addShadow(QGraphicsItem *item, double distance, double blurRadius,
                                const QColor &color = kOpaqueBlue)
{
    auto *effect = new GraphicsEffectShadow;
    effect->setDistance(distance);
    effect->setBlurRadius(blurRadius);
    effect->setColor(color);
    item->setGraphicsEffect(effect);
    return effect;
}

QImage renderPlain(const QRectF &rect, const QTransform &deviceTransform = QTransform())
{
    QGraphicsScene scene(kSceneRect);
    addItem(scene, rect);
    return renderScene(scene, kSceneRect, kImageSize, deviceTransform);
}

// Paints more than its bounding rectangle, so the padded source pixmap is opaque to its edges and the
// enlarged rendering shows exactly where the grown image ends.
class OverpaintingItem : public QGraphicsRectItem
{
public:
    using QGraphicsRectItem::QGraphicsRectItem;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        painter->fillRect(rect().adjusted(-10, -10, 10, 10), QColor(kItemColor));
    }
};

// Records the caller's painter state around the real draw.
class ProbeShadow : public GraphicsEffectShadow
{
public:
    QTransform before;
    QTransform after;
    QPainter::CompositionMode modeAfter = QPainter::CompositionMode_Clear;
    int draws = 0;

protected:
    void draw(QPainter *painter) override
    {
        ++draws;
        before = painter->worldTransform();
        GraphicsEffectShadow::draw(painter);
        after = painter->worldTransform();
        modeAfter = painter->compositionMode();
    }
};

bool isTransparentOutside(const QImage &image, const QRect &inside)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!inside.contains(x, y) && image.pixel(x, y) != 0)
                return false;
        }
    }
    return true;
}

// Every pixel of the item's own rectangle carries the item's colour, untouched by the shadow below it.
bool itemIntact(const QImage &image, const QRect &itemPixels)
{
    for (int y = itemPixels.top(); y <= itemPixels.bottom(); ++y) {
        for (int x = itemPixels.left(); x <= itemPixels.right(); ++x) {
            if (image.pixel(x, y) != kItemColor)
                return false;
        }
    }
    return true;
}

// A premultiplied blue tint: only the alpha varies.
bool isTint(QRgb pixel)
{
    return qAlpha(pixel) > 0 && qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == qAlpha(pixel);
}

// The shadow made stage by stage with Qt's own calls and a fresh image for each: the shadow image, the
// pixmap scaled by QPixmap::scaled and drawn into it in Source mode, a cleared blur target that
// qt_blurImage draws into through a painter, a SourceIn fill for the tint. The effect under test must
// give the same pixels whichever way it gets there.
class StagedShadow : public QGraphicsEffect
{
public:
    StagedShadow(double distance, double blurRadius, const QColor &color)
        : m_distance(distance)
        , m_blurRadius(blurRadius)
        , m_color(color)
    {
    }
    QRectF boundingRectFor(const QRectF &rect) const override
    {
        const double e = m_blurRadius + m_distance;
        return rect | rect.adjusted(-e, -e, e, e);
    }

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset(0, 0);
        const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, PadToEffectiveBoundingRect);
        const QTransform world = painter->worldTransform();
        painter->setWorldTransform(QTransform(), false);
        const QSize size(int(pixmap.width() + 2 * m_distance), int(pixmap.height() + 2 * m_distance));
        QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
        const QPixmap scaled = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        shadow.fill(0u);
        QPainter stage(&shadow);
        stage.setCompositionMode(QPainter::CompositionMode_Source);
        stage.drawPixmap(QPointF(-m_distance, -m_distance), scaled);
        stage.end();
        QImage target(size, QImage::Format_ARGB32_Premultiplied);
        target.fill(0u);
        stage.begin(&target);
        qt_blurImage(&stage, shadow, m_blurRadius, false, true, 0);
        stage.end();
        shadow = target;
        stage.begin(&shadow);
        stage.setCompositionMode(QPainter::CompositionMode_SourceIn);
        stage.fillRect(shadow.rect(), m_color);
        stage.end();
        painter->drawImage(QPointF(offset), shadow);
        painter->drawPixmap(QPointF(offset), pixmap, QRectF());
        painter->setWorldTransform(world, false);
    }

private:
    double m_distance;
    double m_blurRadius;
    QColor m_color;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
} // namespace

class tst_GraphicsEffectShadow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void boundingRectFor_data();
    void boundingRectFor();
    void distanceAndRadiusNotifyEveryCall();
    void shadowSurroundsItem();
    void grownSizeTruncates_data();
    void grownSizeTruncates();
    void nonPositiveSumDrawsSource_data();
    void nonPositiveSumDrawsSource();
    void noShadowDrawsPixmapAlone_data();
    void noShadowDrawsPixmapAlone();
    void nullSourceDrawsNothing_data();
    void nullSourceDrawsNothing();
    void worldTransformSetBack_data();
    void worldTransformSetBack();
    void matchesQtStageByStage_data();
    void matchesQtStageByStage();
    void glowSameAtEveryPixelRatio_data();
    void glowSameAtEveryPixelRatio();
    void itemShowsAtItsOpacity_data();
    void itemShowsAtItsOpacity();
    void budgetDecidedBeforeThePixmap_data();
    void budgetDecidedBeforeThePixmap();
    void viewAtScaleFactor2();
};

void tst_GraphicsEffectShadow::defaults()
{
    QObject parent;
    auto *effect = new GraphicsEffectShadow(&parent);
    QCOMPARE(effect->parent(), &parent);
    QCOMPARE(effect->distance(), 4.0);
    QCOMPARE(effect->blurRadius(), 10.0);
    QCOMPARE(effect->color(), QColor(0, 0, 0, 80));
    QCOMPARE(effect->color().spec(), QColor::Rgb);

    effect->setDistance(-2.5);
    effect->setBlurRadius(kInf);
    effect->setColor(QColor(Qt::green));
    QCOMPARE(effect->distance(), -2.5);
    QCOMPARE(effect->blurRadius(), kInf);
    QCOMPARE(effect->color(), QColor(Qt::green));
}

void tst_GraphicsEffectShadow::boundingRectFor_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("blurRadius");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QRectF>("expected");
    const QRectF r(0, 0, 100, 50);
    QTest::newRow("defaults") << 4.0 << 10.0 << r << QRectF(-14, -14, 128, 78);
    QTest::newRow("defaults null rect") << 4.0 << 10.0 << QRectF() << QRectF(-14, -14, 28, 28);
    QTest::newRow("fractional") << 2.5 << 0.25 << QRectF(1, 2, 3, 4) << QRectF(-1.75, -0.75, 8.5, 9.5);
    QTest::newRow("zero sum") << 0.0 << 0.0 << r << r;
    QTest::newRow("cancelling sum") << 5.0 << -5.0 << r << r;
    QTest::newRow("negative sum") << -3.0 << -7.0 << r << r;
    QTest::newRow("negative sum of half the height") << -20.0 << -5.0 << r << r;
    QTest::newRow("nan distance") << kNaN << 10.0 << r << r;
    QTest::newRow("infinite radius") << 4.0 << kInf << r << r;
    QTest::newRow("opposite infinities") << -kInf << kInf << r << r;
    QTest::newRow("huge finite") << 1e6 << 0.0 << r << QRectF(-1e6, -1e6, 100 + 2e6, 50 + 2e6);
}

void tst_GraphicsEffectShadow::boundingRectFor()
{
    QFETCH(double, distance);
    QFETCH(double, blurRadius);
    QFETCH(QRectF, rect);
    QFETCH(QRectF, expected);
    GraphicsEffectShadow effect;
    effect.setDistance(distance);
    effect.setBlurRadius(blurRadius);
    const QRectF result = effect.boundingRectFor(rect);
    QCOMPARE(result, expected);
    // QRectF's == is fuzzy: the unchanged rows must be exactly the argument.
    if (expected == rect) {
        QCOMPARE(result.x(), rect.x());
        QCOMPARE(result.width(), rect.width());
    }
}

void tst_GraphicsEffectShadow::distanceAndRadiusNotifyEveryCall()
{
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *item = addItem(scene, kItemRect);
    auto *effect = new GraphicsEffectShadow;
    item->setGraphicsEffect(effect);
    QSignalSpy changed(&scene, &QGraphicsScene::changed);
    QCoreApplication::processEvents();
    changed.clear();

    const QRectF before = effect->boundingRect();
    effect->setDistance(6);
    QCOMPARE(effect->boundingRect(), before.adjusted(-2, -2, 2, 2));
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 1);

    // Unchanged values still notify Qt: only the changed signals look at the value.
    effect->setDistance(6);
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 2);
    effect->setBlurRadius(10);
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 3);
    effect->setBlurRadius(1);
    QCOMPARE(effect->boundingRect(), kItemRect.adjusted(-7, -7, 7, 7));
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 4);

    effect->setColor(QColor(Qt::red));
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 4);
    QCOMPARE(item->paints, 0);
}

void tst_GraphicsEffectShadow::shadowSurroundsItem()
{
    // Defaults: distance 4, radius 10, so the padded pixmap is the item grown by 14 per side and the
    // grown image is 8 pixels larger than the pixmap, reaching beyond its right and bottom edges.
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *item = addItem(scene, kItemRect);
    addShadow(item, 4, 10);
    const QImage image = renderScene(scene, kSceneRect, kImageSize);

    const QRect itemPixels = kItemRect.toRect();
    QVERIFY(itemIntact(image, itemPixels));
    const QRect pixmapRect = itemPixels.adjusted(-14, -14, 14, 14);
    QVERIFY(isTransparentOutside(image, pixmapRect.adjusted(0, 0, 8, 8)));

    // An even glow: close to every edge, with the same strength to the left and right, above and below.
    const int left = itemPixels.left() - 3, right = itemPixels.right() + 3;
    const int top = itemPixels.top() - 3, bottom = itemPixels.bottom() + 3;
    const int midX = itemPixels.center().x(), midY = itemPixels.center().y();
    const QRgb samples[]
        = { image.pixel(left, midY), image.pixel(right, midY), image.pixel(midX, top), image.pixel(midX, bottom) };
    for (QRgb pixel : samples)
        QVERIFY2(isTint(pixel), qPrintable(QString::number(pixel, 16)));
    QVERIFY(qAbs(qAlpha(samples[0]) - qAlpha(samples[1])) <= qAlpha(samples[0]) / 5);
    QVERIFY(qAbs(qAlpha(samples[2]) - qAlpha(samples[3])) <= qAlpha(samples[2]) / 5);
    // Fading outwards to next to nothing where the padding ends.
    QVERIFY(qAlpha(image.pixel(left - 6, midY)) < qAlpha(samples[0]));
    QVERIFY(qAlpha(image.pixel(pixmapRect.left(), midY)) <= 2);
    QVERIFY(qAlpha(image.pixel(midX, pixmapRect.top())) <= 2);

    // The colour's alpha scales the whole shadow.
    QGraphicsScene dimScene(kSceneRect);
    addShadow(addItem(dimScene, kItemRect), 4, 10, QColor(0, 0, 0, 80));
    const QImage dim = renderScene(dimScene, kSceneRect, kImageSize);
    QVERIFY(itemIntact(dim, itemPixels));
    int strongest = 0;
    for (int x = pixmapRect.left(); x < itemPixels.left(); ++x) {
        const QRgb pixel = dim.pixel(x, midY);
        QCOMPARE(qRed(pixel) | qGreen(pixel) | qBlue(pixel), 0);
        strongest = qMax(strongest, qAlpha(pixel));
    }
    QVERIFY(strongest > 0);
    QVERIFY(strongest <= 80);
}

void tst_GraphicsEffectShadow::grownSizeTruncates_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<QSize>("grownSize");
    // 101 + 5.4 and 51 + 5.4; 5.6 tells truncation from rounding.
    QTest::newRow("distance 2.7") << 2.7 << QSize(106, 56);
    QTest::newRow("distance 2.8") << 2.8 << QSize(106, 56);
}

void tst_GraphicsEffectShadow::grownSizeTruncates()
{
    QFETCH(double, distance);
    QFETCH(QSize, grownSize);
    // Radius 0 leaves the enlarged rendering unblurred. The item rectangle is chosen so that the padded
    // pixmap is 101 x 51 at (17, 17) for every row, with no edge near a whole pixel.
    QGraphicsScene scene(kSceneRect);
    const QRectF bounds(17.3 + distance, 17.3 + distance, 100.4 - 2 * distance, 50.4 - 2 * distance);
    auto *item = new OverpaintingItem(bounds);
    item->setPen(Qt::NoPen);
    scene.addItem(item);
    addShadow(item, distance, 0);
    const QImage image = renderScene(scene, kSceneRect, kImageSize);

    // The grown image starts at the pixmap's corner; the enlarged rendering sits qRound(distance) up and
    // left of it, so its opaque part ends that far short of the grown image's right and bottom edges.
    const QRect pixmapRect(17, 17, 101, 51);
    const int shift = qRound(distance);
    const QRect shadowRect(pixmapRect.topLeft(), grownSize - QSize(shift, shift));
    QVERIFY(itemIntact(image, pixmapRect));
    QVERIFY(isTransparentOutside(image, shadowRect));
    for (int y = shadowRect.top(); y <= shadowRect.bottom(); ++y) {
        for (int x = shadowRect.left(); x <= shadowRect.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The blur leaves a trace even at radius 0: the last column and row lose a level or two.
            if (!pixmapRect.contains(x, y))
                QVERIFY2(isTint(pixel) && qAlpha(pixel) >= 250, qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
        }
    }
}

void tst_GraphicsEffectShadow::nonPositiveSumDrawsSource_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("blurRadius");
    QTest::addColumn<QTransform>("deviceTransform");
    QTransform turned;
    turned.translate(100, -20).rotate(30).scale(1.5, 1.5);
    QTest::newRow("both zero") << 0.0 << 0.0 << QTransform();
    QTest::newRow("cancelling") << 5.0 << -5.0 << QTransform();
    QTest::newRow("cancelling turned") << 5.0 << -5.0 << turned;
    QTest::newRow("negative turned") << -3.0 << -10.0 << turned;
    QTest::newRow("minus infinity") << -kInf << 10.0 << QTransform();
}

void tst_GraphicsEffectShadow::nonPositiveSumDrawsSource()
{
    QFETCH(double, distance);
    QFETCH(double, blurRadius);
    QFETCH(QTransform, deviceTransform);
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *item = addItem(scene, kItemRect);
    item->setBrush(QBrush(QColor(kItemColor), Qt::Dense4Pattern));
    addShadow(item, distance, blurRadius);
    const QImage image = renderScene(scene, kSceneRect, kImageSize, deviceTransform);
    QCOMPARE(item->paints, 1);

    QGraphicsScene plainScene(kSceneRect);
    addItem(plainScene, kItemRect)->setBrush(QBrush(QColor(kItemColor), Qt::Dense4Pattern));
    QCOMPARE(image, renderScene(plainScene, kSceneRect, kImageSize, deviceTransform));
}

void tst_GraphicsEffectShadow::noShadowDrawsPixmapAlone_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("blurRadius");
    // Sum 3: the pixmap is 46 pixels wide and 2 * -27 takes it below zero.
    QTest::newRow("grown size negative") << QRectF(50, 50, 40, 40) << -27.0 << 30.0;
    QTest::newRow("grown size zero") << QRectF(50, 50, 40, 40) << -23.5 << 30.0;
    QTest::newRow("one axis empty") << QRectF(50, 20, 40, 120) << -27.0 << 30.0;
    QTest::newRow("nan distance") << kItemRect << kNaN << 10.0;
    QTest::newRow("infinite distance") << kItemRect << kInf << 10.0;
    QTest::newRow("nan radius") << kItemRect << 4.0 << kNaN;
    QTest::newRow("infinite radius") << kItemRect << 4.0 << kInf;
    // A radius cancelling most of the distance keeps the padded pixmap small while the grown size explodes.
    QTest::newRow("beyond int") << kItemRect << 1.5e9 << -1.5e9 + 5;
    QTest::newRow("terabytes") << kItemRect << 1e6 << -1e6 + 5;
    QTest::newRow("gigabytes") << kItemRect << 1e4 << -1e4 + 5;
    // Sum 10: a 12571 x 50 pixmap grown to 16571 x 4050, just over 2^26 pixels.
    QTest::newRow("over budget") << QRectF(50, 50, 12551, 30) << 2000.0 << -1990.0;
    // Qt would pad the device pixmap to the whole effective rectangle, unclipped: 8e7 pixels a side.
    QTest::newRow("source pixmap over budget") << kItemRect << 4e7 << 0.0;
}

void tst_GraphicsEffectShadow::noShadowDrawsPixmapAlone()
{
    QFETCH(QRectF, rect);
    QFETCH(double, distance);
    QFETCH(double, blurRadius);
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *item = addItem(scene, rect);
    addShadow(item, distance, blurRadius);
    QCOMPARE(renderScene(scene, kSceneRect, kImageSize), renderPlain(rect));
    QCOMPARE(item->paints, 1);
}

void tst_GraphicsEffectShadow::nullSourceDrawsNothing_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("distance");
    // Growing an empty rectangle by 1e-300 leaves nothing to align to a pixel: Qt hands back a null pixmap.
    QTest::newRow("null pixmap") << QRectF(50, 50, 0, 0) << 1e-300;
}

void tst_GraphicsEffectShadow::nullSourceDrawsNothing()
{
    QFETCH(QRectF, rect);
    QFETCH(double, distance);
    QGraphicsScene scene(kSceneRect);
    QGraphicsItem *item = addItem(scene, rect);
    auto *effect = new ProbeShadow;
    effect->setDistance(distance);
    effect->setBlurRadius(0);
    item->setGraphicsEffect(effect);
    const QImage image = renderScene(scene, kSceneRect, kImageSize, QTransform::fromScale(1.5, 1.5));
    QCOMPARE(effect->draws, 1);
    QVERIFY(isTransparentOutside(image, QRect()));
    QCOMPARE(effect->after, effect->before);
}

void tst_GraphicsEffectShadow::worldTransformSetBack_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("blurRadius");
    QTest::newRow("defaults") << 4.0 << 10.0;
    QTest::newRow("shrinking") << -3.0 << 10.0;
    QTest::newRow("zero sum") << 0.0 << 0.0;
    QTest::newRow("grown size empty") << -27.0 << 30.0;
    QTest::newRow("nan distance") << kNaN << 10.0;
    QTest::newRow("huge grown size") << 1e6 << -1e6 + 5;
}

void tst_GraphicsEffectShadow::worldTransformSetBack()
{
    QFETCH(double, distance);
    QFETCH(double, blurRadius);
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *item = addItem(scene, QRectF(70, 50, 40, 40));
    item->setTransformOriginPoint(90, 70);
    item->setRotation(25);
    item->setScale(1.5);
    auto *effect = new ProbeShadow;
    effect->setDistance(distance);
    effect->setBlurRadius(blurRadius);
    item->setGraphicsEffect(effect);
    QTransform zoom = QTransform::fromScale(1.25, 0.75);
    zoom.rotate(-10);
    const QImage image = renderScene(scene, kSceneRect, kImageSize, zoom);

    QCOMPARE(effect->draws, 1);
    QCOMPARE(item->paints, 1);
    QVERIFY(effect->before.isRotating());
    QVERIFY(effect->before.isScaling());
    QCOMPARE(effect->after, effect->before);
    QCOMPARE(effect->modeAfter, QPainter::CompositionMode_SourceOver);
    // The item itself lands where it would without the effect.
    const QPointF centre = effect->before.map(QPointF(90, 70));
    QCOMPARE(image.pixel(centre.toPoint()), kItemColor);
}

void tst_GraphicsEffectShadow::matchesQtStageByStage_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("blurRadius");
    QTest::addColumn<QRectF>("itemRect");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QTransform>("view");
    // Every distance against every radius: whole and half-way distances (the placement rounds), shrinking
    // ones, radii on both sides of 4 (where the blur starts to work at half size).
    const double distances[] = { 4, 0, 1, 2.5, 2.7, 0.5, -2.5, -3, 17 };
    const double radii[] = { 10, 4, 3.9, 0.5, 0, 31 };
    for (double distance : distances) {
        for (double radius : radii) {
            if (distance + radius <= 0)
                continue;
            QTest::addRow("d %g, r %g", distance, radius)
                << distance << radius << QRectF(50, 50, 101, 51) << QColor(0, 0, 0, 80) << QTransform();
        }
    }
    QTransform turned;
    turned.rotate(30);
    turned.scale(1.5, 0.75);
    QTest::newRow("rotated, scaled view") << 4.0 << 10.0 << QRectF(60, 40, 60, 40) << QColor(0, 0, 255) << turned;
    QTest::newRow("fractional item") << 2.7 << 6.0 << QRectF(40.3, 30.6, 77.7, 41.2) << QColor(200, 100, 50, 131)
                                     << QTransform();
    QTest::newRow("tiny item") << 1.0 << 5.0 << QRectF(90, 60, 1, 1) << QColor(0, 0, 0, 80) << QTransform();
    QTest::newRow("thin item") << 3.0 << 8.0 << QRectF(20, 70, 150, 2) << QColor(0, 128, 0, 255) << QTransform();
    // The grown image less than half the pixmap: Qt scales that by another method.
    QTest::newRow("shrinks past half") << -33.0 << 38.0 << QRectF(50, 2, 101, 146) << QColor(0, 0, 0, 255)
                                       << QTransform();
    QTest::newRow("zoomed in") << 4.0 << 10.0 << QRectF(20, 15, 30, 20) << QColor(0, 0, 0, 80)
                               << QTransform::fromScale(3, 3);
}

void tst_GraphicsEffectShadow::matchesQtStageByStage()
{
    QFETCH(double, distance);
    QFETCH(double, blurRadius);
    QFETCH(QRectF, itemRect);
    QFETCH(QColor, color);
    QFETCH(QTransform, view);
    // An ellipse with a translucent fill and an antialiased outline: alpha of every level, soft edges.
    auto render = [&](QGraphicsEffect *effect) {
        QGraphicsScene scene(kSceneRect);
        auto *item = new QGraphicsEllipseItem(itemRect);
        item->setPen(QPen(QColor(20, 60, 160), 2.5));
        item->setBrush(QColor(230, 180, 40, 170));
        item->setGraphicsEffect(effect);
        scene.addItem(item);
        QImage image(kImageSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(0);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(view);
        scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(kImageSize)), kSceneRect, Qt::IgnoreAspectRatio);
        painter.end();
        return image;
    };
    auto *effect = new GraphicsEffectShadow;
    effect->setDistance(distance);
    effect->setBlurRadius(blurRadius);
    effect->setColor(color);
    const QImage actual = render(effect);
    const QImage expected = render(new StagedShadow(distance, blurRadius, color));
    QVERIFY(actual != render(nullptr));
    const QString difference = firstDifference(actual, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

namespace
{
// The faintest glow that counts as visible: the blur's last few levels of alpha are a matter of its
// rounding, not of where the glow reaches.
constexpr int kVisibleGlow = 12;

// How far the glow reaches beyond the card on each side (left, right, top, bottom), in logical pixels: the
// outermost visible pixels, in an image of @p ratio physical pixels per logical one. Over a white
// @p background a pixel counts by how far its blue channel's complement (the tint) is from it.
QVector<double> glowExtents(const QImage &image, const QRectF &card, double ratio, QRgb background = 0)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const int strength = background == 0 ? qAlpha(pixel) : qRed(background) - qRed(pixel);
            if (strength < kVisibleGlow)
                continue;
            left = qMin(left, x);
            right = qMax(right, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
        }
    }
    return { card.left() - left / ratio, (right + 1) / ratio - card.right(), card.top() - top / ratio,
             (bottom + 1) / ratio - card.bottom() };
}

// Left, right, top and bottom extents for a failure message.
QString describeExtents(const QVector<double> &extents)
{
    return QStringLiteral("%1 %2 %3 %4").arg(extents[0]).arg(extents[1]).arg(extents[2]).arg(extents[3]);
}

// @p scene rendered 1:1 in logical pixels onto a transparent image of @p ratio physical pixels per logical one.
QImage renderAtRatio(QGraphicsScene &scene, double ratio, const QTransform &world = QTransform())
{
    QImage image((QSizeF(kImageSize) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(0);
    QPainter painter(&image);
    painter.setTransform(world);
    scene.render(&painter, QRectF(kSceneRect), kSceneRect);
    painter.end();
    return image;
}
} // namespace

void tst_GraphicsEffectShadow::glowSameAtEveryPixelRatio_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("blurRadius");
    QTest::addColumn<double>("ratio");
    QTest::newRow("card, ratio 2") << 6.0 << 4.0 << 2.0;
    QTest::newRow("card, ratio 3") << 6.0 << 4.0 << 3.0;
    QTest::newRow("defaults, ratio 2") << 4.0 << 10.0 << 2.0;
    QTest::newRow("defaults, ratio 3") << 4.0 << 10.0 << 3.0;
    QTest::newRow("defaults, ratio 1.5") << 4.0 << 10.0 << 1.5;
}

void tst_GraphicsEffectShadow::glowSameAtEveryPixelRatio()
{
    // Distance and radius count in logical pixels: the glow reaches as far on every screen, evenly on every
    // side, and is built at the physical resolution, so the card's edge stays as sharp as without the effect.
    QFETCH(double, distance);
    QFETCH(double, blurRadius);
    QFETCH(double, ratio);
    const QRectF card(50, 45, 100, 60);
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *item = addItem(scene, card);
    addShadow(item, distance, blurRadius);
    const QVector<double> atOne = glowExtents(renderAtRatio(scene, 1.0), card, 1.0);
    const QImage image = renderAtRatio(scene, ratio);
    const QVector<double> extents = glowExtents(image, card, ratio);
    const QString message = QStringLiteral("ratio 1: %1, ratio %2: %3")
                                .arg(describeExtents(atOne))
                                .arg(ratio)
                                .arg(describeExtents(extents));
    for (int side = 0; side < 4; ++side)
        QVERIFY2(qAbs(extents[side] - atOne[side]) <= 1.0, qPrintable(message));
    QVERIFY2(qAbs(extents[0] - extents[1]) <= 1.0 && qAbs(extents[2] - extents[3]) <= 1.0, qPrintable(message));
    // The item itself is drawn at the physical resolution, untouched by the glow.
    const QRect cardPixels(QPointF(card.topLeft() * ratio).toPoint(), QPointF(card.bottomRight() * ratio).toPoint());
    QVERIFY(itemIntact(image, cardPixels.adjusted(0, 0, -1, -1)));
    QCOMPARE(item->paints, 2);
}

void tst_GraphicsEffectShadow::itemShowsAtItsOpacity_data()
{
    QTest::addColumn<bool>("viaParent");
    QTest::addColumn<double>("ratio");
    QTest::newRow("own opacity") << false << 1.0;
    QTest::newRow("parent's opacity") << true << 1.0;
    QTest::newRow("own opacity, ratio 2") << false << 2.0;
}

void tst_GraphicsEffectShadow::itemShowsAtItsOpacity()
{
    // Qt renders the item's opacity into the source: the item shows at its opacity, exactly as without the
    // effect, and the glow at that opacity times its opaque value, not at their squares.
    QFETCH(bool, viaParent);
    QFETCH(double, ratio);
    const QRectF card(40, 35, 120, 80);
    // No shadow at all, a glow of no alpha (so the item alone shows), and a visible glow.
    const auto render = [&](double opacity, const QColor &glow) {
        QGraphicsScene scene(kSceneRect);
        CountingRectItem *item = addItem(scene, card);
        QGraphicsItem *faded = item;
        if (viaParent) {
            auto *parent = new QGraphicsRectItem(card);
            parent->setPen(Qt::NoPen);
            scene.addItem(parent);
            item->setParentItem(parent);
            faded = parent;
        }
        faded->setOpacity(opacity);
        if (glow.isValid())
            addShadow(item, 4, 10, glow);
        return renderAtRatio(scene, ratio);
    };
    const QColor visibleGlow(0, 0, 255, 200);
    const QImage plain = render(0.5, QColor());
    QCOMPARE(render(0.5, QColor(0, 0, 255, 0)), plain);
    const QImage shadowed = render(0.5, visibleGlow);
    const QImage opaque = render(1.0, visibleGlow);
    // Glow just outside the card's left edge and above its top.
    for (const QPointF &logical :
         { QPointF(card.left() - 3, card.center().y()), QPointF(card.center().x(), card.top() - 6) }) {
        const QPoint at = (logical * ratio).toPoint();
        const int full = qAlpha(opaque.pixel(at));
        QVERIFY(full > 20);
        QVERIFY2(qAbs(qAlpha(shadowed.pixel(at)) - full / 2) <= 2,
                 qPrintable(QStringLiteral("%1 at opacity 0.5, %2 at 1").arg(qAlpha(shadowed.pixel(at))).arg(full)));
    }
}

void tst_GraphicsEffectShadow::budgetDecidedBeforeThePixmap_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("blurRadius");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("ratio");
    // Qt pads its device pixmap by the radius in device pixels, whatever the zoom: 20000 pixels a side.
    QTest::newRow("huge radius zoomed out") << QRectF(0, 0, 100, 100) << 10000.0 << 0.01 << 1.0;
    QTest::newRow("huge radius far out") << QRectF(0, 0, 100, 100) << 1e12 << 1e-6 << 1.0;
    // 7600 device pixels a side fit at ratio 1; at ratio 2 they are four times as many physical ones.
    QTest::newRow("zoomed in at ratio 2") << QRectF(0, 0, 400, 400) << 10.0 << 19.0 << 2.0;
    QTest::newRow("zoomed in at ratio 3") << QRectF(0, 0, 400, 400) << 10.0 << 19.0 << 3.0;
}

void tst_GraphicsEffectShadow::budgetDecidedBeforeThePixmap()
{
    // What no glow can be afforded for is drawn plain, before any pixmap of that size is asked for.
    QFETCH(QRectF, rect);
    QFETCH(double, blurRadius);
    QFETCH(double, zoom);
    QFETCH(double, ratio);
    const auto render = [&](bool withShadow) {
        QGraphicsScene scene(kSceneRect);
        CountingRectItem *item = addItem(scene, rect);
        if (withShadow)
            addShadow(item, 4, blurRadius);
        return renderAtRatio(scene, ratio, QTransform::fromScale(zoom, zoom));
    };
    QCOMPARE(render(true), render(false));
}

void tst_GraphicsEffectShadow::viewAtScaleFactor2()
{
    // Run by CTest with QT_SCALE_FACTOR=2: a real view's backing store, as on a HiDPI screen.
    if (qApp->devicePixelRatio() != 2.0)
        QSKIP("needs QT_SCALE_FACTOR=2");
    const QRectF card(50, 45, 100, 60);
    QGraphicsScene scene(kSceneRect);
    addShadow(addItem(scene, card), 6, 4);
    QGraphicsView view(&scene);
    view.setFrameShape(QFrame::NoFrame);
    view.setBackgroundBrush(Qt::white);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setFixedSize(kImageSize);
    view.setSceneRect(kSceneRect);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QPixmap shot = view.viewport()->grab();
    QCOMPARE(shot.devicePixelRatio(), 2.0);
    const QVector<double> extents = glowExtents(shot.toImage(), card, 2.0, qRgb(255, 255, 255));
    const QVector<double> atOne = glowExtents(renderAtRatio(scene, 1.0), card, 1.0);
    const QString message
        = QStringLiteral("ratio 1: %1, view: %2").arg(describeExtents(atOne), describeExtents(extents));
    for (int side = 0; side < 4; ++side)
        QVERIFY2(qAbs(extents[side] - atOne[side]) <= 1.0, qPrintable(message));
}

QTEST_MAIN(tst_GraphicsEffectShadow)
#include "tst_GraphicsEffectShadow.moc"
