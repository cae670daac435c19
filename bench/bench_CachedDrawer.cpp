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
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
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
    state.counters["callbacks"] = calls; // 1: the first paint renders the one image CacheImmediate draws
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

// The content stretched over @p rect, as a larger item shows the same drawing.
void drawContentIn(QPainter *painter, const QRectF &rect)
{
    if (rect == kItemRect) {
        drawContent(painter);
        return;
    }
    painter->save();
    painter->scale(rect.width() / kItemRect.width(), rect.height() / kItemRect.height());
    drawContent(painter);
    painter->restore();
}

class ContentItem : public QGraphicsItem
{
public:
    explicit ContentItem(ZoomSubject subject, const QRectF &rect = kItemRect)
        : m_rect(rect)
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
                drawContentIn(context->painter, m_rect);
            }));
            m_drawer->setCacheType(subject == Immediate      ? CacheImmediate
                                       : subject == Static   ? CacheStatic
                                       : subject == Adaptive ? CacheAdaptive
                                                             : CacheDeferred);
            QObject::connect(m_drawer.get(), &CachedDrawer::paintNeeded, [this] { update(); });
        }
    }
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        if (!m_drawer) {
            ++calls;
            drawContentIn(painter, m_rect);
            return;
        }
        // The device transform includes the device pixel ratio, so the cached image has one pixel per physical pixel.
        const QTransform deviceTransform = painter->deviceTransform();
        DrawContext context(painter, m_rect, deviceTransform);
        m_drawer->paint(&context);
    }
    int calls = 0;

private:
    QRectF m_rect;
    std::unique_ptr<CachedDrawer> m_drawer;
};

// Times every viewport paint, whether asked for by repaint() or served from the event loop.
class TimedView : public QGraphicsView
{
public:
    using QGraphicsView::QGraphicsView;
    bool timing = true;
    qint64 paintNanos = 0;
    // Each timed paint's own time, in order, when the scenario reports frame by frame.
    std::vector<qint64> *frameLog = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QElapsedTimer timer;
        timer.start();
        QGraphicsView::paintEvent(event);
        if (timing) {
            const qint64 nanos = timer.nsecsElapsed();
            paintNanos += nanos;
            if (frameLog)
                frameLog->push_back(nanos);
        }
    }
};

struct ZoomScene {
    // Without a zoom the view shows the item from its top-left corner; with one, centred on it. A frame log,
    // if given, receives the time of every paint from the first exposure on.
    explicit ZoomScene(ZoomSubject subject, const QRectF &rect = kItemRect, QSize viewSize = kViewSize, double zoom = 0,
                       std::vector<qint64> *frameLog = nullptr)
        : item(new ContentItem(subject, rect))
        , view(&scene)
    {
        view.frameLog = frameLog;
        scene.setSceneRect(rect);
        scene.addItem(item);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.setTransformationAnchor(QGraphicsView::NoAnchor);
        view.setFixedSize(viewSize);
        if (zoom > 0) {
            view.setTransform(QTransform::fromScale(zoom, zoom));
            view.centerOn(rect.center());
        }
        // The first exposure paints the item (at zoom 1.0 for the zoom) and counts as the first frame: it is
        // where every subject renders its content for the first time.
        view.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Scrolls the view by @p dx device pixels, as a drag of the hand tool does, and serves the repaint.
    void pan(int dx)
    {
        view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->value() + dx);
        QCoreApplication::processEvents();
    }
    void scrollTo(QPoint position)
    {
        view.horizontalScrollBar()->setValue(position.x());
        view.verticalScrollBar()->setValue(position.y());
        QCoreApplication::processEvents();
    }
    QPoint scrollPosition() const
    {
        return QPoint(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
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

// Set by --frames: the zoom also reports the time of each of its frames.
bool g_reportFrames = false;

// Each frame's paint time in one phase of the zoom, averaged over the iterations that painted that frame,
// reported in milliseconds as counters <phase>_000, <phase>_001...
class PhaseFrames
{
public:
    void add(const std::vector<qint64> &log, std::size_t from, std::size_t to)
    {
        if (to - from > m_sums.size()) {
            m_sums.resize(to - from, 0.0);
            m_counts.resize(to - from, 0);
        }
        for (std::size_t i = from; i < to; ++i) {
            m_sums[i - from] += double(log[i]);
            ++m_counts[i - from];
        }
    }
    void report(benchmark::State &state, const char *phase) const
    {
        for (std::size_t i = 0; i < m_sums.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s_%03zu", phase, i);
            state.counters[name] = m_sums[i] / m_counts[i] * 1e-6;
        }
    }

private:
    std::vector<double> m_sums;
    std::vector<int> m_counts;
};

void Zoom(benchmark::State &state, ZoomSubject subject)
{
    const QImage reference = freshImmediateFrame();
    double zoomCalls = 0, settleCalls = 0, stillCalls = 0, zoomNanos = 0, settleNanos = 0, stillNanos = 0;
    double matches = 0, settleFrameCount = 0;
    std::vector<qint64> log;
    log.reserve(4 * (1 + kZoomFrames + kStillFrames));
    PhaseFrames zoomFrames, settleFrames, stillFrames;
    for (auto _ : state) {
        log.clear();
        ZoomScene s(subject, kItemRect, kViewSize, 0, g_reportFrames ? &log : nullptr);
        for (int i = 0; i < kZoomFrames; ++i)
            s.frame(kZoomFrom + (kZoomTo - kZoomFrom) * i / (kZoomFrames - 1));
        zoomCalls += s.item->calls;
        zoomNanos += s.view.paintNanos;
        const qint64 zoomEnd = s.view.paintNanos;
        const std::size_t zoomEndFrame = log.size();
        const int callsAfterZoom = s.item->calls;
        runEventLoop(kSettleWindowMs);
        settleCalls += s.item->calls - callsAfterZoom;
        settleNanos += s.view.paintNanos - zoomEnd;
        const qint64 afterSettle = s.view.paintNanos;
        const std::size_t settleEndFrame = log.size();
        const int callsAfterSettle = s.item->calls;
        for (int i = 0; i < kStillFrames; ++i)
            s.frame(kZoomTo);
        stillCalls += s.item->calls - callsAfterSettle;
        stillNanos += s.view.paintNanos - afterSettle;
        matches += s.grab() == reference ? 1 : 0;
        state.SetIterationTime(double(s.view.paintNanos) * 1e-9);
        if (g_reportFrames) {
            zoomFrames.add(log, 0, zoomEndFrame);
            settleFrames.add(log, zoomEndFrame, settleEndFrame);
            stillFrames.add(log, settleEndFrame, log.size());
            settleFrameCount += double(settleEndFrame - zoomEndFrame);
        }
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
    if (g_reportFrames) {
        // The first zoom frame is the view's first exposure; the settle frames are those the event loop
        // served in the settle window.
        zoomFrames.report(state, "zoom");
        settleFrames.report(state, "settle");
        stillFrames.report(state, "still");
        state.counters["settle_frames"] = settleFrameCount / n;
        state.counters["settle_window_ms"] = kSettleWindowMs;
    }
}

// ---- Deep zoom and huge items: memory bounded by what the device shows ----------------------------------

const QSize kDeepViewSize(1000, 800);
constexpr double kDeepZoom = 50;
constexpr int kPanSteps = 20;
constexpr int kPanStepPixels = 100;
// Channel differences up to this are the rounding of compositing an antialiased edge through an image
// once more; a stretched or misplaced image differs by far more along every stroke.
constexpr int kSharpTolerance = 8;
const QRectF kHugeRect(0, 0, 23000, 23000);
constexpr double kHugeZoom = 0.04;
constexpr int kHugeFrames = 10;

// The process's resident set and its peak since the last resetPeakMemory(), in bytes (Linux).
qint64 statusBytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atoll(line.c_str() + prefix.size()) * 1024;
    }
    return 0;
}
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Percentage of pixels where some channel differs by more than kSharpTolerance.
double differingPercent(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 100;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            differing += std::abs(qRed(p[column]) - qRed(q[column])) > kSharpTolerance
                || std::abs(qGreen(p[column]) - qGreen(q[column])) > kSharpTolerance
                || std::abs(qBlue(p[column]) - qBlue(q[column])) > kSharpTolerance
                || std::abs(qAlpha(p[column]) - qAlpha(q[column])) > kSharpTolerance;
        }
    }
    return 100.0 * double(differing) / (double(x.width()) * x.height());
}

// What a direct paint shows with the view scrolled to @p position.
QImage directDeepFrame(QPoint position)
{
    ZoomScene direct(QtNoCache, kItemRect, kDeepViewSize, kDeepZoom);
    direct.scrollTo(position);
    return direct.grab();
}

enum DeepZoomTiming { FirstFrame, PanFrame };

// The 400 x 300 item at zoom 50 in a 1000 x 800 view: 20000 x 15000 pixels, 1.1 GiB as one image. Its first
// frame, settled; then 20 pans of 100 device pixels, each served as the event loop serves a scroll, and
// settled again. Timed by the first frame or by the pan frames; the peak memory the whole run takes, and how
// close each settled frame comes to a direct paint.
void DeepZoom(benchmark::State &state, ZoomSubject subject, DeepZoomTiming timing)
{
    double growth = 0, settledDiffering = 0, endDiffering = 0, firstCallbacks = 0, panCallbacks = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const qint64 before = statusBytes("VmRSS");
        ZoomScene s(subject, kItemRect, kDeepViewSize, kDeepZoom);
        const qint64 firstFrame = s.view.paintNanos;
        runEventLoop(kSettleWindowMs);
        firstCallbacks += s.item->calls;
        settledDiffering = std::max(settledDiffering, differingPercent(s.grab(), directDeepFrame(s.scrollPosition())));

        const qint64 panStart = s.view.paintNanos;
        const int callsBefore = s.item->calls;
        for (int step = 0; step < kPanSteps; ++step)
            s.pan(kPanStepPixels);
        const qint64 panNanos = s.view.paintNanos - panStart;
        panCallbacks += s.item->calls - callsBefore;
        runEventLoop(kSettleWindowMs);
        growth = std::max(growth, double(statusBytes("VmHWM") - before));
        endDiffering = std::max(endDiffering, differingPercent(s.grab(), directDeepFrame(s.scrollPosition())));
        state.SetIterationTime(double(timing == FirstFrame ? firstFrame : panNanos / kPanSteps) * 1e-9);
    }
    const double n = double(state.iterations());
    state.counters["memory_growth_mib"] = growth / (1024 * 1024);
    state.counters["first_callbacks"] = firstCallbacks / n; // the first frame and its settle
    state.counters["pan_callbacks"] = panCallbacks / n;
    state.counters["settled_differing_pct"] = settledDiffering; // worst iteration
    state.counters["end_differing_pct"] = endDiffering;
}

// A 23000 x 23000 item in the 1000 x 800 view: whole at zoom 0.04 (920 x 920 pixels on screen), or at zoom 1.
// The scale-1 image alone would be 2 GiB. The peak resident set of the whole process while the view is
// built and painted ten times, and per frame.
void HugeItem(benchmark::State &state, ZoomSubject subject, double zoom)
{
    double peak = 0, growth = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const qint64 before = statusBytes("VmRSS");
        ZoomScene s(subject, kHugeRect, kDeepViewSize, zoom);
        for (int frame = 1; frame < kHugeFrames; ++frame)
            s.view.viewport()->repaint();
        peak = std::max(peak, double(statusBytes("VmHWM")));
        growth = std::max(growth, double(statusBytes("VmHWM") - before));
        state.SetIterationTime(double(s.view.paintNanos) / kHugeFrames * 1e-9);
    }
    state.counters["peak_mb"] = peak * 1e-6;
    state.counters["growth_mb"] = growth * 1e-6;
}

// The scenarios in a real view: a few whole runs each, timed by hand, in milliseconds.
template <typename... Args>
void registerViewScenario(const std::string &name, int iterations, void (*scenario)(benchmark::State &, Args...),
                          Args... args)
{
    benchmark::RegisterBenchmark(name.c_str(), scenario, args...)
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void registerViewScenarios()
{
    const std::pair<const char *, ZoomSubject> zoomSubjects[] = { { "immediate", Immediate },
                                                                  { "static", Static },
                                                                  { "adaptive", Adaptive },
                                                                  { "deferred", Deferred },
                                                                  { "qt_device_cache", QtDeviceCache },
                                                                  { "qt_item_cache", QtItemCache },
                                                                  { "qt_no_cache", QtNoCache } };
    for (const auto &subject : zoomSubjects)
        registerViewScenario(std::string("Zoom/") + subject.first, 3, Zoom, subject.second);
    const std::pair<const char *, ZoomSubject> deepSubjects[] = { { "immediate", Immediate },
                                                                  { "deferred", Deferred },
                                                                  { "qt_device_cache", QtDeviceCache },
                                                                  { "qt_no_cache", QtNoCache } };
    for (const auto &subject : deepSubjects) {
        registerViewScenario(std::string("DeepZoomFirstFrame/") + subject.first, 3, DeepZoom, subject.second,
                             FirstFrame);
        registerViewScenario(std::string("DeepZoomPan/") + subject.first, 3, DeepZoom, subject.second, PanFrame);
    }
    registerViewScenario("HugeItem/immediate_zoomed_out", 2, HugeItem, Immediate, kHugeZoom);
    registerViewScenario("HugeItem/qt_no_cache_zoomed_out", 2, HugeItem, QtNoCache, kHugeZoom);
    registerViewScenario("HugeItem/static_zoom_1", 2, HugeItem, Static, 1.0);
}
} // namespace

// One unit for every figure that is paired in a ratio.
BENCHMARK(DirectPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(CacheHit)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawImageOneToOne)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(AdaptiveInvalidatedEveryPaint)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(DirectPaintChanging)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // --frames (ours, not Google Benchmark's): the Zoom scenarios report each frame's paint time in ms, as
    // counters zoom_000.. (the first is the view's first exposure), settle_000.. and still_000.., for the
    // frame-by-frame chart. What they time, and so every ratio, stays the same.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0) {
            g_reportFrames = true;
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            break;
        }
    }
    QApplication app(argc, argv);
    strokes(); // built once, outside every timing
    // A running application has long freed a block of megabytes (a window's backing store), which raises
    // glibc's mmap threshold; a fresh process has not, and whichever subject rendered an image first would
    // pay a page fault per 4 KiB that the others do not. So one full-HD frame is made and dropped, and one
    // view shown at the deep zoom, before anything is measured.
    {
        QImage backingStore(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        backingStore.fill(0u);
        benchmark::DoNotOptimize(backingStore.constBits());
    }
    benchmark::DoNotOptimize(directDeepFrame(QPoint()).constBits());
    registerViewScenarios();
    const std::string zoom = "/iterations:3/manual_time";
    const std::string huge = "/iterations:2/manual_time";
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
          { "Zoom/adaptive" + zoom, "Zoom/qt_no_cache" + zoom, "NoCache / adaptive" },
          { "DeepZoomFirstFrame/immediate" + zoom, "DeepZoomFirstFrame/qt_no_cache" + zoom,
            "zoom 50, first frame: direct paint / immediate (target >= 0.5)" },
          { "DeepZoomFirstFrame/deferred" + zoom, "DeepZoomFirstFrame/qt_no_cache" + zoom,
            "zoom 50, first frame: direct paint / deferred (target >= 0.5)" },
          { "DeepZoomFirstFrame/qt_device_cache" + zoom, "DeepZoomFirstFrame/qt_no_cache" + zoom,
            "zoom 50, first frame: direct paint / DeviceCoordinateCache" },
          { "DeepZoomPan/immediate" + zoom, "DeepZoomPan/qt_device_cache" + zoom,
            "zoom 50, pan frame: DeviceCoordinateCache / immediate (target >= 0.5)" },
          { "DeepZoomPan/deferred" + zoom, "DeepZoomPan/qt_device_cache" + zoom,
            "zoom 50, pan frame: DeviceCoordinateCache / deferred (target >= 0.5)" },
          { "HugeItem/immediate_zoomed_out" + huge, "HugeItem/qt_no_cache_zoomed_out" + huge,
            "23000 x 23000 at zoom 0.04, frame: direct paint / immediate" } });
}
