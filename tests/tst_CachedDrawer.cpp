#include "CachedDrawer.h"

#include "CachedDrawer_p.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace
{
// The drawer settles kSettleIntervalMs after the last change of scale. Waits are generous so that a loaded
// machine or a sanitizer build still passes; a wait that must see nothing lasts three settle intervals.
constexpr int kSettleTimeoutMs = 5000;
constexpr int kNoSignalWaitMs = 3 * lumivex_detail::kSettleIntervalMs;
// Gaps between zoom frames, well inside the settle interval; a gap that stalls past kStalledGapMs (a loaded
// machine) makes the "no signal yet" check meaningless, and it is then skipped.
constexpr int kZoomFrameGapMs = 40;
constexpr int kStalledGapMs = 150;

// One thing that happened during a paint: a callback (on which painter) or an image drawn on the host.
struct Event {
    enum Kind { Callback, Draw };
    Kind kind = Callback;
    bool onHost = false; // Callback: the host's own painter
    bool active = false; // Callback: the painter can draw
    QSize size; // the image painted into (Callback) or drawn (Draw)
    qint64 serial = 0; // identity of that image's pixel buffer, 0 for none
    QTransform transform; // the painter's transform at that moment
    QRectF target; // Draw: target rectangle
    int renderHints = 0;
};

// Identity of an image's buffer: survives implicit sharing and in-place painting, changes on reallocation.
qint64 serialOf(const QImage &image)
{
    return image.cacheKey() >> 32;
}

bool fuzzyEqual(const QTransform &a, const QTransform &b)
{
    const double av[] = { a.m11(), a.m12(), a.m13(), a.m21(), a.m22(), a.m23(), a.m31(), a.m32(), a.m33() };
    const double bv[] = { b.m11(), b.m12(), b.m13(), b.m21(), b.m22(), b.m23(), b.m31(), b.m32(), b.m33() };
    for (int i = 0; i < 9; ++i) {
        if (std::abs(av[i] - bv[i]) > 1e-9 * std::max(1.0, std::abs(av[i])))
            return false;
    }
    return true;
}

int expectedImageHints()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return 0x07;
#else
    return 0x0f;
#endif
}

// A paint device that records every image drawn on it, with the painter's transform: the host side of a
// paint, observed without pixels.
class RecordingEngine : public QPaintEngine
{
public:
    explicit RecordingEngine(QVector<Event> *log)
        : QPaintEngine(QPaintEngine::AllFeatures)
        , m_log(log)
    {
    }
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override { }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
    void drawImage(const QRectF &r, const QImage &image, const QRectF &, Qt::ImageConversionFlags) override
    {
        Event e;
        e.kind = Event::Draw;
        e.size = image.size();
        e.serial = serialOf(image);
        e.transform = painter()->transform();
        e.target = r;
        m_log->append(e);
    }
    Type type() const override { return User; }

private:
    QVector<Event> *m_log;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QVector<Event> *log)
        : m_engine(log)
    {
    }
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 1000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 265;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    mutable RecordingEngine m_engine;
};

// The host of the event-recording tests: a painter on a RecordingDevice, the item rectangle and the
// context's own copy of the transform. Its callback logs which painter it was handed.
struct RecordingHost {
    RecordingHost()
        : device(&events)
    {
        painter.begin(&device);
    }
    ~RecordingHost() { painter.end(); }

    void setScale(double sx, double sy)
    {
        transform = QTransform::fromScale(sx, sy);
        painter.setTransform(transform);
    }
    std::function<void(DrawContext *)> callback()
    {
        return [this](DrawContext *context) { record(context->painter); };
    }
    void record(QPainter *p)
    {
        Event e;
        e.onHost = p == &painter;
        e.active = p->isActive();
        if (p->isActive()) {
            e.transform = p->transform();
            e.renderHints = int(p->renderHints());
            if (p->device() && p->device()->devType() == QInternal::Image) {
                const QImage *image = static_cast<const QImage *>(p->device());
                e.size = image->size();
                e.serial = serialOf(*image);
            }
        }
        events.append(e);
    }

    QVector<Event> events;
    RecordingDevice device;
    QPainter painter;
    QRectF rect { 0, 0, 100, 50 };
    QTransform transform;
};

// The host of the pixel tests: a painter on a transparent premultiplied image of @p size physical pixels at
// @p devicePixelRatio; its callback fills the item rectangle's size from the item origin and draws an
// antialiased ellipse, so scale shows in the pixels.
struct ImageHost {
    explicit ImageHost(QSize size = QSize(400, 200), qreal devicePixelRatio = 1)
        : image(size, QImage::Format_ARGB32_Premultiplied)
    {
        image.setDevicePixelRatio(devicePixelRatio);
        image.fill(0);
        painter.begin(&image);
    }
    ~ImageHost() { painter.end(); }

    void setScale(double sx, double sy)
    {
        transform = QTransform::fromScale(sx, sy);
        painter.setTransform(transform);
    }
    std::function<void(DrawContext *)> callback()
    {
        return [this](DrawContext *context) {
            ++calls;
            lastOnHost = context->painter == &painter;
            context->painter->fillRect(QRectF(QPointF(0, 0), context->boundRect.size()), QColor(200, 0, 0, 255));
            context->painter->setPen(QPen(QColor(0, 0, 255, 255), 1.5));
            context->painter->drawEllipse(QRectF(QPointF(5, 5), context->boundRect.size() - QSizeF(10, 10)));
        };
    }
    QImage snapshot() { return image.copy(); }

    QImage image;
    QPainter painter;
    QRectF rect { 0, 0, 100, 50 };
    QTransform transform;
    int calls = 0;
    bool lastOnHost = false;
};

bool isRed(QRgb pixel)
{
    return qRed(pixel) == 200 && qGreen(pixel) == 0 && qAlpha(pixel) == 255;
}

// Content whose detail is a single physical pixel at ratio 2: a checker of half-unit cells on the left and
// a fan of thin antialiased strokes on the right. An image at half resolution turns both into grey. The
// strokes keep a unit inside the rectangle, since ink beyond it is clipped by the image but not by a direct
// paint (Qt strokes a pen under one device pixel wide as a hairline that spills a pixel past its end).
void drawFineDetail(QPainter *painter, const QRectF &rect)
{
    constexpr double kCell = 0.5;
    constexpr double kInset = 1;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const int columns = int(rect.width() / 2 / kCell);
    const int rows = int(rect.height() / kCell);
    for (int row = 0; row < rows; ++row) {
        for (int column = row % 2; column < columns; column += 2)
            painter->fillRect(QRectF(column * kCell, row * kCell, kCell, kCell), QColor(20, 30, 120));
    }
    painter->setPen(QPen(QColor(180, 40, 30), 0.35));
    const QRectF fan = rect.adjusted(rect.width() / 2 + kInset, kInset, -kInset, -kInset);
    for (int i = 0; i <= 40; ++i) {
        const double t = i / 40.0;
        painter->drawLine(fan.bottomLeft(), QPointF(fan.right(), fan.bottom() - fan.height() * t));
        painter->drawLine(fan.bottomLeft(), QPointF(fan.left() + fan.width() * t, fan.top()));
    }
    painter->restore();
}

// The share of pixels in which any channel of @p a and @p b differs by more than @p tolerance. Both are
// premultiplied ARGB32 of one size.
double differingFraction(const QImage &a, const QImage &b, int tolerance)
{
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = rowA[x];
            const QRgb q = rowB[x];
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                ++differing;
        }
    }
    return double(differing) / (double(a.width()) * a.height());
}

struct Boom {
    int code;
};

// ---- An independent model of the policies, fed with what the context reports and checked against the
// events a real paint produced.
struct ModelImage {
    bool exists = false;
    QSize size; // the QImage's own size: 0 x 0 when empty
    qint64 serial = 0;
};

class Checker
{
public:
    explicit Checker(const QVector<Event> &events)
        : m_events(events)
    {
    }
    const Event *next(const char *what)
    {
        if (!m_error.isEmpty())
            return nullptr;
        if (m_index >= m_events.size()) {
            fail(QStringLiteral("missing event: %1").arg(QLatin1String(what)));
            return nullptr;
        }
        return &m_events[m_index++];
    }
    void fail(const QString &message)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("event %1: %2").arg(m_index).arg(message);
    }
    QString finish()
    {
        if (m_error.isEmpty() && m_index != m_events.size())
            fail(QStringLiteral("%1 unexpected extra event(s)").arg(m_events.size() - m_index));
        return m_error;
    }

private:
    const QVector<Event> &m_events;
    int m_index = 0;
    QString m_error;
};

class PolicyModel
{
public:
    struct Input {
        QSize cacheSize;
        QSize boundSize;
        QTransform scale; // the context's painterTransform()
        QTransform host; // the host painter's transform when paint() is called
    };

    void setCacheType(int type)
    {
        m_type = type;
        invalidated = true;
        if (type != CacheDeferred) {
            timerActive = false;
            if (type == CacheAdaptive)
                m_marks = { true, true, true };
        }
    }
    void invalidate() { invalidated = true; }
    void settle()
    {
        invalidated = true;
        timerActive = false;
    }

    QString paint(const Input &in, const QVector<Event> &events)
    {
        Checker check(events);
        m_in = in;
        const bool changed = in.cacheSize != m_last;
        m_last = in.cacheSize;
        if (m_type == CacheNone) {
            expectHostCall(check);
        } else if (m_type == CacheImmediate) {
            if (!(changed || invalidated) || renderCached(check))
                expectImage(check);
            else
                expectHostCall(check);
        } else if (m_type == CacheStatic) {
            expectImage(check);
        } else if (m_type == CacheAdaptive) {
            const bool previous = m_marks.back();
            m_marks = { m_marks[1], m_marks[2], invalidated || changed };
            const bool allInvalidating = m_marks[0] && m_marks[1] && m_marks[2];
            if (allInvalidating)
                expectHostCall(check);
            else if (!(changed || previous || invalidated) || renderCached(check))
                expectImage(check);
            else
                expectHostCall(check);
            invalidated = false;
        } else if (m_type == CacheDeferred) {
            if (changed)
                timerActive = true;
            if (!invalidated || (renderCached(check) && renderBound(check)))
                expectImage(check);
            else
                expectHostCall(check);
        }
        return check.finish();
    }

    bool invalidated = true;
    bool timerActive = false;

private:
    static bool tooLarge(QSize size)
    {
        return size.width() > 0 && size.height() > 0 && double(size.width()) * size.height() * 4 > INT_MAX;
    }

    void expectHostCall(Checker &check)
    {
        if (const Event *e = check.next("host callback")) {
            if (e->kind != Event::Callback || !e->onHost)
                check.fail(QStringLiteral("expected a callback on the host's painter"));
            else if (!fuzzyEqual(e->transform, m_in.host))
                check.fail(QStringLiteral("host painter transform changed before the callback"));
        }
    }

    bool render(Checker &check, ModelImage &image, QSize size, const QTransform &transform, const char *what)
    {
        if (tooLarge(size)) {
            image = ModelImage();
            return false;
        }
        const bool empty = size.width() <= 0 || size.height() <= 0;
        const QSize own = empty ? QSize(0, 0) : size;
        const bool reused = image.exists && image.size == own;
        const Event *e = check.next(what);
        if (!e)
            return true;
        if (e->kind != Event::Callback || e->onHost) {
            check.fail(QStringLiteral("expected a callback on the %1").arg(QLatin1String(what)));
        } else if (e->active == empty) {
            check.fail(QStringLiteral("%1 painter active: %2").arg(QLatin1String(what)).arg(e->active));
        } else if (!empty) {
            if (e->size != size)
                check.fail(QStringLiteral("%1 of size %2 x %3")
                               .arg(QLatin1String(what))
                               .arg(e->size.width())
                               .arg(e->size.height()));
            else if (!fuzzyEqual(e->transform, transform))
                check.fail(QStringLiteral("%1 painter has the wrong transform").arg(QLatin1String(what)));
            else if (e->renderHints != expectedImageHints())
                check.fail(QStringLiteral("%1 painter hints %2").arg(QLatin1String(what)).arg(e->renderHints));
            else if (reused && e->serial != image.serial)
                check.fail(QStringLiteral("%1 reallocated at an unchanged size").arg(QLatin1String(what)));
            else if (!reused && image.exists && e->serial == image.serial)
                check.fail(QStringLiteral("%1 not reallocated at a new size").arg(QLatin1String(what)));
        }
        image.exists = true;
        image.size = own;
        image.serial = empty ? 0 : e->serial;
        return true;
    }
    bool renderCached(Checker &check)
    {
        if (!render(check, m_cached, m_in.cacheSize, m_in.scale, "cached image"))
            return false;
        invalidated = false;
        return true;
    }
    bool renderBound(Checker &check) { return render(check, m_bound, m_in.boundSize, QTransform(), "bound image"); }

    void expectImage(Checker &check)
    {
        if (!m_cached.exists && !renderCached(check)) {
            expectHostCall(check);
            return;
        }
        if (!m_bound.exists && !renderBound(check)) {
            expectHostCall(check);
            return;
        }
        const QSize target = m_in.cacheSize;
        const auto gap = [](int a, int b) { return std::abs(double(a) - double(b)); };
        const bool boundCloser = m_cached.size != target
            && (gap(m_bound.size.width(), target.width()) < gap(m_cached.size.width(), target.width())
                || gap(m_bound.size.height(), target.height()) < gap(m_cached.size.height(), target.height()));
        const ModelImage &chosen = boundCloser ? m_bound : m_cached;
        if (target.width() <= 0 || target.height() <= 0 || chosen.serial == 0)
            return; // an empty item or an empty image: nothing reaches the host
        if (const Event *e = check.next("drawn image")) {
            if (e->kind != Event::Draw)
                check.fail(QStringLiteral("expected an image drawn, got a callback"));
            else if (e->serial != chosen.serial)
                check.fail(QStringLiteral("drew the %1 image's rival").arg(boundCloser ? "bound" : "cached"));
            else if (e->target != QRectF(0, 0, target.width(), target.height()))
                check.fail(QStringLiteral("wrong target rectangle"));
            else if (!fuzzyEqual(e->transform, m_in.scale.inverted() * m_in.host))
                check.fail(QStringLiteral("image drawn under the wrong transform"));
        }
    }

    int m_type = CacheNone;
    std::array<bool, 3> m_marks { { true, true, true } };
    ModelImage m_cached;
    ModelImage m_bound;
    QSize m_last { -1, -1 };
    Input m_in;
};
} // namespace

class tst_CachedDrawer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshDrawer();
    void policySequences_data();
    void policySequences();
    void findAppropriateImage_data();
    void findAppropriateImage();
    void imagesAndPainters();
    void drawnImageSitsAtItemOrigin();
    void contextOnPainterTransform_data();
    void contextOnPainterTransform();
    void highDpiCacheMatchesDirectPaint_data();
    void highDpiCacheMatchesDirectPaint();
    void throwingCallbackRestoresHost_data();
    void throwingCallbackRestoresHost();
    void emptyCallbackThrowsBadFunctionCall_data();
    void emptyCallbackThrowsBadFunctionCall();
    void unallocatableImageDrawsDirectly_data();
    void unallocatableImageDrawsDirectly();
    void emptySizesAreNotSpecial_data();
    void emptySizesAreNotSpecial();
    void outOfRangePolicyStillRecordsSize();
    void deferredEmitsOnceAfterSettling();
    void deferredTimerAndPolicyChanges_data();
    void deferredTimerAndPolicyChanges();
    void randomizedAgainstModel_data();
    void randomizedAgainstModel();

private:
    static QString summarize(const CachedDrawer &drawer, const QVector<Event> &events);
    static bool timerActive(const CachedDrawer &drawer) { return drawer.m_resizeTimer->isActive(); }
    static const QImage *cachedImage(const CachedDrawer &drawer) { return drawer.m_cachedImage.data(); }
    static const QImage *boundImage(const CachedDrawer &drawer) { return drawer.m_boundImage.data(); }
};

// h: callback on the host's painter; c / b: callback into the cached / bound image; C / B: that image drawn.
QString tst_CachedDrawer::summarize(const CachedDrawer &drawer, const QVector<Event> &events)
{
    const qint64 cached = drawer.m_cachedImage ? serialOf(*drawer.m_cachedImage) : -1;
    const qint64 bound = drawer.m_boundImage ? serialOf(*drawer.m_boundImage) : -1;
    QString out;
    for (const Event &e : events) {
        const bool isCached = e.serial == cached;
        const bool isBound = e.serial == bound;
        if (e.kind == Event::Callback)
            out += e.onHost ? QLatin1Char('h')
                : isCached  ? QLatin1Char('c')
                : isBound   ? QLatin1Char('b')
                            : QLatin1Char('?');
        else
            out += isCached ? QLatin1Char('C') : isBound ? QLatin1Char('B') : QLatin1Char('?');
    }
    return out.isEmpty() ? QStringLiteral("-") : out;
}

void tst_CachedDrawer::freshDrawer()
{
    RecordingHost host;
    CachedDrawer drawer(host.callback());
    QCOMPARE(drawer.cacheType(), CacheNone);
    QVERIFY(drawer.isValid());
    QVERIFY(!drawer.parent());
    DrawContext context(&host.painter, host.rect, host.transform);
    for (int i = 0; i < 3; ++i) {
        host.events.clear();
        drawer.paint(&context);
        QCOMPARE(summarize(drawer, host.events), QStringLiteral("h"));
        QVERIFY(drawer.isValid());
    }
    QVERIFY(!cachedImage(drawer) && !boundImage(drawer));
}

void tst_CachedDrawer::policySequences_data()
{
    // Steps: tN setCacheType(N), p paint, i invalidate, sX uniform scale X. Expected: one summary per paint.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("validAfter");
    QTest::newRow("immediate") << "t1 p p i p s2 p t1 p"
                               << "cbC C cC cC cC" << false;
    QTest::newRow("static never re-renders") << "t2 p p i p s2 p"
                                             << "cbC C C C" << true;
    QTest::newRow("adaptive from fresh") << "t3 p p p"
                                         << "h cbC C" << false;
    QTest::newRow("adaptive invalidated every paint") << "t3 p p p p i p i p i p i p p p"
                                                      << "h cbC C C cC cC h h cC C" << false;
    QTest::newRow("adaptive size change") << "t3 p p s2 p p p"
                                          << "h cbC cC cC C" << false;
    QTest::newRow("deferred zoom draws kept image") << "t4 p s2 p s3 p i p"
                                                    << "cbC C C cbC" << false;
    QTest::newRow("policy change keeps images") << "t1 p t2 p t4 p t2 p"
                                                << "cbC C cbC C" << true;
    QTest::newRow("out of range draws nothing") << "t7 p i p s2 p"
                                                << "- - -" << true;
}

void tst_CachedDrawer::policySequences()
{
    QFETCH(QString, steps);
    QFETCH(QString, expected);
    QFETCH(bool, validAfter);
    RecordingHost host;
    CachedDrawer drawer(host.callback());
    DrawContext context(&host.painter, host.rect, host.transform);
    QStringList summaries;
    for (const QString &step : steps.split(QLatin1Char(' '))) {
        const QString arg = step.mid(1);
        switch (step.at(0).toLatin1()) {
        case 't':
            drawer.setCacheType(CacheType(arg.toInt()));
            break;
        case 'i':
            drawer.invalidate();
            break;
        case 's':
            host.setScale(arg.toDouble(), arg.toDouble());
            break;
        case 'p':
            host.events.clear();
            drawer.paint(&context);
            summaries << summarize(drawer, host.events);
            break;
        }
    }
    QCOMPARE(summaries.join(QLatin1Char(' ')), expected);
    QCOMPARE(drawer.isValid(), validAfter);
}

void tst_CachedDrawer::findAppropriateImage_data()
{
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("cached");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<bool>("boundChosen");
    const QSize target(200, 100);
    QTest::newRow("bound closer") << target << QSize(100, 50) << QSize(150, 80) << true;
    QTest::newRow("cached closer") << target << QSize(180, 100) << QSize(100, 50) << false;
    QTest::newRow("tie on both axes") << target << QSize(190, 100) << QSize(210, 100) << false;
    QTest::newRow("widths tie heights decide") << target << QSize(150, 60) << QSize(150, 90) << true;
    QTest::newRow("width decides first") << target << QSize(100, 100) << QSize(150, 50) << true;
    QTest::newRow("cached exact") << target << QSize(200, 100) << QSize(200, 100) << false;
    QTest::newRow("saturated max target") << QSize(INT_MAX, INT_MAX) << QSize(100, 50) << QSize(150, 80) << true;
    QTest::newRow("saturated min target") << QSize(INT_MIN, 10) << QSize(100, 50) << QSize(150, 80) << false;
}

void tst_CachedDrawer::findAppropriateImage()
{
    QFETCH(QSize, target);
    QFETCH(QSize, cached);
    QFETCH(QSize, bound);
    QFETCH(bool, boundChosen);
    CachedDrawer drawer(nullptr);
    drawer.m_cachedImage.reset(new QImage(cached, QImage::Format_ARGB32_Premultiplied));
    drawer.m_boundImage.reset(new QImage(bound, QImage::Format_ARGB32_Premultiplied));
    const QImage *expected = boundChosen ? boundImage(drawer) : cachedImage(drawer);
    QCOMPARE(drawer.findAppropriateImage(target), expected);
}

void tst_CachedDrawer::imagesAndPainters()
{
    RecordingHost host;
    host.setScale(2, 3);
    CachedDrawer drawer(host.callback());
    drawer.setCacheType(CacheImmediate);
    DrawContext context(&host.painter, host.rect, host.transform);
    drawer.paint(&context);
    QCOMPARE(host.events.size(), 3);
    const Event &toCached = host.events[0];
    const Event &toBound = host.events[1];
    QVERIFY(!toCached.onHost && toCached.active);
    QCOMPARE(toCached.size, QSize(200, 150));
    QCOMPARE(toCached.transform, QTransform::fromScale(2, 3));
    QCOMPARE(toCached.renderHints, expectedImageHints());
    QVERIFY(!toBound.onHost && toBound.active);
    QCOMPARE(toBound.size, QSize(100, 50));
    QVERIFY(toBound.transform.isIdentity());
    QCOMPARE(toBound.renderHints, expectedImageHints());
    for (const QImage *image : { cachedImage(drawer), boundImage(drawer) }) {
        QCOMPARE(image->format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(image->dotsPerMeterX(), 3780);
        QCOMPARE(image->dotsPerMeterY(), 3780);
    }
    QCOMPARE(context.painter, &host.painter);
    QCOMPARE(host.painter.transform(), QTransform::fromScale(2, 3));

    // Redrawn in place: same buffer while the size holds, a new one when it changes.
    const qint64 before = serialOf(*cachedImage(drawer));
    drawer.invalidate();
    drawer.paint(&context);
    QCOMPARE(serialOf(*cachedImage(drawer)), before);
    host.setScale(2, 2);
    drawer.paint(&context);
    QVERIFY(serialOf(*cachedImage(drawer)) != before);
    QCOMPARE(cachedImage(drawer)->size(), QSize(200, 100));
}

void tst_CachedDrawer::drawnImageSitsAtItemOrigin()
{
    ImageHost host(QSize(300, 150));
    host.rect = QRectF(10, 10, 100, 50);
    host.setScale(2, 2);
    CachedDrawer drawer(host.callback());
    drawer.setCacheType(CacheImmediate);
    DrawContext context(&host.painter, host.rect, host.transform);
    drawer.paint(&context);
    QCOMPARE(cachedImage(drawer)->size(), QSize(200, 100));
    QCOMPARE(boundImage(drawer)->size(), QSize(100, 50));
    QVERIFY(isRed(host.image.pixel(1, 1)));
    QVERIFY(isRed(host.image.pixel(198, 98)));
    QCOMPARE(qAlpha(host.image.pixel(205, 50)), 0);
    QCOMPARE(qAlpha(host.image.pixel(50, 105)), 0);
}

void tst_CachedDrawer::contextOnPainterTransform_data()
{
    QTest::addColumn<bool>("painterOwnTransform");
    QTest::newRow("copy") << false;
    QTest::newRow("painter's own transform") << true;
}

void tst_CachedDrawer::contextOnPainterTransform()
{
    QFETCH(bool, painterOwnTransform);
    ImageHost host;
    host.setScale(2, 2);
    CachedDrawer drawer(host.callback());
    drawer.setCacheType(CacheImmediate);
    // The reference form binds into the painter's state, which paint() changes while drawing the image.
    DrawContext context(&host.painter, host.rect, painterOwnTransform ? host.painter.worldTransform() : host.transform);
    for (int paint = 0; paint < 2; ++paint) {
        host.image.fill(0);
        drawer.paint(&context);
        QVERIFY(isRed(host.image.pixel(190, 95)));
        QVERIFY(isRed(host.image.pixel(2, 2)));
        QCOMPARE(qAlpha(host.image.pixel(210, 50)), 0);
        QCOMPARE(host.painter.transform(), QTransform::fromScale(2, 2));
        QCOMPARE(context.cacheSize(), QSize(200, 100));
    }
    QCOMPARE(host.calls, 2);
}

void tst_CachedDrawer::highDpiCacheMatchesDirectPaint_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("fromDeviceTransform");
    const char *const names[] = { "none", "immediate", "static", "adaptive", "deferred" };
    for (double zoom : { 1.0, 1.5 }) {
        for (int policy = CacheNone; policy <= CacheDeferred; ++policy)
            QTest::newRow(qPrintable(QStringLiteral("%1 zoom %2").arg(QLatin1String(names[policy])).arg(zoom)))
                << policy << zoom << true;
    }
    // The contrast: the world transform leaves the ratio out, so the image is rendered at half resolution and
    // drawn stretched. These rows show that the comparison tells the two recipes apart.
    QTest::newRow("world transform immediate zoom 1") << int(CacheImmediate) << 1.0 << false;
    QTest::newRow("world transform immediate zoom 1.5") << int(CacheImmediate) << 1.5 << false;
}

void tst_CachedDrawer::highDpiCacheMatchesDirectPaint()
{
    QFETCH(int, policy);
    QFETCH(double, zoom);
    QFETCH(bool, fromDeviceTransform);
    constexpr qreal kRatio = 2;
    // Above the rounding of compositing an antialiased edge once or twice, far below a half-resolution blur.
    constexpr int kChannelTolerance = 8;
    constexpr double kMaxSharpFraction = 0.01;
    constexpr double kMinBlurredFraction = 0.2;
    const QRectF rect(0, 0, 60, 40);
    // Placed at (2, 2) with a margin of 2 on every side, so a misplaced image also shows.
    const QTransform world = QTransform::fromScale(zoom, zoom) * QTransform::fromTranslate(2, 2);
    const QSize physical = ((rect.size() * zoom + QSizeF(4, 4)) * kRatio).toSize();

    ImageHost direct(physical, kRatio);
    direct.painter.setWorldTransform(world);
    drawFineDetail(&direct.painter, rect);

    ImageHost host(physical, kRatio);
    host.painter.setWorldTransform(world);
    int directCalls = 0;
    CachedDrawer drawer([&](DrawContext *context) {
        directCalls += context->painter == &host.painter;
        drawFineDetail(context->painter, context->boundRect);
    });
    drawer.setCacheType(CacheType(policy));
    QSignalSpy settled(&drawer, &CachedDrawer::paintNeeded);
    // What an item's paint() does: the context built on the painter's transform of the moment.
    const auto paintItem = [&] {
        host.image.fill(0);
        directCalls = 0;
        const QTransform device = fromDeviceTransform ? host.painter.deviceTransform() : host.painter.worldTransform();
        DrawContext context(&host.painter, rect, device);
        drawer.paint(&context);
        return differingFraction(host.image, direct.image, kChannelTolerance);
    };

    // Three paints take every policy to drawing its kept image (CacheAdaptive paints directly first); a
    // deferred drawer then settles and re-renders.
    double fraction = 0;
    for (int paint = 0; paint < 3; ++paint) {
        fraction = paintItem();
        if (fromDeviceTransform)
            QVERIFY2(fraction <= kMaxSharpFraction,
                     qPrintable(QStringLiteral("paint %1: %2").arg(paint).arg(fraction)));
    }
    if (policy == CacheDeferred) {
        QVERIFY(settled.wait(kSettleTimeoutMs));
        fraction = paintItem();
    }

    if (!fromDeviceTransform) {
        // One image pixel per logical pixel, drawn over two physical ones.
        QCOMPARE(cachedImage(drawer)->size(), (rect.size() * zoom).toSize());
        QVERIFY2(fraction > kMinBlurredFraction, qPrintable(QString::number(fraction)));
        return;
    }
    QVERIFY2(fraction <= kMaxSharpFraction, qPrintable(QString::number(fraction)));
    if (policy != CacheNone) {
        // The compared pixels came from the cached image, one image pixel per physical pixel.
        QCOMPARE(directCalls, 0);
        QCOMPARE(cachedImage(drawer)->size(), (rect.size() * zoom * kRatio).toSize());
    }
}

void tst_CachedDrawer::throwingCallbackRestoresHost_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("throwingCall");
    QTest::addColumn<bool>("validAfter");
    QTest::addColumn<bool>("recovers");
    QTest::newRow("none direct") << int(CacheNone) << 1 << true << true;
    QTest::newRow("immediate cached render") << int(CacheImmediate) << 1 << true << true;
    QTest::newRow("immediate bound render") << int(CacheImmediate) << 2 << false << true;
    // The half-made image stays, transparent, and a static drawer never renders it again.
    QTest::newRow("static cached render") << int(CacheStatic) << 1 << true << false;
    QTest::newRow("adaptive direct") << int(CacheAdaptive) << 1 << true << true;
    QTest::newRow("deferred bound render") << int(CacheDeferred) << 2 << false << true;
}

void tst_CachedDrawer::throwingCallbackRestoresHost()
{
    QFETCH(int, policy);
    QFETCH(int, throwingCall);
    QFETCH(bool, validAfter);
    QFETCH(bool, recovers);
    ImageHost host;
    host.setScale(2, 2);
    int calls = 0;
    bool throwing = true;
    const auto draw = host.callback();
    CachedDrawer drawer([&](DrawContext *context) {
        if (throwing && ++calls == throwingCall)
            throw Boom { 42 };
        draw(context);
    });
    drawer.setCacheType(CacheType(policy));
    DrawContext context(&host.painter, host.rect, host.transform);
    int code = 0;
    try {
        drawer.paint(&context);
    } catch (const Boom &boom) {
        code = boom.code;
    }
    QCOMPARE(code, 42);
    QCOMPARE(calls, throwingCall);
    QCOMPARE(context.painter, &host.painter);
    QVERIFY(!drawer.m_context);
    QCOMPARE(host.painter.transform(), QTransform::fromScale(2, 2));
    QCOMPARE(drawer.isValid(), validAfter);
    // No image painter survives the throw: a new one can begin on each image.
    for (const QImage *image : { cachedImage(drawer), boundImage(drawer) }) {
        if (image) {
            QPainter probe;
            QVERIFY(probe.begin(const_cast<QImage *>(image)));
        }
    }
    // And the drawer carries on.
    throwing = false;
    host.image.fill(0);
    drawer.paint(&context);
    QCOMPARE(isRed(host.image.pixel(10, 10)), recovers);
    QCOMPARE(context.painter, &host.painter);
}

void tst_CachedDrawer::emptyCallbackThrowsBadFunctionCall_data()
{
    QTest::addColumn<int>("policy");
    for (int policy = CacheNone; policy <= CacheDeferred; ++policy)
        QTest::newRow(qPrintable(QStringLiteral("policy %1").arg(policy))) << policy;
}

void tst_CachedDrawer::emptyCallbackThrowsBadFunctionCall()
{
    QFETCH(int, policy);
    ImageHost host;
    CachedDrawer drawer(nullptr);
    drawer.setCacheType(CacheType(policy));
    DrawContext context(&host.painter, host.rect, host.transform);
    bool thrown = false;
    try {
        drawer.paint(&context);
    } catch (const std::bad_function_call &) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(context.painter, &host.painter);
    QVERIFY(!drawer.m_context);
}

void tst_CachedDrawer::unallocatableImageDrawsDirectly_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("warmUpPaints");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("scale");
    const QRectF large(0, 0, 1000, 1000); // 100000 x 100000 at scale 100
    const QRectF item(0, 0, 100, 50); // INT_MAX x INT_MAX at an absurd zoom
    QTest::newRow("immediate first paint") << int(CacheImmediate) << 0 << large << 100.0;
    QTest::newRow("immediate after cached paint") << int(CacheImmediate) << 1 << large << 100.0;
    QTest::newRow("immediate saturated") << int(CacheImmediate) << 1 << item << 1e300;
    QTest::newRow("static first paint") << int(CacheStatic) << 0 << large << 100.0;
    QTest::newRow("adaptive after cached paint") << int(CacheAdaptive) << 2 << large << 100.0;
    QTest::newRow("adaptive saturated") << int(CacheAdaptive) << 2 << item << 1e300;
    QTest::newRow("deferred settled") << int(CacheDeferred) << 1 << large << 100.0;
}

void tst_CachedDrawer::unallocatableImageDrawsDirectly()
{
    QFETCH(int, policy);
    QFETCH(int, warmUpPaints);
    QFETCH(QRectF, rect);
    QFETCH(double, scale);
    // The host's painter stays at scale 1: the context alone carries the zoom, so the direct paint stays cheap.
    ImageHost host(QSize(200, 200));
    host.rect = rect;
    CachedDrawer drawer(host.callback());
    drawer.setCacheType(CacheType(policy));
    QTransform deviceTransform = QTransform::fromScale(0.1, 0.1);
    DrawContext context(&host.painter, host.rect, deviceTransform);
    for (int i = 0; i < warmUpPaints; ++i)
        drawer.paint(&context);

    deviceTransform = QTransform::fromScale(scale, scale);
    drawer.invalidate(); // stands in for the settle timer under CacheDeferred
    for (int paint = 0; paint < 3; ++paint) {
        host.image.fill(0);
        host.calls = 0;
        drawer.paint(&context);
        QCOMPARE(host.calls, 1);
        QVERIFY(host.lastOnHost);
        QVERIFY(isRed(host.image.pixel(50, 20)));
        QVERIFY(!cachedImage(drawer) || cachedImage(drawer)->size() != context.cacheSize());
    }
    QCOMPARE(context.painter, &host.painter);

    // Back at a sane zoom the drawer caches again.
    deviceTransform = QTransform::fromScale(0.1, 0.1);
    drawer.invalidate();
    drawer.paint(&context);
    QVERIFY(cachedImage(drawer));
    QCOMPARE(cachedImage(drawer)->size(), context.cacheSize());
}

void tst_CachedDrawer::emptySizesAreNotSpecial_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("scale");
    QTest::newRow("zero width") << QRectF(0, 0, 0, 50) << 1.0;
    QTest::newRow("zero height") << QRectF(0, 0, 50, 0) << 2.0;
    QTest::newRow("rounds to zero") << QRectF(0, 0, 0.3, 0.3) << 1.0;
    QTest::newRow("negative width") << QRectF(0, 0, -3.2, 50) << 1.0;
    QTest::newRow("zero scale") << QRectF(0, 0, 100, 50) << 0.0;
}

void tst_CachedDrawer::emptySizesAreNotSpecial()
{
    QFETCH(QRectF, rect);
    QFETCH(double, scale);
    RecordingHost host;
    host.rect = rect;
    host.setScale(scale, scale);
    CachedDrawer drawer(host.callback());
    drawer.setCacheType(CacheImmediate);
    DrawContext context(&host.painter, host.rect, host.transform);
    drawer.paint(&context);
    // Both images rendered (the cached one possibly empty), each callback on a painter of the drawer's.
    QCOMPARE(host.events.size() - (host.events.last().kind == Event::Draw ? 1 : 0), 2);
    QVERIFY(!host.events[0].onHost && !host.events[1].onHost);
    QVERIFY(cachedImage(drawer) && boundImage(drawer));
    const bool emptyCache = context.cacheSize().width() <= 0 || context.cacheSize().height() <= 0;
    QCOMPARE(host.events[0].active, !emptyCache);
    QCOMPARE(host.events.last().kind == Event::Draw, !emptyCache);
    QCOMPARE(context.painter, &host.painter);

    // A kept image is not drawn for an item that has shrunk to nothing, whatever its sign.
    CachedDrawer deferred(host.callback());
    deferred.setCacheType(CacheDeferred);
    const QRectF original = host.rect;
    host.rect = QRectF(0, 0, 100, 50);
    host.setScale(1, 1);
    deferred.paint(&context);
    host.rect = original;
    host.setScale(scale, scale);
    host.events.clear();
    deferred.paint(&context);
    QCOMPARE(summarize(deferred, host.events), QStringLiteral("-"));
}

void tst_CachedDrawer::outOfRangePolicyStillRecordsSize()
{
    RecordingHost host;
    CachedDrawer drawer(host.callback());
    DrawContext context(&host.painter, host.rect, host.transform);
    drawer.setCacheType(CacheType(7));
    host.setScale(2, 2);
    drawer.paint(&context);
    QVERIFY(host.events.isEmpty());
    // The size was recorded: a deferred paint at the same size finds nothing changed and starts no timer.
    drawer.setCacheType(CacheDeferred);
    drawer.paint(&context);
    QVERIFY(!timerActive(drawer));
    host.setScale(3, 3);
    drawer.paint(&context);
    QVERIFY(timerActive(drawer));
}

void tst_CachedDrawer::deferredEmitsOnceAfterSettling()
{
    ImageHost host(QSize(300, 150));
    host.setScale(1, 1);
    CachedDrawer drawer(host.callback());
    drawer.setCacheType(CacheDeferred);
    DrawContext context(&host.painter, host.rect, host.transform);
    drawer.paint(&context);
    QCOMPARE(host.calls, 2);
    {
        QSignalSpy first(&drawer, &CachedDrawer::paintNeeded); // the first paint changed the size too
        QVERIFY(first.wait(kSettleTimeoutMs));
    }
    drawer.paint(&context);
    QCOMPARE(host.calls, 4);

    // Zoom in steps that each restart the timer; no callback meanwhile.
    QSignalSpy spy(&drawer, &CachedDrawer::paintNeeded);
    QElapsedTimer gap;
    bool stalled = false;
    for (double scale : { 1.2, 1.4, 1.6, 1.8, 2.0, 2.2, 2.4, 2.6 }) {
        gap.start();
        host.setScale(scale, scale);
        drawer.paint(&context);
        QTest::qWait(kZoomFrameGapMs);
        stalled = stalled || gap.elapsed() >= kStalledGapMs;
    }
    QCOMPARE(host.calls, 4);
    QVERIFY(!drawer.isValid());
    if (!stalled)
        QCOMPARE(spy.count(), 0); // each frame restarted the settle interval
    QVERIFY(spy.count() == 1 || spy.wait(kSettleTimeoutMs));
    QTest::qWait(kNoSignalWaitMs);
    QCOMPARE(spy.count(), 1);
    QVERIFY(drawer.isValid());

    host.image.fill(0);
    drawer.paint(&context);
    QCOMPARE(host.calls, 6);
    QVERIFY(!drawer.isValid());

    // The settled frame is what a fresh immediate drawer paints at the final scale.
    ImageHost fresh(QSize(300, 150));
    fresh.setScale(2.6, 2.6);
    CachedDrawer immediate(fresh.callback());
    immediate.setCacheType(CacheImmediate);
    DrawContext freshContext(&fresh.painter, fresh.rect, fresh.transform);
    immediate.paint(&freshContext);
    QCOMPARE(host.image, fresh.image);
}

void tst_CachedDrawer::deferredTimerAndPolicyChanges_data()
{
    QTest::addColumn<int>("nextPolicy");
    QTest::addColumn<int>("emissions");
    QTest::newRow("to immediate stops") << int(CacheImmediate) << 0;
    QTest::newRow("to none stops") << int(CacheNone) << 0;
    QTest::newRow("to adaptive stops") << int(CacheAdaptive) << 0;
    QTest::newRow("deferred again keeps running") << int(CacheDeferred) << 1;
}

void tst_CachedDrawer::deferredTimerAndPolicyChanges()
{
    QFETCH(int, nextPolicy);
    QFETCH(int, emissions);
    RecordingHost host;
    CachedDrawer drawer(host.callback());
    drawer.setCacheType(CacheDeferred);
    DrawContext context(&host.painter, host.rect, host.transform);
    drawer.paint(&context);
    QSignalSpy spy(&drawer, &CachedDrawer::paintNeeded);
    drawer.setCacheType(CacheType(nextPolicy));
    if (emissions)
        QVERIFY(spy.wait(kSettleTimeoutMs));
    QTest::qWait(kNoSignalWaitMs);
    QCOMPARE(spy.count(), emissions);
}

void tst_CachedDrawer::randomizedAgainstModel_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 6; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void tst_CachedDrawer::randomizedAgainstModel()
{
    QFETCH(quint32, seed);
    constexpr int kSteps = 400;
    constexpr int kMaxSettles = 3; // each costs a real settle interval
    QRandomGenerator random(seed);
    const auto pick = [&random](std::initializer_list<double> values) {
        return *(values.begin() + random.bounded(int(values.size())));
    };

    RecordingHost host;
    CachedDrawer drawer(host.callback());
    PolicyModel model;
    QTransform hostTransform;
    QString log;
    int settles = 0;
    for (int step = 0; step < kSteps; ++step) {
        const int action = random.bounded(100);
        QString what;
        if (action < 50) {
            // The host either hands over its own copy or binds the context to its painter's transform.
            host.painter.setTransform(hostTransform);
            const QTransform copy = hostTransform;
            const bool ownTransform = random.bounded(2) == 0;
            DrawContext context(&host.painter, host.rect, ownTransform ? host.painter.worldTransform() : copy);
            const PolicyModel::Input input { context.cacheSize(), context.boundSize(), context.painterTransform(),
                                             hostTransform };
            host.events.clear();
            drawer.paint(&context);
            what = QStringLiteral("paint%1 cache %2x%3")
                       .arg(ownTransform ? " (painter's transform)" : "")
                       .arg(input.cacheSize.width())
                       .arg(input.cacheSize.height());
            const QString error = model.paint(input, host.events);
            QVERIFY2(error.isEmpty(), qPrintable(log + what + QStringLiteral(": ") + error));
            QVERIFY2(host.painter.transform() == hostTransform, qPrintable(log + what));
            QVERIFY2(context.painter == &host.painter, qPrintable(log + what));
            QVERIFY(!drawer.m_context);
        } else if (action < 60) {
            drawer.invalidate();
            model.invalidate();
            what = QStringLiteral("invalidate");
        } else if (action < 68) {
            const int type = random.bounded(40) == 0 ? 9 : random.bounded(5);
            drawer.setCacheType(CacheType(type));
            model.setCacheType(type);
            what = QStringLiteral("setCacheType %1").arg(type);
        } else if (action < 85) {
            const double s = pick({ 0.0, 0.5, 1.0, 1.0, 1.25, 2.0, 2.0, 3.0, 1e6 });
            const double t = random.bounded(3) == 0 ? pick({ 0.5, 1.0, 2.0 }) : s;
            QTransform rotation;
            rotation.rotate(pick({ 0.0, 0.0, 30.0, 90.0 }));
            hostTransform = QTransform::fromScale(s, t) * rotation * QTransform::fromTranslate(pick({ 0.0, 7.5 }), 3);
            what = QStringLiteral("scale %1 %2").arg(s).arg(t);
        } else if (action < 97) {
            host.rect.setSize(QSizeF(pick({ 0.0, -3.2, 0.4, 10.7, 37.0, 80.0, 80.0, 120.5 }),
                                     pick({ 0.0, 4.2, 25.0, 50.0, 50.0, 90.0 })));
            what = QStringLiteral("rect %1 x %2").arg(host.rect.width()).arg(host.rect.height());
        } else if (model.timerActive && settles < kMaxSettles) {
            ++settles;
            QSignalSpy spy(&drawer, &CachedDrawer::paintNeeded);
            QVERIFY2(spy.wait(kSettleTimeoutMs), qPrintable(log + QStringLiteral("settle")));
            QCOMPARE(spy.count(), 1);
            model.settle();
            what = QStringLiteral("settle");
        }
        if (what.isEmpty())
            continue;
        log += QStringLiteral("%1: %2\n").arg(step).arg(what);
        QVERIFY2(drawer.isValid() == model.invalidated, qPrintable(log));
        QVERIFY2(timerActive(drawer) == model.timerActive, qPrintable(log));
    }
}

QTEST_MAIN(tst_CachedDrawer)
#include "tst_CachedDrawer.moc"
