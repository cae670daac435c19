// What the drawer saves over drawing an expensive item directly, and how it compares with Qt's own item cache
// through a zoom in a real QGraphicsView.
#include "BenchRatio.h"

#include <Lumivex/CachedDrawer.h>

#include "CachedDrawer_p.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsItem>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsView>

#include <memory>
#include <vector>

namespace
{
const QRectF kItemRect(0, 0, 400, 300);
constexpr int kStrokes = 3000;
constexpr quint32 kContentSeed = 20240611;
// Tuned so that a direct paint costs about 650 times a 1:1 drawImage of its cached image, the ratio the
// performance targets were set against.
constexpr double kStrokeReach = 22;
constexpr int kZoomFrames = 60;
constexpr double kZoomFrom = 1.0;
constexpr double kZoomTo = 3.0;
// Longer than the drawer's settle interval, so its repaint request is served inside the window.
constexpr int kSettleWindowMs = lumivex_detail::kSettleIntervalMs + 50;
constexpr int kStillFrames = 60;
const QSize kViewSize(1240, 940); // the item at the final zoom fits without scrolling

struct Stroke {
    QPainterPath path;
    QPen pen;
};

// The expensive content: fixed-seed antialiased cubic Bezier strokes, drawn in item coordinates.
const std::vector<Stroke> &strokes()
{
    static const std::vector<Stroke> all = [] {
        QRandomGenerator random(kContentSeed);
        // Short strokes scattered over the item, like hand-drawn detail: each spans about kStrokeReach units.
        const auto near = [&random](const QPointF &p) {
            return p
                + QPointF(random.bounded(2 * kStrokeReach) - kStrokeReach,
                          random.bounded(2 * kStrokeReach) - kStrokeReach);
        };
        std::vector<Stroke> out;
        out.reserve(kStrokes);
        for (int i = 0; i < kStrokes; ++i) {
            Stroke s;
            const QPointF start(random.bounded(kItemRect.width()), random.bounded(kItemRect.height()));
            s.path.moveTo(start);
            s.path.cubicTo(near(start), near(start), near(start));
            s.pen
                = QPen(QColor(random.bounded(256), random.bounded(256), random.bounded(256), 64 + random.bounded(192)),
                       0.5 + random.bounded(1.5), Qt::SolidLine, Qt::RoundCap);
            out.push_back(s);
        }
        return out;
    }();
    return all;
}

void drawContent(QPainter *painter)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    for (const Stroke &s : strokes()) {
        painter->setPen(s.pen);
        painter->drawPath(s.path);
    }
    painter->restore();
}

struct ImageTarget {
    explicit ImageTarget(double scale)
        : image((kItemRect.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied)
        , transform(QTransform::fromScale(scale, scale))
    {
        image.fill(Qt::white);
        painter.begin(&image);
        painter.setTransform(transform);
    }
    QImage image;
    QTransform transform;
    QPainter painter;
};

void DirectPaint(benchmark::State &state)
{
    ImageTarget target(double(state.range(0)));
    for (auto _ : state) {
        drawContent(&target.painter);
        benchmark::ClobberMemory();
    }
}

void CacheHit(benchmark::State &state)
{
    ImageTarget target(double(state.range(0)));
    int calls = 0;
    CachedDrawer drawer([&calls](DrawContext *context) {
        ++calls;
        drawContent(context->painter);
    });
    drawer.setCacheType(CacheImmediate);
    DrawContext context(&target.painter, kItemRect, target.transform);
    drawer.paint(&context);
    for (auto _ : state) {
        drawer.paint(&context);
        benchmark::ClobberMemory();
    }
    state.counters["callbacks"] = calls; // 2: the first paint's two renders, none after
}

// The memory floor of a cache hit: one 1:1 drawImage of an image of the cached size.
void DrawImageOneToOne(benchmark::State &state)
{
    ImageTarget target(double(state.range(0)));
    // The same content as the drawer caches: blending cost depends on how many pixels are partly covered.
    QImage cached(target.image.size(), QImage::Format_ARGB32_Premultiplied);
    cached.fill(Qt::transparent);
    {
        QPainter content(&cached);
        content.setTransform(target.transform);
        drawContent(&content);
    }
    target.painter.resetTransform();
    for (auto _ : state) {
        target.painter.drawImage(QRectF(cached.rect()), cached, QRectF(cached.rect()));
        benchmark::ClobberMemory();
    }
}

// Content that changes on every paint: the adaptive drawer should cost what drawing it directly costs.
// Each iteration also draws directly, untimed, and the two are compared in the same loop
// (direct_over_adaptive): a 5% margin is finer than the drift between two separate runs on a busy machine.
void AdaptiveInvalidatedEveryPaint(benchmark::State &state)
{
    ImageTarget target(1.0);
    CachedDrawer drawer([](DrawContext *context) { drawContent(context->painter); });
    drawer.setCacheType(CacheAdaptive);
    DrawContext context(&target.painter, kItemRect, target.transform);
    for (int i = 0; i < 3; ++i) {
        drawer.invalidate();
        drawer.paint(&context);
    }
    qint64 adaptiveNanos = 0, directNanos = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        drawer.invalidate();
        drawer.paint(&context);
        benchmark::ClobberMemory();
        const qint64 adaptive = timer.nsecsElapsed();
        adaptiveNanos += adaptive;
        state.SetIterationTime(double(adaptive) * 1e-9);
        timer.start();
        drawContent(&target.painter);
        benchmark::ClobberMemory();
        directNanos += timer.nsecsElapsed();
    }
    state.counters["direct_over_adaptive"] = double(directNanos) / double(adaptiveNanos);
}

void DirectPaintChanging(benchmark::State &state)
{
    ImageTarget target(1.0);
    for (auto _ : state) {
        drawContent(&target.painter);
        benchmark::ClobberMemory();
    }
}

// ---- The zoom in a real view ----------------------------------------------------------------------------

enum ZoomSubject { Immediate, Static, Adaptive, Deferred, QtDeviceCache, QtItemCache, QtNoCache };

class ContentItem : public QGraphicsItem
{
public:
    explicit ContentItem(ZoomSubject subject)
    {
        switch (subject) {
        case QtDeviceCache:
            setCacheMode(DeviceCoordinateCache);
            break;
        case QtItemCache:
            setCacheMode(ItemCoordinateCache);
            break;
        case QtNoCache:
            break;
        default:
            m_drawer.reset(new CachedDrawer([this](DrawContext *context) {
                ++calls;
                drawContent(context->painter);
            }));
            m_drawer->setCacheType(subject == Immediate      ? CacheImmediate
                                       : subject == Static   ? CacheStatic
                                       : subject == Adaptive ? CacheAdaptive
                                                             : CacheDeferred);
            QObject::connect(m_drawer.get(), &CachedDrawer::paintNeeded, [this] { update(); });
        }
    }
    QRectF boundingRect() const override { return kItemRect; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        if (!m_drawer) {
            ++calls;
            drawContent(painter);
            return;
        }
        // The device transform includes the device pixel ratio, so the cached image has one pixel per physical pixel.
        const QTransform deviceTransform = painter->deviceTransform();
        DrawContext context(painter, m_rect, deviceTransform);
        m_drawer->paint(&context);
    }
    int calls = 0;

private:
    QRectF m_rect = kItemRect;
    std::unique_ptr<CachedDrawer> m_drawer;
};

// Times every viewport paint, whether asked for by repaint() or served from the event loop.
class TimedView : public QGraphicsView
{
public:
    using QGraphicsView::QGraphicsView;
    bool timing = true;
    qint64 paintNanos = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QElapsedTimer timer;
        timer.start();
        QGraphicsView::paintEvent(event);
        if (timing)
            paintNanos += timer.nsecsElapsed();
    }
};

struct ZoomScene {
    explicit ZoomScene(ZoomSubject subject)
        : item(new ContentItem(subject))
        , view(&scene)
    {
        scene.setSceneRect(kItemRect);
        scene.addItem(item);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.setTransformationAnchor(QGraphicsView::NoAnchor);
        view.setFixedSize(kViewSize);
        // The first exposure paints the item at zoom 1.0 and counts as the zoom's first frame: it is where
        // every subject renders its content for the first time.
        view.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void frame(double zoom)
    {
        view.setTransform(QTransform::fromScale(zoom, zoom));
        view.viewport()->repaint();
    }
    QImage grab()
    {
        view.timing = false;
        QImage image = view.viewport()->grab().toImage();
        view.timing = true;
        return image;
    }
    QGraphicsScene scene;
    ContentItem *item;
    TimedView view;
};

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QImage freshImmediateFrame()
{
    ZoomScene fresh(Immediate);
    fresh.frame(kZoomTo);
    return fresh.grab();
}

void Zoom(benchmark::State &state, ZoomSubject subject)
{
    const QImage reference = freshImmediateFrame();
    double zoomCalls = 0, settleCalls = 0, stillCalls = 0, zoomNanos = 0, settleNanos = 0, stillNanos = 0;
    double matches = 0;
    for (auto _ : state) {
        ZoomScene s(subject);
        for (int i = 0; i < kZoomFrames; ++i)
            s.frame(kZoomFrom + (kZoomTo - kZoomFrom) * i / (kZoomFrames - 1));
        zoomCalls += s.item->calls;
        zoomNanos += s.view.paintNanos;
        const qint64 zoomEnd = s.view.paintNanos;
        const int callsAfterZoom = s.item->calls;
        runEventLoop(kSettleWindowMs);
        settleCalls += s.item->calls - callsAfterZoom;
        settleNanos += s.view.paintNanos - zoomEnd;
        const qint64 afterSettle = s.view.paintNanos;
        const int callsAfterSettle = s.item->calls;
        for (int i = 0; i < kStillFrames; ++i)
            s.frame(kZoomTo);
        stillCalls += s.item->calls - callsAfterSettle;
        stillNanos += s.view.paintNanos - afterSettle;
        matches += s.grab() == reference ? 1 : 0;
        state.SetIterationTime(double(s.view.paintNanos) * 1e-9);
    }
    const double n = double(state.iterations());
    state.counters["callbacks"] = (zoomCalls + settleCalls + stillCalls) / n;
    state.counters["zoom_callbacks"] = zoomCalls / n;
    state.counters["settle_callbacks"] = settleCalls / n;
    state.counters["still_callbacks"] = stillCalls / n;
    state.counters["zoom_ms_per_frame"] = zoomNanos / n / kZoomFrames * 1e-6;
    state.counters["settle_ms"] = settleNanos / n * 1e-6;
    state.counters["still_ms_per_frame"] = stillNanos / n / kStillFrames * 1e-6;
    state.counters["sharp_as_immediate"] = matches / n; // 1: the settled frame equals a fresh immediate paint
}
} // namespace

// One unit for every figure that is paired in a ratio.
BENCHMARK(DirectPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(CacheHit)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawImageOneToOne)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(AdaptiveInvalidatedEveryPaint)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(DirectPaintChanging)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Zoom, immediate, Immediate)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zoom, static, Static)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zoom, adaptive, Adaptive)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zoom, deferred, Deferred)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zoom, qt_device_cache, QtDeviceCache)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zoom, qt_item_cache, QtItemCache)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zoom, qt_no_cache, QtNoCache)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    strokes(); // built once, outside every timing
    const std::string zoom = "/iterations:3/manual_time";
    return lumivex_bench::runWithRatios(
        argc, argv,
        { { "CacheHit/1", "DirectPaint/1", "direct paint / cache hit, scale 1" },
          { "CacheHit/2", "DirectPaint/2", "direct paint / cache hit, scale 2 (target >= 200)" },
          { "DrawImageOneToOne/1", "DirectPaint/1", "direct paint / 1:1 drawImage of the cached size" },
          { "CacheHit/2", "DrawImageOneToOne/2", "1:1 drawImage / cache hit (1 = no overhead)" },
          { "AdaptiveInvalidatedEveryPaint/manual_time", "DirectPaintChanging",
            "direct / adaptive, invalidated (target >= 0.95)" },
          { "Zoom/deferred" + zoom, "Zoom/qt_device_cache" + zoom, "DeviceCoordinateCache / deferred (target >= 10)" },
          { "Zoom/deferred" + zoom, "Zoom/qt_item_cache" + zoom, "ItemCoordinateCache / deferred (target >= 0.5)" },
          { "Zoom/deferred" + zoom, "Zoom/qt_no_cache" + zoom, "NoCache / deferred" },
          { "Zoom/immediate" + zoom, "Zoom/qt_device_cache" + zoom, "DeviceCoordinateCache / immediate" },
          { "Zoom/static" + zoom, "Zoom/qt_item_cache" + zoom, "ItemCoordinateCache / static" },
          { "Zoom/adaptive" + zoom, "Zoom/qt_no_cache" + zoom, "NoCache / adaptive" } });
}
