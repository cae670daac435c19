#include "Algorithms.h"
#include "CachedDrawer.h"
#include "GraphicsEffects.h"

#include "SceneFixture.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtTest/QtTest>
#include <QtWidgets/QGraphicsPathItem>
#include <QtWidgets/QGraphicsScene>

#include <cmath>
#include <limits>

using lumivex_test::addRect;
using lumivex_test::CountingRectItem;
using lumivex_test::paintedCount;
using lumivex_test::renderScene;
using lumivex_test::renderThroughEffect;

// Degenerate input that no unit's own tests reach: effects on items without a usable geometry, clip
// paths far beyond their item, and transform functions fed infinities and extremes. Each case has a
// defined result and must not crash.

namespace
{
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
constexpr int kSize = 100;
const QRectF kSceneRect(0, 0, kSize, kSize);

QGraphicsEffect *makeEffect(const QString &name)
{
    if (name == QLatin1String("noise"))
        return new GraphicsEffectGradientNoise;
    if (name == QLatin1String("shadow"))
        return new GraphicsEffectShadow;
    if (name == QLatin1String("clip"))
        return new GraphicsEffectClip(QRectF(-50, -50, 200, 200));
    if (name == QLatin1String("clip path")) {
        QPainterPath path;
        path.addRect(-50, -50, 200, 200);
        return new GraphicsEffectClipPathRotated(30, path, QPointF(50, 50), QTransform());
    }
    return new GraphicsEffectBackgroundColor(Qt::blue);
}

// Qt 6.4's raster engine crashes in drawImage() under a NaN world transform (Qt 5.15 draws nothing). The
// library still hands images to such painters in two places, reported and awaiting a guard.
const char *const kEffects[] = { "noise", "shadow", "clip", "clip path", "background" };

// What an item's paint() does to the effect that is drawing it, as hostile but legal host code may.
enum class PaintAction { RemoveOwn, ReplaceOwn, RemoveParents };

// A red rectangle whose first paint() performs @p action on the effect of @p target (itself or its parent):
// removing or replacing an item's effect deletes the old one at once.
class EffectEditingItem : public QGraphicsRectItem
{
public:
    EffectEditingItem(const QRectF &rect, PaintAction action)
        : QGraphicsRectItem(rect)
        , m_action(action)
    {
        setPen(Qt::NoPen);
        setBrush(Qt::red);
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        QGraphicsRectItem::paint(painter, option, widget);
        if (m_done)
            return;
        m_done = true;
        QGraphicsItem *target = m_action == PaintAction::RemoveParents ? parentItem() : this;
        target->setGraphicsEffect(m_action == PaintAction::ReplaceOwn ? new GraphicsEffectShadow : nullptr);
    }

private:
    PaintAction m_action;
    bool m_done = false;
};

// A red item rendered through a clip path effect, its rectangle filling the image.
int paintedThroughPath(const QRectF &rect, const QPainterPath &path, const QTransform &transform)
{
    auto *effect = new GraphicsEffectClipPathRotated(0, path, QPointF(), transform);
    return paintedCount(renderThroughEffect(effect, rect, QSize(kSize, kSize)).image);
}
} // namespace

Q_DECLARE_METATYPE(QPainterPath)
Q_DECLARE_METATYPE(PaintAction)

class tst_BadInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void effectOnItemWithoutArea_data();
    void effectOnItemWithoutArea();
    void effectOnUnboundedItem_data();
    void effectOnUnboundedItem();
    void effectDeletedWhileDrawing_data();
    void effectDeletedWhileDrawing();
    void clipPathFarBeyondItem_data();
    void clipPathFarBeyondItem();
    void drawerUnderNaNHostTransform_data();
    void drawerUnderNaNHostTransform();
    void extremeTransforms_data();
    void extremeTransforms();
    void extremeUniform_data();
    void extremeUniform();
    void extremeResizeFactor_data();
    void extremeResizeFactor();
};

void tst_BadInput::effectOnItemWithoutArea_data()
{
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QPainterPath>("shape");
    QPainterPath zeroSize;
    zeroSize.addRect(40, 40, 0, 0);
    QPainterPath nanRect;
    nanRect.addRect(kNaN, 0, 50, 50);
    QPainterPath nanSize;
    nanSize.addRect(0, 0, kNaN, kNaN);
    for (const char *effect : kEffects) {
        const QString e = QLatin1String(effect);
        QTest::newRow(qPrintable(e + QLatin1String(", empty item"))) << e << QPainterPath();
        QTest::newRow(qPrintable(e + QLatin1String(", zero size"))) << e << zeroSize;
        QTest::newRow(qPrintable(e + QLatin1String(", nan position"))) << e << nanRect;
        QTest::newRow(qPrintable(e + QLatin1String(", nan size"))) << e << nanSize;
    }
}

// An item with nothing to show shows nothing through any effect: no shadow, fill or noise of its own.
void tst_BadInput::effectOnItemWithoutArea()
{
    QFETCH(QString, effect);
    QFETCH(QPainterPath, shape);
    QGraphicsScene scene(kSceneRect);
    auto *item = new QGraphicsPathItem(shape);
    item->setPen(Qt::NoPen);
    item->setBrush(Qt::red);
    scene.addItem(item);
    item->setGraphicsEffect(makeEffect(effect));
    QCOMPARE(paintedCount(renderScene(scene, kSceneRect, QSize(kSize, kSize))), 0);
}

void tst_BadInput::effectOnUnboundedItem_data()
{
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("scale");
    for (const char *effect : kEffects) {
        const QString e = QLatin1String(effect);
        QTest::newRow(qPrintable(e + QLatin1String(", infinite size"))) << e << QRectF(0, 0, kInf, kInf) << 1.0;
        QTest::newRow(qPrintable(e + QLatin1String(", infinite left"))) << e << QRectF(-kInf, 0, 50, 50) << 1.0;
        QTest::newRow(qPrintable(e + QLatin1String(", huge"))) << e << QRectF(-1e300, -1e300, 2e300, 2e300) << 1.0;
        QTest::newRow(qPrintable(e + QLatin1String(", negative size"))) << e << QRectF(80, 80, -60, -60) << 1.0;
        QTest::newRow(qPrintable(e + QLatin1String(", zoomed to 1e3"))) << e << QRectF(0, 0, 50, 50) << 1e3;
        QTest::newRow(qPrintable(e + QLatin1String(", zoomed to 1e6"))) << e << QRectF(0, 0, 50, 50) << 1e6;
        QTest::newRow(qPrintable(e + QLatin1String(", zoomed to nan"))) << e << QRectF(0, 0, 50, 50) << kNaN;
    }
}

// Geometry Qt cannot rasterise exactly: what reaches the device is Qt's to decide, but the effect must
// not crash, allocate without bound or leave the painter changed for the next item.
void tst_BadInput::effectOnUnboundedItem()
{
    QFETCH(QString, effect);
    QFETCH(QRectF, rect);
    QFETCH(double, scale);
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *item = addRect(scene, rect, Qt::red);
    item->setGraphicsEffect(makeEffect(effect));
    // A plain item drawn after the effect's: it must look as it does alone.
    addRect(scene, QRectF(90, 90, 10, 10), Qt::green)->setZValue(1);
    item->setScale(scale);
    const QImage image = renderScene(scene, kSceneRect, QSize(kSize, kSize));
    QCOMPARE(image.pixel(95, 95), qRgb(0, 255, 0));
}

void tst_BadInput::effectDeletedWhileDrawing_data()
{
    QTest::addColumn<QString>("effect");
    QTest::addColumn<PaintAction>("action");
    for (const char *effect : kEffects) {
        const QString e = QLatin1String(effect);
        QTest::newRow(qPrintable(e + QLatin1String(", removed by its item"))) << e << PaintAction::RemoveOwn;
        QTest::newRow(qPrintable(e + QLatin1String(", replaced by its item"))) << e << PaintAction::ReplaceOwn;
        QTest::newRow(qPrintable(e + QLatin1String(", removed by a child"))) << e << PaintAction::RemoveParents;
    }
}

// The effect must not touch itself once the paint it called into has deleted it; the rest of that paint
// shows the item as it rendered, and the next paint goes through whatever effect the item has by then.
void tst_BadInput::effectDeletedWhileDrawing()
{
    QFETCH(QString, effect);
    QFETCH(PaintAction, action);
    const QRectF itemRect(30, 30, 40, 40);
    QGraphicsScene scene(kSceneRect);
    QGraphicsRectItem *item = nullptr;
    if (action == PaintAction::RemoveParents) {
        item = scene.addRect(itemRect, Qt::NoPen, Qt::red);
        (new EffectEditingItem(QRectF(40, 40, 20, 20), action))->setParentItem(item);
    } else {
        item = new EffectEditingItem(itemRect, action);
        scene.addItem(item);
    }
    item->setGraphicsEffect(makeEffect(effect));
    addRect(scene, QRectF(90, 90, 10, 10), Qt::green)->setZValue(1);

    const QImage first = renderScene(scene, kSceneRect, QSize(kSize, kSize));
    QCOMPARE(first.pixel(50, 50), qRgb(255, 0, 0));
    QCOMPARE(first.pixel(95, 95), qRgb(0, 255, 0));
    QCOMPARE(first.pixel(25, 50), 0u); // no glow of a deleted shadow, no fill of a deleted background
    const bool replaced = action == PaintAction::ReplaceOwn;
    QCOMPARE(item->graphicsEffect() != nullptr, replaced);

    const QImage second = renderScene(scene, kSceneRect, QSize(kSize, kSize));
    QCOMPARE(second.pixel(50, 50), qRgb(255, 0, 0));
    QCOMPARE(qAlpha(second.pixel(25, 50)) != 0, replaced); // the replacement's glow
}

void tst_BadInput::clipPathFarBeyondItem_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QPainterPath>("path");
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<int>("painted");
    const QRectF item(0, 0, kSize, kSize);
    QPainterPath farLine; // found by fuzz_Effects: crashed inside QPainterPath::intersected
    farLine.moveTo(1.0695225880580115e124, 4.9854848842255602e124);
    farLine.lineTo(-5.2373290215133212e125, -2.4413345694625245e126);
    QPainterPath hugeSquare;
    hugeSquare.addRect(-1e20, -1e20, 2e20, 2e20);
    QPainterPath bigSquare;
    bigSquare.addRect(-1e10, -1e10, 2e10, 2e10);
    QPainterPath unit;
    unit.addRect(0, 0, 1, 1);
    const QRectF fuzzedItem(-270.94117647058823, -270.94117647058823, 228.31372549019608, 228.31372549019608);
    QTest::newRow("line at 1e125") << fuzzedItem << farLine << QTransform() << 0;
    QTest::newRow("square of 1e20") << item << hugeSquare << QTransform() << 0;
    QTest::newRow("square mapped to 1e20") << item << unit << QTransform::fromScale(1e20, 1e20) << 0;
    QTest::newRow("square of 1e10 still clips") << item << bigSquare << QTransform() << kSize * kSize;
}

// Qt's path clipper runs out of precision (and can crash) for a path more than about 1e16 times the
// item's size away from it; past 1e12 times such a path counts as having no outline and nothing is
// drawn, while one merely large still clips.
void tst_BadInput::clipPathFarBeyondItem()
{
    QFETCH(QRectF, rect);
    QFETCH(QPainterPath, path);
    QFETCH(QTransform, transform);
    QFETCH(int, painted);
    QCOMPARE(paintedThroughPath(rect, path, transform), painted);
}

void tst_BadInput::drawerUnderNaNHostTransform_data()
{
    QTest::addColumn<int>("policy");
    for (int policy = CacheNone; policy <= CacheDeferred; ++policy)
        QTest::newRow(qPrintable(QStringLiteral("policy %1").arg(policy))) << policy;
}

// A host whose view transform went NaN (a degenerate zoom): the drawer paints without crashing, and the
// host's painter keeps its transform.
void tst_BadInput::drawerUnderNaNHostTransform()
{
    QFETCH(int, policy);
    QImage host(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    host.fill(0);
    QPainter painter(&host);
    const QTransform nanZoom = QTransform::fromScale(kNaN, kNaN);
    painter.setTransform(nanZoom);
    int calls = 0;
    CachedDrawer drawer([&calls](DrawContext *context) {
        ++calls;
        context->painter->fillRect(QRectF(0, 0, 10, 10), Qt::red);
    });
    drawer.setCacheType(static_cast<CacheType>(policy));
    const QRectF rect(0, 0, 50, 50);
    const QTransform scale = QTransform::fromScale(2, 2);
    DrawContext context(&painter, rect, scale);
    drawer.paint(&context);
    drawer.paint(&context);
    QVERIFY(calls > 0);
    QVERIFY(context.painter == &painter);
    QVERIFY(std::isnan(painter.transform().m11()));
}

void tst_BadInput::extremeTransforms_data()
{
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<QSizeF>("scale");
    const double denormal = std::numeric_limits<double>::denorm_min();
    QTest::newRow("infinite x scale") << QTransform(kInf, 0, 0, 1, 0, 0) << 0.0 << QSizeF(kInf, 1);
    QTest::newRow("minus infinite y scale") << QTransform(1, 0, 0, -kInf, 0, 0) << 0.0 << QSizeF(1, kInf);
    QTest::newRow("huge") << QTransform(1e300, 0, 0, 1e300, 0, 0) << 0.0 << QSizeF(1e300, 1e300);
    QTest::newRow("denormal") << QTransform(denormal, 0, 0, denormal, 0, 0) << 0.0 << QSizeF(denormal, denormal);
    QTest::newRow("infinite translation") << QTransform(1, 0, 0, 1, kInf, kNaN) << 0.0 << QSizeF(1, 1);
    QTest::newRow("huge rotated") << QTransform(1e300, 1e300, -1e300, 1e300, 0, 0) << 45.0
                                  << QSizeF(std::sqrt(2.0) * 1e300, std::sqrt(2.0) * 1e300);
}

// Infinities and extremes: the rotation stays in [0, 360], the factors never turn negative, and an
// infinite factor comes out infinite rather than as NaN.
void tst_BadInput::extremeTransforms()
{
    QFETCH(QTransform, transform);
    QFETCH(double, rotation);
    QFETCH(QSizeF, scale);
    QCOMPARE(ExtractRotation(transform), rotation);
    const QSizeF s = ExtractScale(transform);
    QCOMPARE(s.width(), scale.width());
    QCOMPARE(s.height(), scale.height());
    QVERIFY(SetRotation(transform, 30).isAffine());
}

void tst_BadInput::extremeUniform_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<bool>("finite");
    QTest::newRow("to uniform, zero width") << QRectF(0, 0, 0, 10) << QTransform::fromTranslate(5, 5) << false;
    QTest::newRow("to uniform, nan rect") << QRectF(kNaN, 0, 10, 10) << QTransform() << false;
    QTest::newRow("to uniform, infinite transform") << QRectF(0, 0, 10, 10) << QTransform(kInf, 0, 0, 1, 0, 0) << false;
}

// ToUniform needs a rectangle with area; without one its result is not finite, and nothing worse.
void tst_BadInput::extremeUniform()
{
    QFETCH(QRectF, rect);
    QFETCH(QTransform, transform);
    QFETCH(bool, finite);
    const QTransform u = ToUniform(rect, transform);
    const bool allFinite = std::isfinite(u.m11()) && std::isfinite(u.m12()) && std::isfinite(u.m21())
        && std::isfinite(u.m22()) && std::isfinite(u.m31()) && std::isfinite(u.m32());
    QCOMPARE(allFinite, finite);
    // FromUniform accepts any rectangle.
    const QTransform back = FromUniform(rect, u);
    QVERIFY(back.isAffine());
}

void tst_BadInput::extremeResizeFactor_data()
{
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("current");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QSizeF>("factor");
    QTest::newRow("drag to infinity") << QPointF(10, 10) << QPointF(kInf, 20) << false << QSizeF(kInf, 2);
    QTest::newRow("start at infinity, kept ratio") << QPointF(kInf, 10) << QPointF(20, 20) << true << QSizeF(1, 1);
    QTest::newRow("huge drag crossing") << QPointF(1e300, 1e300) << QPointF(-1e300, 1e300) << false << QSizeF(1, 1);
    QTest::newRow("nan start") << QPointF(kNaN, 10) << QPointF(20, 20) << false << QSizeF(1, 1);
}

// From the fixed point (0, 0) with a corner handle: an infinite drag gives an infinite factor, a NaN one
// or one across the fixed point gives (1, 1), never a negative factor.
void tst_BadInput::extremeResizeFactor()
{
    QFETCH(QPointF, start);
    QFETCH(QPointF, current);
    QFETCH(bool, keep);
    QFETCH(QSizeF, factor);
    const QSizeF f = CalculateResizeFactor(QPointF(0, 0), start, current, keep, Qt::TopLeftSection);
    QCOMPARE(f.width(), factor.width());
    QCOMPARE(f.height(), factor.height());
}

QTEST_MAIN(tst_BadInput)
#include "tst_BadInput.moc"
