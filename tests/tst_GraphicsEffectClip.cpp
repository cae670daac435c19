/*
 * Checks GraphicsEffectClip and GraphicsEffectClipPathRotated by rendering a red item through them
 * and looking at which pixels survive. Data functions supply clips, device transforms and probe
 * points; renderItem() makes the image, which is checked at the probes or against a reference that
 * renderByHand() paints with an ordinary QPainter clip. makeClip() builds either effect for the
 * same rectangle, so behaviour common to both is tested by one body. They differ when nothing can
 * show: the rectangle effect still draws its source, while the path effect does not. Further cases
 * cover recording into a QPicture, a clip already active outside the effect, bounds, properties
 * and repaint requests.
 */
#include "GraphicsEffects.h"

#include "SceneFixture.h"

#include <QtCore/QMetaProperty>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPicture>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QGraphicsScene>

#include <limits>
#include <memory>

using lumivex_test::addRect;
using lumivex_test::CountingRectItem;
using lumivex_test::painted;
using lumivex_test::paintedCount;
using lumivex_test::Rendered;
using lumivex_test::renderScene;
using lumivex_test::renderThroughEffect;

namespace
{
// Item, scene and image mostly share this side, so at pixel ratio 1 with no device transform a
// scene point names the pixel to probe.
constexpr int kSize = 100;
const QRectF kSceneRect(0, 0, kSize, kSize);

// Test data carries these as int, which needs no metatype registration; the tests cast back with
// ClipKind(kind).
enum ClipKind { RectClip, PathClip };

// Both effects clipping to the same rectangle, so one fixture checks what they share.
QGraphicsEffect *makeClip(ClipKind kind, const QRectF &rect)
{
    // The effect is returned without a parent. The caller must give it to an item, which then owns
    // it, or delete it.
    if (kind == RectClip)
        return new GraphicsEffectClip(rect);
    QPainterPath path;
    path.addRect(rect);
    // Angle 0 and the identity transform leave the path where it is, so both kinds describe the
    // same area.
    return new GraphicsEffectClipPathRotated(0, path, QPointF(), QTransform());
}

void addClipKindColumn()
{
    // Qt Test wants all columns declared before the first row. Tests with further columns
    // therefore call this first, add their own columns and then write their rows.
    QTest::addColumn<int>("kind");
}

// One row per clip effect, for tests that hold for both alike.
void addBothClipKinds()
{
    addClipKindColumn();
    QTest::newRow("rect") << int(RectClip);
    QTest::newRow("path") << int(PathClip);
}

// A red item filling the scene, rendered once through @p effect, onto an image of pixel ratio @p ratio.
Rendered renderItem(QGraphicsEffect *effect, const QTransform &deviceTransform = QTransform(), double ratio = 1.0)
{
    return renderThroughEffect(effect, kSceneRect, QSize(kSize, kSize), deviceTransform, ratio);
}

// The item painted by hand through a clip set on the painter, a rectangle or the rectangle's path: what Qt
// itself makes of it.
QImage renderByHand(const QRectF &clip, const QTransform &deviceTransform, double ratio = 1.0, ClipKind kind = RectClip)
{
    // The size is in device pixels: ratio 2 gives 200 by 200, still 100 by 100 in painter units
    // once the ratio is set.
    QImage image(QSize(kSize, kSize) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage has undefined contents, so it must be cleared before pixels outside the clip
    // can count as unpainted.
    image.fill(0);
    QPainter painter(&image);
    // The transform must be set before the clip. QPainter reads a clip in the coordinates valid
    // when it is set, so the other order would leave the clip unturned and unscaled.
    painter.setTransform(deviceTransform);
    // The reference uses the same sort of clip as the effect under test, so the comparison does
    // not depend on Qt treating a rectangle and its path alike at the edges.
    if (kind == RectClip) {
        painter.setClipRect(clip);
    } else {
        QPainterPath path;
        path.addRect(clip);
        painter.setClipPath(path);
    }
    painter.fillRect(QRectF(0, 0, kSize, kSize), Qt::red);
    painter.end();
    return image;
}

// @p picture played back onto a transparent image of the test's size.
QImage replay(const QPicture &picture)
{
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    QPainter painter(&image);
    painter.drawPicture(0, 0, picture);
    painter.end();
    return image;
}

QTransform rotatedDevice()
{
    // Turns by 30 degrees about the scene's centre. Chained calls act last to first on a point, so
    // (50, 50) goes to the origin, is turned there and returns to (50, 50).
    return QTransform().translate(50, 50).rotate(30).translate(-50, -50);
}

// Claims a bounding rectangle smaller than what it paints, as misbehaving host items do.
class OverpaintingItem : public CountingRectItem
{
public:
    OverpaintingItem(const QRectF &bounds, const QRectF &painted)
        : CountingRectItem(painted)
        , m_bounds(bounds)
    {
    }
    // Whoever asks for the item's bounds gets the claim, while the base class was built with the
    // larger rectangle and goes on painting that.
    QRectF boundingRect() const override { return m_bounds; }

private:
    QRectF m_bounds;
};
} // namespace

// Lets QPainterPath serve as a test data column. The macro has to stand at global scope, outside
// the unnamed namespace, and before the first addColumn() that uses the type.
Q_DECLARE_METATYPE(QPainterPath)

class tst_GraphicsEffectClip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clipRect_data();
    void clipRect();
    void clipRectMatchesPainterClip_data();
    void clipRectMatchesPainterClip();
    void clipRectThroughPictureMatchesPainterClip_data();
    void clipRectThroughPictureMatchesPainterClip();
    void replacesPainterClipAndPutsItBack_data();
    void replacesPainterClipAndPutsItBack();
    void rotatedPath_data();
    void rotatedPath();
    void rotatedPathIsCutToBoundingRect();
    void rotatedPathWithoutAreaDrawsNothing_data();
    void rotatedPathWithoutAreaDrawsNothing();
    void boundingRectIsTheSources_data();
    void boundingRectIsTheSources();
    void properties();
    void settersRequestNoRepaint_data();
    void settersRequestNoRepaint();
    void sameGeometryAtPixelRatio2_data();
    void sameGeometryAtPixelRatio2();
};

void tst_GraphicsEffectClip::clipRect_data()
{
    QTest::addColumn<QRectF>("clip");
    QTest::addColumn<QList<QPoint>>("shown");
    QTest::addColumn<QList<QPoint>>("hidden");
    // The clip keeps pixels 20 to 49 both ways. The shown probes at 22 and 47 stay clear of its
    // edges, so rounding there cannot decide the result.
    QTest::newRow("inside item") << QRectF(20, 20, 30, 30) << QList<QPoint> { { 22, 22 }, { 47, 47 } }
                                 << QList<QPoint> { { 10, 10 }, { 60, 30 }, { 30, 60 }, { 90, 90 } };
    // Of the clip, x 60 to 99 and y 0 to 49 overlap the item. The hidden probes lie just left of
    // it at x = 58 and just below it at y = 52.
    QTest::newRow("partly outside item") << QRectF(60, -50, 100, 100) << QList<QPoint> { { 62, 2 }, { 98, 48 } }
                                         << QList<QPoint> { { 58, 2 }, { 62, 52 } };
    QTest::newRow("covers item") << QRectF(-50, -50, 300, 300) << QList<QPoint> { { 0, 0 }, { 99, 99 } }
                                 << QList<QPoint> {};
    QTest::newRow("outside item") << QRectF(200, 200, 10, 10) << QList<QPoint> {}
                                  << QList<QPoint> { { 0, 0 }, { 50, 50 }, { 99, 99 } };
    // The probe (30, 40) lies on the degenerate line itself: a clip without width must not let
    // even that column through.
    QTest::newRow("zero width") << QRectF(30, 30, 0, 40) << QList<QPoint> {}
                                << QList<QPoint> { { 30, 40 }, { 50, 50 } };
    // A null rectangle hides everything; it does not mean that clipping is switched off.
    QTest::newRow("null") << QRectF() << QList<QPoint> {} << QList<QPoint> { { 0, 0 }, { 50, 50 } };
}

// The source is drawn on every paint, also when nothing of it can show.
void tst_GraphicsEffectClip::clipRect()
{
    QFETCH(QRectF, clip);
    QFETCH(QList<QPoint>, shown);
    QFETCH(QList<QPoint>, hidden);
    const Rendered rendered = renderItem(new GraphicsEffectClip(clip));
    const QImage &image = rendered.image;
    QCOMPARE(rendered.paints, 1);
    for (const QPoint &point : shown)
        QVERIFY2(painted(image, point), qPrintable(QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y())));
    for (const QPoint &point : hidden)
        QVERIFY2(!painted(image, point), qPrintable(QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y())));
}

void tst_GraphicsEffectClip::clipRectMatchesPainterClip_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<QRectF>("clip");
    QTest::addColumn<QRectF>("sameAs");
    QTest::addColumn<QTransform>("device");
    const QTransform identity;
    const QTransform zoomOut = QTransform::fromScale(0.5, 0.5);
    const QTransform zoomIn = QTransform::fromScale(1000, 1000);
    const QTransform rotated = rotatedDevice();
    // A null clip on the reference painter shows nothing, which is the expected result for the
    // rows with NaN or a rectangle that ends before the item.
    const QRectF none;
    // Stands in for endless clips. The item reaches only from 0 to 100, so this rectangle cuts
    // none of it under any of the transforms.
    const QRectF all(-10, -10, 200, 200);
    // The same unnormalised rectangle goes to the effect and to the reference, so the expectation
    // is whatever Qt makes of negative sizes.
    QTest::newRow("negative size") << QRectF(50, 50, -30, -30) << QRectF(50, 50, -30, -30) << identity;
    QTest::newRow("negative size rotated") << QRectF(50, 50, -30, -30) << QRectF(50, 50, -30, -30) << rotated;
    // At half scale the clip's right edge at 50 lands on pixel 25 and the item ends at pixel 50,
    // so a clip taken in device units would differ.
    QTest::newRow("half zoomed out") << QRectF(0, 0, 50, 100) << QRectF(0, 0, 50, 100) << zoomOut;
    // Beyond what Qt's integer device clip holds: the pixels are those of the reasonable rectangle.
    QTest::newRow("huge") << QRectF(-1e300, -1e300, 2e300, 2e300) << all << identity;
    QTest::newRow("huge rotated") << QRectF(-1e300, -1e300, 2e300, 2e300) << all << rotated;
    QTest::newRow("huge zoomed out") << QRectF(-1e300, -1e300, 2e300, 2e300) << all << zoomOut;
    // The far edge lands near 1e7 * 1000 = 1e10, beyond the int limit of about 2.1e9, while the
    // near edge lands on pixel 10 and stays visible. The substitute ends near pixel 200010, also
    // far outside the image, so both must look alike.
    QTest::newRow("beyond int zoomed in") << QRectF(0.01, 0.01, 1e7, 1e7) << QRectF(0.01, 0.01, 200, 200) << zoomIn;
    QTest::newRow("infinite size") << QRectF(40, 30, inf, inf) << QRectF(40, 30, 200, 200) << identity;
    QTest::newRow("infinite size rotated") << QRectF(40, 30, inf, inf) << QRectF(40, 30, 200, 200) << rotated;
    // The right edge would be -inf + inf, which is NaN, so no area is left to show.
    QTest::newRow("infinite left") << QRectF(-inf, 0, inf, 50) << none << identity;
    // Here the right edge is -inf + 100, still minus infinity, so the whole clip lies left of the
    // item.
    QTest::newRow("minus infinite left, finite width") << QRectF(-inf, 0, 100, 50) << none << identity;
    QTest::newRow("nan x") << QRectF(nan, 0, 50, 50) << none << identity;
    QTest::newRow("nan width") << QRectF(0, 0, nan, 50) << none << identity;
    QTest::newRow("nan height rotated") << QRectF(0, 0, 50, nan) << none << rotated;
    QTest::newRow("nan height zoomed out") << QRectF(0, 0, 50, nan) << none << zoomOut;
}

// Any rectangle shows exactly the pixels the painter shows through the same (or, for one Qt cannot take,
// the equivalent reasonable) rectangle set by hand; NaN geometry shows nothing.
void tst_GraphicsEffectClip::clipRectMatchesPainterClip()
{
    QFETCH(QRectF, clip);
    QFETCH(QRectF, sameAs);
    QFETCH(QTransform, device);
    const Rendered rendered = renderItem(new GraphicsEffectClip(clip), device);
    QCOMPARE(rendered.paints, 1);
    QCOMPARE(rendered.image, renderByHand(sameAs, device));
}

void tst_GraphicsEffectClip::clipRectThroughPictureMatchesPainterClip_data()
{
    QTest::addColumn<QRectF>("clip");
    QTest::addColumn<QRectF>("sameAs");
    QTest::addColumn<QTransform>("device");
    // Reaches from -5e6 to 5e6, past 2^20 (1048576) on all sides, yet within the range of int.
    const QRectF beyond(-5e6, -5e6, 1e7, 1e7);
    // Same size, but the left edge at 50 runs through the item. A clip that was dropped would show
    // the left half and fail.
    const QRectF rightHalf(50, -5e6, 1e7, 1e7);
    const QRectF all(-10, -10, 200, 200);
    const QRectF allRight(50, -10, 200, 200);
    QTest::newRow("beyond 2^20") << beyond << beyond << QTransform();
    QTest::newRow("beyond 2^20, right half") << rightHalf << rightHalf << QTransform();
    QTest::newRow("beyond 2^20, zoomed out") << rightHalf << rightHalf << QTransform::fromScale(0.5, 0.5);
    // Qt itself places a rotated clip edge this long a pixel off here and there (nothing at all shows on Qt 6.4
    // for some such rectangles): the pixels are those of the reasonable rectangle.
    QTest::newRow("beyond 2^20, rotated") << rightHalf << allRight << rotatedDevice();
    // As in the direct test, the near edge falls on pixel 10 and the far one near 1e10, here with
    // the clip passing through a recording.
    QTest::newRow("beyond int zoomed in")
        << QRectF(0.01, 0.01, 1e7, 1e7) << QRectF(0.01, 0.01, 200, 200) << QTransform::fromScale(1000, 1000);
    QTest::newRow("huge") << QRectF(-1e300, -1e300, 2e300, 2e300) << all << QTransform();
    QTest::newRow("huge rotated") << QRectF(-1e300, -1e300, 2e300, 2e300) << all << rotatedDevice();
    // An ordinary rectangle with all four edges inside the item, so a fault in the recording
    // itself would show apart from the large sizes.
    QTest::newRow("within 2^20") << QRectF(20, 30, 40, 50) << QRectF(20, 30, 40, 50) << rotatedDevice();
}

// A QPicture records the clip for a device it does not know yet: played back, the item shows as it does
// with the same clip set on the recording painter by hand (or the reasonable rectangle, as above).
void tst_GraphicsEffectClip::clipRectThroughPictureMatchesPainterClip()
{
    QFETCH(QRectF, clip);
    QFETCH(QRectF, sameAs);
    QFETCH(QTransform, device);
    QGraphicsScene scene(kSceneRect);
    addRect(scene, kSceneRect, Qt::red)->setGraphicsEffect(new GraphicsEffectClip(clip));
    QPicture throughEffect;
    QPainter painter(&throughEffect);
    // Set before the scene is rendered, so that the view transform of scene.render() is combined
    // with it, as on a real device.
    painter.setTransform(device);
    scene.render(&painter, kSceneRect, kSceneRect);
    painter.end();

    QPicture byHand;
    // begin() resets the painter's state, so the transform has to be set again for the second
    // recording, and again ahead of the clip.
    painter.begin(&byHand);
    painter.setTransform(device);
    painter.setClipRect(sameAs);
    painter.fillRect(kSceneRect, Qt::red);
    painter.end();

    const QImage expected = replay(byHand);
    // Two blank images would also be equal. This makes sure that the reference shows something
    // before the comparison counts.
    QVERIFY(paintedCount(expected) > 0);
    const QString difference = lumivex_test::firstDifference(replay(throughEffect), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_GraphicsEffectClip::replacesPainterClipAndPutsItBack_data()
{
    addClipKindColumn();
    QTest::addColumn<bool>("parentClips");
    QTest::newRow("rect, parent clips children") << int(RectClip) << true;
    QTest::newRow("rect, clip on the painter") << int(RectClip) << false;
    QTest::newRow("path, parent clips children") << int(PathClip) << true;
    QTest::newRow("path, clip on the painter") << int(PathClip) << false;
}

// The outside clip keeps x < 50. The effect shows 40 <= x < 80 of a red item beyond it; a blue strip drawn
// later must be cut at x = 50 again.
void tst_GraphicsEffectClip::replacesPainterClipAndPutsItBack()
{
    QFETCH(int, kind);
    QFETCH(bool, parentClips);
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *red = addRect(scene, QRectF(0, 0, kSize, kSize), Qt::red);
    // Overlaps the outside clip only for 40 <= x < 50. That leaves areas inside both clips, inside
    // either one alone and inside neither, which the probes below tell apart.
    red->setGraphicsEffect(makeClip(ClipKind(kind), QRectF(40, 0, 40, kSize)));
    CountingRectItem *blue = addRect(scene, QRectF(0, 90, kSize, 10), Qt::blue);
    // The higher z value makes the strip paint after the red item, so its cut edge reveals which
    // clip the effect left behind.
    blue->setZValue(1);

    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    QPainter painter(&image);
    if (parentClips) {
        // Without pen and brush the parent paints nothing and only clips. It stands at (0, 0), so
        // the two items keep their scene positions when they become its children.
        QGraphicsRectItem *parent = scene.addRect(QRectF(0, 0, 50, kSize), Qt::NoPen, Qt::NoBrush);
        parent->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
        red->setParentItem(parent);
        blue->setParentItem(parent);
    } else {
        // Must be set before the scene is rendered, so that it is already active when the effect
        // draws.
        painter.setClipRect(QRectF(0, 0, 50, kSize));
    }
    scene.render(&painter, kSceneRect, kSceneRect);
    painter.end();

    QCOMPARE(red->paints, 1);
    QCOMPARE(image.pixelColor(70, 50), QColor(Qt::red)); // the effect's clip, not the outside one
    QVERIFY(!painted(image, QPoint(20, 50))); // and not both united
    // x = 45 is inside the outside clip, so here the strip covers the red item.
    QCOMPARE(image.pixelColor(45, 95), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(70, 95), QColor(Qt::red)); // the outside clip is back for the blue strip
    // x = 90 is beyond both clips, so nothing may show: the effect replaces the outside clip but
    // does not remove clipping.
    QVERIFY(!painted(image, QPoint(90, 50)));
}

void tst_GraphicsEffectClip::rotatedPath_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<QPainterPath>("path");
    QTest::addColumn<QPointF>("center");
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<QList<QPoint>>("shown");
    QTest::addColumn<QList<QPoint>>("hidden");

    QPainterPath inside;
    inside.addRect(20, 20, 30, 30);
    QTest::newRow("angle 0") << 0.0 << inside << QPointF(50, 50) << QTransform()
                             << QList<QPoint> { { 22, 22 }, { 47, 47 } } << QList<QPoint> { { 10, 10 }, { 60, 60 } };
    // A full turn has to give the same picture as no turn.
    QTest::newRow("angle 360") << 360.0 << inside << QPointF(50, 50) << QTransform()
                               << QList<QPoint> { { 22, 22 }, { 47, 47 } } << QList<QPoint> { { 10, 10 }, { 60, 60 } };

    // A square around (100, 0) and one around the centre (50, 0): a quarter turn takes the first to
    // (50, 50) and leaves the second where it is (its lower half inside the item).
    QPainterPath squares;
    squares.addRect(95, -5, 10, 10);
    squares.addRect(45, -5, 10, 10);
    // Seen from the centre, the first square's offset (50, 0) turns into (0, 50), so it ends up
    // covering 45 to 55 both ways around (50, 50). The hidden probe (97, 2) is where it lay before
    // the turn.
    QTest::newRow("quarter turn about (50, 0)")
        << 90.0 << squares << QPointF(50, 0) << QTransform() << QList<QPoint> { { 50, 50 }, { 50, 2 } }
        << QList<QPoint> { { 97, 2 }, { 50, 40 }, { 2, 50 } };

    // The rotation acts first: turned, then moved right gives (70, 50); moved, then turned would give (50, 70).
    QPainterPath square;
    square.addRect(95, -5, 10, 10);
    // The probe (50, 50) would show if the translation were lost, and (97, 2) if neither step were
    // applied.
    QTest::newRow("turned, then mapped") << 90.0 << square << QPointF(50, 0) << QTransform::fromTranslate(20, 0)
                                         << QList<QPoint> { { 70, 50 } }
                                         << QList<QPoint> { { 50, 50 }, { 50, 70 }, { 97, 2 } };

    QPainterPath small;
    small.addRect(10, 10, 20, 20);
    // The square from 10 to 30 becomes 20 to 60. The shown probes 22 and 57 lie just within these
    // edges, the hidden 18 and 62 just outside.
    QTest::newRow("scaled") << 0.0 << small << QPointF() << QTransform::fromScale(2, 2)
                            << QList<QPoint> { { 22, 22 }, { 57, 57 } } << QList<QPoint> { { 18, 18 }, { 62, 62 } };

    // Perspective is kept: x' = x / (1 + x / 200), so the item's right edge (100) lands at 66.7.
    QPainterPath whole;
    whole.addRect(0, 0, 100, 100);
    // The divisor applies to y as well. The shown probe (64, 30) comes from about (94, 44) in the
    // path, still inside it, while the hidden (70, 30) would need x of about 108, beyond the
    // path's edge at 100.
    QTest::newRow("projective") << 0.0 << whole << QPointF() << QTransform(1, 0, 0.005, 0, 1, 0, 0, 0, 1)
                                << QList<QPoint> { { 30, 30 }, { 64, 30 } } << QList<QPoint> { { 70, 30 }, { 90, 50 } };

    // A turn of 1e300 degrees is a large but finite number: some clip, no crash.
    QTest::newRow("huge angle") << 1e300 << whole << QPointF(50, 50) << QTransform() << QList<QPoint> { { 50, 50 } }
                                << QList<QPoint> {};
}

void tst_GraphicsEffectClip::rotatedPath()
{
    QFETCH(double, angle);
    QFETCH(QPainterPath, path);
    QFETCH(QPointF, center);
    QFETCH(QTransform, transform);
    QFETCH(QList<QPoint>, shown);
    QFETCH(QList<QPoint>, hidden);
    const Rendered rendered = renderItem(new GraphicsEffectClipPathRotated(angle, path, center, transform));
    const QImage &image = rendered.image;
    // Each row of this test leaves some area to show, so the source must be drawn once; rows
    // without area belong to rotatedPathWithoutAreaDrawsNothing().
    QCOMPARE(rendered.paints, 1);
    for (const QPoint &point : shown)
        QVERIFY2(painted(image, point), qPrintable(QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y())));
    for (const QPoint &point : hidden)
        QVERIFY2(!painted(image, point), qPrintable(QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y())));
}

// The item claims (0, 0, 50, 50) but paints all of (0, 0, 100, 100); a path covering everything still
// clips to the claimed rectangle.
void tst_GraphicsEffectClip::rotatedPathIsCutToBoundingRect()
{
    QGraphicsScene scene(kSceneRect);
    auto *item = new OverpaintingItem(QRectF(0, 0, 50, 50), QRectF(0, 0, kSize, kSize));
    item->setPen(Qt::NoPen);
    item->setBrush(Qt::red);
    scene.addItem(item);
    QVERIFY(painted(renderScene(scene, kSceneRect, QSize(kSize, kSize)), QPoint(75, 75))); // the fixture works

    QPainterPath everything;
    // The path ends at least 1050 units from the centre of rotation, while the scene's corners are
    // about 71 away. However it is turned it covers the scene, so only the claimed bounds can cut
    // anything.
    everything.addRect(-1000, -1000, 3000, 3000);
    item->setGraphicsEffect(new GraphicsEffectClipPathRotated(30, everything, QPointF(50, 50), QTransform()));
    const QImage image = renderScene(scene, kSceneRect, QSize(kSize, kSize));
    QVERIFY(painted(image, QPoint(2, 2)));
    QVERIFY(painted(image, QPoint(47, 47)));
    // Two units right of the claimed edge at x = 50, but still within what the item paints.
    QVERIFY(!painted(image, QPoint(52, 25)));
    QVERIFY(!painted(image, QPoint(75, 75)));
}

void tst_GraphicsEffectClip::rotatedPathWithoutAreaDrawsNothing_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<double>("angle");
    QTest::addColumn<QPainterPath>("path");
    QTest::addColumn<QPointF>("center");
    QTest::addColumn<QTransform>("transform");

    QPainterPath outside;
    outside.addRect(200, 200, 10, 10);
    QPainterPath inside;
    inside.addRect(20, 20, 10, 10);
    QPainterPath whole;
    whole.addRect(0, 0, 100, 100);
    QTest::newRow("outside bounds") << 0.0 << outside << QPointF() << QTransform();
    // Half a turn about (0, 0) takes the square from 20..30 to -30..-20, off the item.
    QTest::newRow("turned out of bounds") << 180.0 << inside << QPointF() << QTransform();
    QTest::newRow("mapped out of bounds") << 0.0 << inside << QPointF() << QTransform::fromTranslate(-100, 0);
    QTest::newRow("empty path") << 0.0 << QPainterPath() << QPointF() << QTransform();
    // Scaling by 0 squeezes the path, which covers the whole item, into a single point without
    // area.
    QTest::newRow("collapsing transform") << 0.0 << whole << QPointF() << QTransform::fromScale(0, 0);
    // From here on each row puts NaN or infinity into one input, while the path itself covers the
    // item. The bad number alone must be enough to stop the drawing.
    QTest::newRow("nan angle") << nan << whole << QPointF(50, 50) << QTransform();
    QTest::newRow("infinite angle") << inf << whole << QPointF(50, 50) << QTransform();
    QTest::newRow("nan center") << 30.0 << whole << QPointF(nan, 50) << QTransform();
    QTest::newRow("infinite center") << 30.0 << whole << QPointF(inf, 50) << QTransform();
    QTest::newRow("nan transform") << 0.0 << whole << QPointF() << QTransform(nan, 0, 0, 1, 0, 0);
    QTest::newRow("infinite transform") << 0.0 << whole << QPointF() << QTransform(1, 0, 0, 1, inf, 0);
}

// No area to clip to: neither the source nor anything else is drawn.
void tst_GraphicsEffectClip::rotatedPathWithoutAreaDrawsNothing()
{
    QFETCH(double, angle);
    QFETCH(QPainterPath, path);
    QFETCH(QPointF, center);
    QFETCH(QTransform, transform);
    const Rendered rendered = renderItem(new GraphicsEffectClipPathRotated(angle, path, center, transform));
    // Unlike GraphicsEffectClip, which paints its source even behind an empty clip, this effect
    // must leave the source undrawn.
    QCOMPARE(rendered.paints, 0);
    QCOMPARE(paintedCount(rendered.image), 0);
}

void tst_GraphicsEffectClip::boundingRectIsTheSources_data()
{
    addBothClipKinds();
}

void tst_GraphicsEffectClip::boundingRectIsTheSources()
{
    QFETCH(int, kind);
    QGraphicsScene scene(kSceneRect);
    // The pen of width 4 adds 2 on each side, so the bounds are (8, 18, 34, 44) and differ from
    // the item's rectangle.
    QGraphicsRectItem *item = scene.addRect(QRectF(10, 20, 30, 40), QPen(Qt::black, 4), Qt::red);
    const QRectF sourceBounds = item->boundingRect();
    // The clip is far smaller than the item. If the effect shrank its bounds to the clip, the
    // comparison below would fail.
    QGraphicsEffect *effect = makeClip(ClipKind(kind), QRectF(15, 25, 5, 5));
    item->setGraphicsEffect(effect);
    QCOMPARE(effect->boundingRect(), sourceBounds);
    QCOMPARE(effect->boundingRectFor(QRectF(1, 2, 3, 4)), QRectF(1, 2, 3, 4));
}

void tst_GraphicsEffectClip::properties()
{
    GraphicsEffectClip clip(QRectF(1, 2, 3, 4));
    const QMetaObject *clipMeta = clip.metaObject();
    QCOMPARE(clipMeta->className(), "GraphicsEffectClip");
    // A name the class does not declare gives index -1 and an invalid property, which the next
    // check catches.
    const QMetaProperty clipRect = clipMeta->property(clipMeta->indexOfProperty("clipRect"));
    QVERIFY(clipRect.isValid());
    QVERIFY(clipRect.isWritable());
    QVERIFY(clipRect.hasNotifySignal());
    QVERIFY(!clipRect.isResettable());
    QCOMPARE(clip.property("clipRect").toRectF(), QRectF(1, 2, 3, 4));
    // A true result means that the declared property was written; for an unknown name Qt would add
    // a dynamic property and return false.
    QVERIFY(clip.setProperty("clipRect", QRectF(50, 50, -30, -40)));
    QCOMPARE(clip.clipRect(), QRectF(50, 50, -30, -40)); // stored as given, not normalised
    clip.setClipRect(QRectF(5, 6, 7, 8));
    QCOMPARE(clip.property("clipRect").toRectF(), QRectF(5, 6, 7, 8));

    GraphicsEffectClipPathRotated rotated(12.5, QPainterPath(), QPointF(), QTransform());
    const QMetaObject *rotatedMeta = rotated.metaObject();
    QCOMPARE(rotatedMeta->className(), "GraphicsEffectClipPathRotated");
    const QMetaProperty angle = rotatedMeta->property(rotatedMeta->indexOfProperty("angle"));
    QVERIFY(angle.isValid());
    QVERIFY(angle.isWritable());
    QVERIFY(angle.hasNotifySignal());
    QVERIFY(!angle.isResettable());
    QCOMPARE(rotated.property("angle").toDouble(), 12.5);
    QVERIFY(rotated.setProperty("angle", 720.0));
    QCOMPARE(rotated.angle(), 720.0); // not wrapped
    rotated.setAngle(-45);
    QCOMPARE(rotated.property("angle").toDouble(), -45.0);

    // Effects follow Qt's parent ownership.
    auto owner = std::make_unique<QObject>();
    // QPointer becomes null when its object is deleted, so after the owner is gone it shows
    // whether the effect went with it.
    QPointer<GraphicsEffectClip> child = new GraphicsEffectClip(QRectF(), owner.get());
    QPointer<GraphicsEffectClipPathRotated> pathChild
        = new GraphicsEffectClipPathRotated(0, QPainterPath(), QPointF(), QTransform(), owner.get());
    QCOMPARE(child->parent(), owner.get());
    owner.reset();
    QVERIFY(child.isNull());
    QVERIFY(pathChild.isNull());
}

void tst_GraphicsEffectClip::settersRequestNoRepaint_data()
{
    addBothClipKinds();
}

// A new value waits for the next paint the host causes.
void tst_GraphicsEffectClip::settersRequestNoRepaint()
{
    QFETCH(int, kind);
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *item = addRect(scene, QRectF(0, 0, kSize, kSize), Qt::red);
    QGraphicsEffect *effect = makeClip(ClipKind(kind), QRectF(0, 0, 50, 50));
    item->setGraphicsEffect(effect);
    renderScene(scene, kSceneRect, QSize(kSize, kSize));
    // Adding the item and its effect leaves changes pending in the scene, which are reported
    // through the event loop. They must be delivered before the spy is made, or the count would
    // not start from 0.
    QCoreApplication::processEvents();
    QSignalSpy changed(&scene, &QGraphicsScene::changed);

    // makeClip() created this very type for the kind, so the static casts hold; a new ClipKind
    // would need a branch here as well.
    if (kind == RectClip)
        static_cast<GraphicsEffectClip *>(effect)->setClipRect(QRectF(50, 50, 50, 50));
    else
        static_cast<GraphicsEffectClipPathRotated *>(effect)->setAngle(90);
    // Without running the event loop the count would stay 0 even if the setter had asked for a
    // repaint, and the check would prove nothing.
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 0);

    item->update(); // the spy does see a repaint request
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 1);
}

void tst_GraphicsEffectClip::sameGeometryAtPixelRatio2_data()
{
    addClipKindColumn();
    QTest::addColumn<QRectF>("clip");
    QTest::addColumn<QTransform>("device");
    // At ratio 2 the left edge 20.25 becomes device pixel 40.5 and the right edge 50.75 becomes
    // 101.5. A clip rounded to whole logical units would therefore be off by visible pixels.
    const QRectF fractional(20.25, 10.5, 30.5, 41.75);
    QTest::newRow("rect, fractional") << int(RectClip) << fractional << QTransform();
    QTest::newRow("rect, rotated") << int(RectClip) << fractional << rotatedDevice();
    QTest::newRow("rect, zoomed") << int(RectClip) << fractional << QTransform::fromScale(1.5, 1.5);
    // Zoom and pixel ratio multiply: the near edge lands on device pixel 0.01 * 1000 * 2 = 20, the
    // far one near 2e10, beyond int.
    QTest::newRow("rect, beyond int zoomed in")
        << int(RectClip) << QRectF(0.01, 0.01, 1e7, 1e7) << QTransform::fromScale(1e3, 1e3);
    QTest::newRow("path, fractional") << int(PathClip) << fractional << QTransform();
    QTest::newRow("path, rotated") << int(PathClip) << fractional << rotatedDevice();
}

// On a device of pixel ratio 2 the clip keeps its logical geometry: exactly what the same clip set on the
// painter shows there.
void tst_GraphicsEffectClip::sameGeometryAtPixelRatio2()
{
    QFETCH(int, kind);
    QFETCH(QRectF, clip);
    QFETCH(QTransform, device);
    const Rendered rendered = renderItem(makeClip(ClipKind(kind), clip), device, 2.0);
    QCOMPARE(rendered.paints, 1);
    // The path effect also cuts its clip to the item's bounds, which equal the scene here, so the
    // reference must do the same. The rectangle effect's clip is compared as given.
    const QRectF shown = kind == PathClip ? clip & kSceneRect : clip;
    // Only the 1e7 wide row exceeds kSize; the fractional rectangle is 30.5 wide. For that row the
    // reference takes a 200 wide rectangle with the same near corner, whose far edges are off the
    // image as well.
    const QImage expected = renderByHand(
        kind == RectClip && clip.width() > kSize ? QRectF(0.01, 0.01, 200, 200) : shown, device, 2.0, ClipKind(kind));
    const QString difference = lumivex_test::firstDifference(rendered.image, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// This defines a main(), so the file has to be built as a test program of its own.
QTEST_MAIN(tst_GraphicsEffectClip)
#include "tst_GraphicsEffectClip.moc"
