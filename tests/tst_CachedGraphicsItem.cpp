#include "CachedGraphicsItem.h"

#include "Algorithms.h"
#include "CachedDrawer_p.h"
#include "SceneFixture.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>
#include <QtWidgets/QGraphicsScene>

#include <functional>
#include <stdexcept>

using lumivex_test::firstDifference;
using lumivex_test::renderScene;

namespace
{
// Generous: the asan build runs the event loop slowly.
constexpr int kSettleTimeoutMs = 20 * lumivex_detail::kSettleIntervalMs;
const QRectF kSceneRect(0, 0, 100, 60);
const QPointF kItemPos(30, 20);
const QColor kFill(40, 120, 200);
const QColor kCorner(230, 90, 30);

// Opaque, axis-parallel and without antialiasing: where its edges meet pixel boundaries, drawn directly and
// drawn through an image at one image pixel per device pixel give the same pixels.
void paintPattern(QPainter *painter, const QRectF &rect)
{
    painter->fillRect(rect, kFill);
    painter->fillRect(QRectF(rect.topLeft(), rect.size() / 2), kCorner);
}

class PlainItem : public QGraphicsItem
{
public:
    explicit PlainItem(const QRectF &rect)
        : m_rect(rect)
    {
    }
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        paintPattern(painter, m_rect);
    }

private:
    QRectF m_rect;
};

// What the content of a PatternItem saw, and whether it throws after drawing.
struct ContentLog {
    int calls = 0;
    QRectF seenRect;
    QTransform seenTransform;
    bool throws = false;
};

template <typename Base>
class PatternItem : public Base
{
public:
    explicit PatternItem(const QRectF &rect)
        : m_rect(rect)
    {
    }
    QRectF boundingRect() const override { return m_rect; }

    ContentLog log;

protected:
    void paintContent(DrawContext *context) override
    {
        ++log.calls;
        log.seenRect = context->boundRect;
        log.seenTransform = context->transform;
        paintPattern(context->painter, m_rect);
        if (log.throws) {
            context->painter->setPen(QPen(Qt::red, 7));
            context->painter->translate(5, 5);
            throw std::runtime_error("content");
        }
    }

private:
    QRectF m_rect;
};

// Either variant behind one face, so that each test runs unchanged for both.
struct Cached {
    QGraphicsItem *item;
    std::function<void(CacheType)> setCacheType;
    std::function<CacheType()> cacheType;
    std::function<void()> invalidateContent;
    ContentLog *log;
};

template <typename Base>
Cached addCached(QGraphicsScene &scene, const QRectF &rect)
{
    auto *item = new PatternItem<Base>(rect);
    item->setPos(kItemPos);
    scene.addItem(item);
    return { item, [item](CacheType type) { item->setCacheType(type); }, [item] { return item->cacheType(); },
             [item] { item->invalidateContent(); }, &item->log };
}

Cached addCached(QGraphicsScene &scene, const QRectF &rect, bool object)
{
    return object ? addCached<CachedGraphicsObject>(scene, rect) : addCached<CachedGraphicsItem>(scene, rect);
}

QImage render(QGraphicsScene &scene, double zoom, double ratio)
{
    return renderScene(scene, kSceneRect, (kSceneRect.size() * zoom).toSize(), QTransform(), ratio);
}

QImage renderPlain(const QRectF &rect, double zoom, double ratio)
{
    QGraphicsScene scene(kSceneRect);
    auto *item = new PlainItem(rect);
    item->setPos(kItemPos);
    scene.addItem(item);
    return render(scene, zoom, ratio);
}

// The whole area the item occupies in the scene is among the regions the scene reports as changed.
bool updatedWhole(const QSignalSpy &changed, const QGraphicsItem &item)
{
    for (const QList<QVariant> &arguments : changed) {
        for (const QRectF &region : arguments.at(0).value<QList<QRectF>>()) {
            if (region.contains(item.sceneBoundingRect()))
                return true;
        }
    }
    return false;
}
} // namespace

class tst_CachedGraphicsItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paintsAsAPlainItem_data();
    void paintsAsAPlainItem();
    void cachesUntilInvalidated_data();
    void cachesUntilInvalidated();
    void repaintsWhenTheDrawerAsks_data();
    void repaintsWhenTheDrawerAsks();
    void painterPutBackWhenContentThrows_data();
    void painterPutBackWhenContentThrows();
    void noContentCallWithoutPixels();

private:
    void bothVariants_data();
};

void tst_CachedGraphicsItem::paintsAsAPlainItem_data()
{
    QTest::addColumn<bool>("object");
    QTest::addColumn<int>("policy");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("ratio");
    // Drawing directly: the origin shifted to the corner and back shows nowhere, also at fractional places.
    QTest::newRow("none at fractional places")
        << false << int(CacheNone) << QRectF(-20.3, -10.7, 40.6, 21.4) << 1.7 << 2.0;
    // Through the images: every edge lands on a physical pixel boundary, and for the centred rectangle only
    // at the ratio, so an image at logical resolution would show.
    const QRectF centred(-20.5, -10.25, 41, 20.5);
    QTest::newRow("immediate at origin") << false << int(CacheImmediate) << QRectF(0, 0, 40, 30) << 1.0 << 1.0;
    QTest::newRow("immediate centred at ratio 2") << false << int(CacheImmediate) << centred << 2.0 << 2.0;
    QTest::newRow("static centred at ratio 2") << false << int(CacheStatic) << centred << 2.0 << 2.0;
    QTest::newRow("adaptive centred at ratio 2") << false << int(CacheAdaptive) << centred << 2.0 << 2.0;
    QTest::newRow("deferred at ratio 4") << false << int(CacheDeferred) << QRectF(-10, -5.25, 20, 10.5) << 1.0 << 4.0;
    QTest::newRow("object immediate centred at ratio 2") << true << int(CacheImmediate) << centred << 2.0 << 2.0;
    QTest::newRow("object none at fractional places")
        << true << int(CacheNone) << QRectF(-20.3, -10.7, 40.6, 21.4) << 1.7 << 2.0;
}

void tst_CachedGraphicsItem::paintsAsAPlainItem()
{
    QFETCH(bool, object);
    QFETCH(int, policy);
    QFETCH(QRectF, rect);
    QFETCH(double, zoom);
    QFETCH(double, ratio);
    const QImage expected = renderPlain(rect, zoom, ratio);

    QGraphicsScene scene(kSceneRect);
    const Cached cached = addCached(scene, rect, object);
    cached.setCacheType(static_cast<CacheType>(policy));
    QCOMPARE(int(cached.cacheType()), policy);
    // The first paint may draw directly (CacheAdaptive does); the second draws from the image.
    for (int paint = 1; paint <= 2; ++paint) {
        const QImage actual = render(scene, zoom, ratio);
        const QString difference = firstDifference(actual, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("paint %1: %2").arg(paint).arg(difference)));
    }
    QVERIFY(cached.log->calls >= 1);
    QCOMPARE(cached.log->seenRect, rect);
    QCOMPARE(ExtractScale(cached.log->seenTransform), QSizeF(zoom * ratio, zoom * ratio));
    const QPointF origin = cached.log->seenTransform.map(QPointF(0, 0));
    QVERIFY(qFuzzyCompare(origin.x(), kItemPos.x() * zoom * ratio));
    QVERIFY(qFuzzyCompare(origin.y(), kItemPos.y() * zoom * ratio));
}

void tst_CachedGraphicsItem::bothVariants_data()
{
    QTest::addColumn<bool>("object");
    QTest::newRow("item") << false;
    QTest::newRow("object") << true;
}

void tst_CachedGraphicsItem::cachesUntilInvalidated_data()
{
    bothVariants_data();
}

void tst_CachedGraphicsItem::cachesUntilInvalidated()
{
    QFETCH(bool, object);
    QGraphicsScene scene(kSceneRect);
    const Cached cached = addCached(scene, QRectF(0, 0, 40, 30), object);
    const ContentLog *const log = cached.log;
    cached.setCacheType(CacheImmediate);
    render(scene, 1, 1);
    QCOMPARE(log->calls, 1); // the device-scale image alone: Immediate never draws the unscaled one
    render(scene, 1, 1);
    QCOMPARE(log->calls, 1);

    QCoreApplication::processEvents();
    QSignalSpy changed(&scene, &QGraphicsScene::changed);
    cached.invalidateContent();
    QCoreApplication::processEvents();
    QVERIFY(updatedWhole(changed, *cached.item));
    render(scene, 1, 1);
    QCOMPARE(log->calls, 2);

    // A policy set again also invalidates, and asks for the repaint that shows it.
    changed.clear();
    cached.setCacheType(CacheImmediate);
    QCoreApplication::processEvents();
    QVERIFY(updatedWhole(changed, *cached.item));
    render(scene, 1, 1);
    QCOMPARE(log->calls, 3);
    render(scene, 1, 1);
    QCOMPARE(log->calls, 3);
}

void tst_CachedGraphicsItem::repaintsWhenTheDrawerAsks_data()
{
    bothVariants_data();
}

void tst_CachedGraphicsItem::repaintsWhenTheDrawerAsks()
{
    QFETCH(bool, object);
    QGraphicsScene scene(kSceneRect);
    const Cached cached = addCached(scene, QRectF(-20, -10, 40, 20), object);
    const ContentLog *const log = cached.log;
    cached.setCacheType(CacheDeferred);
    render(scene, 1, 1);
    QCOMPARE(log->calls, 1); // the device-scale image; the unscaled one waits for the view to be still
    QCoreApplication::processEvents();

    QSignalSpy changed(&scene, &QGraphicsScene::changed);
    render(scene, 2, 1);
    QCOMPARE(log->calls, 1); // stretched while the zoom settles
    QVERIFY(changed.wait(kSettleTimeoutMs));
    QVERIFY(updatedWhole(changed, *cached.item));
    render(scene, 2, 1);
    QCOMPARE(log->calls, 3); // sharp at the settled scale, and the unscaled image at its first settle
}

void tst_CachedGraphicsItem::painterPutBackWhenContentThrows_data()
{
    QTest::addColumn<int>("policy");
    QTest::newRow("drawing directly") << int(CacheNone);
    QTest::newRow("rendering the image") << int(CacheImmediate);
}

void tst_CachedGraphicsItem::painterPutBackWhenContentThrows()
{
    QFETCH(int, policy);
    PatternItem<CachedGraphicsItem> item(QRectF(-10, -10, 20, 20));
    item.setCacheType(static_cast<CacheType>(policy));
    item.log.throws = true;
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    QPainter painter(&image);
    const QTransform world = QTransform::fromTranslate(20, 20).rotate(30);
    const QPen pen(Qt::green, 3);
    painter.setWorldTransform(world);
    painter.setPen(pen);

    QVERIFY_EXCEPTION_THROWN(item.paint(&painter, nullptr, nullptr), std::runtime_error);
    QCOMPARE(item.log.calls, 1);
    QCOMPARE(painter.worldTransform(), world);
    QCOMPARE(painter.pen(), pen);
    // Nothing left on the save stack: one more restore() has no state to go back to.
    painter.setPen(Qt::blue);
    QTest::ignoreMessage(QtWarningMsg, "QPainter::restore: Unbalanced save/restore");
    painter.restore();
    QCOMPARE(painter.pen().color(), QColor(Qt::blue));
}

void tst_CachedGraphicsItem::noContentCallWithoutPixels()
{
    PatternItem<CachedGraphicsItem> item(QRectF(0, 0, 0, 30));
    item.setCacheType(CacheImmediate);
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    QPainter painter(&image);
    item.paint(&painter, nullptr, nullptr);
    QCOMPARE(item.log.calls, 0);
    painter.end();
    QCOMPARE(lumivex_test::paintedCount(image), 0);
}

QTEST_MAIN(tst_CachedGraphicsItem)
#include "tst_CachedGraphicsItem.moc"
