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
#include <limits>
#include <memory>
#include <optional>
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
// Compared with a direct paint: channel differences above the rounding of compositing an antialiased edge
// once or twice, far below a half-resolution blur, in at most this share of the pixels.
constexpr int kChannelTolerance = 8;
constexpr double kMaxSharpFraction = 0.01;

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
    QRectF source; // Draw: source rectangle
    int renderHints = 0;
    // Callback into an image: its format and resolution, and the context's cache size and scale.
    QImage::Format format = QImage::Format_Invalid;
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
    QSize cacheSize;
    QTransform contextScale;
};

// Identity of an image's buffer: survives implicit sharing and in-place painting, changes on reallocation.
qint64 serialOf(const QImage &image)
{
    return image.cacheKey() >> 32;
}

// A callback's view of one call: which painter it was handed and, for one on an image, that image.
Event callbackEvent(const DrawContext *context, const QPainter *hostPainter)
{
    Event e;
    QPainter *const p = context->painter;
    e.onHost = p == hostPainter;
    e.active = p->isActive();
    e.cacheSize = context->cacheSize();
    e.contextScale = context->painterTransform();
    if (p->isActive()) {
        e.transform = p->transform();
        e.renderHints = int(p->renderHints());
        if (p->device() && p->device()->devType() == QInternal::Image) {
            const QImage *image = static_cast<const QImage *>(p->device());
            e.size = image->size();
            e.serial = serialOf(*image);
            e.format = image->format();
            e.dotsPerMeterX = image->dotsPerMeterX();
            e.dotsPerMeterY = image->dotsPerMeterY();
        }
    }
    return e;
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

// Entry by entry, with NaN equal to NaN: a transform put back as it was, even a degenerate one.
bool sameEntries(const QTransform &a, const QTransform &b)
{
    const double av[] = { a.m11(), a.m12(), a.m13(), a.m21(), a.m22(), a.m23(), a.m31(), a.m32(), a.m33() };
    const double bv[] = { b.m11(), b.m12(), b.m13(), b.m21(), b.m22(), b.m23(), b.m31(), b.m32(), b.m33() };
    for (int i = 0; i < 9; ++i) {
        if (!(av[i] == bv[i] || (std::isnan(av[i]) && std::isnan(bv[i]))))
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
    void drawImage(const QRectF &r, const QImage &image, const QRectF &sr, Qt::ImageConversionFlags) override
    {
        Event e;
        e.kind = Event::Draw;
        e.size = image.size();
        e.serial = serialOf(image);
        e.transform = painter()->transform();
        e.target = r;
        e.source = sr;
        m_log->append(e);
    }
    Type type() const override { return User; }

private:
    QVector<Event> *m_log;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QVector<Event> *log, QSize size = QSize(1000, 1000))
        : m_engine(log)
        , m_size(size)
    {
    }
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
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
    QSize m_size;
};

// The host of the event-recording tests: a painter on a RecordingDevice, the item rectangle and the
// context's own copy of the transform. Its callback logs which painter it was handed.
struct RecordingHost {
    explicit RecordingHost(QSize deviceSize = QSize(1000, 1000))
        : device(&events, deviceSize)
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
        return [this](DrawContext *context) { events.append(callbackEvent(context, &painter)); };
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
            events.append(callbackEvent(context, &painter));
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
    QVector<Event> events; // the callbacks, as callbackEvent() sees them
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

// One of a drawer's images as its callbacks saw it rendered.
struct KeptImage {
    bool exists = false;
    qint64 serial = 0;
    QSize size; // 0 x 0 for an empty one
    QSize whole; // the whole item, in pixels of the scale it was rendered at
    QRect part; // the part of that whole it holds
    bool isPart() const { return part != QRect(QPoint(0, 0), whole); }
    qint64 pixels() const { return qint64(size.width()) * size.height(); }
};

// What a drawer keeps, told from what its callbacks see and, on a recording device, the images it draws:
// which buffer is its cached image and which its bound one, their sizes and the part of the item each
// holds. In one paint the cached image renders before the bound one. A lone new buffer is the cached image
// when the paint draws it first, when its painter is offset (a part), when the drawer has no cached image
// yet, or when it is rendered at the context's scale at a size the cached image did not have (a cached
// image is reallocated only at a new size); otherwise it is the bound image.
class KeptImages
{
public:
    // Learns from the events of one paint and sums them up: h a callback on the host's painter, c / b a
    // callback into the cached / bound image, C / B that image drawn, "-" for nothing.
    QString learn(const QVector<Event> &events)
    {
        QVector<int> renders;
        qint64 firstDrawn = -1;
        for (int i = 0; i < events.size(); ++i) {
            if (events[i].kind == Event::Callback && !events[i].onHost)
                renders << i;
            else if (events[i].kind == Event::Draw && firstDrawn < 0)
                firstDrawn = events[i].serial;
        }
        QHash<int, bool> roleOf;
        for (int k = 0; k < renders.size(); ++k) {
            const Event &e = events[renders[k]];
            bool isCached;
            if (e.serial && m_cachedSerials.contains(e.serial))
                isCached = m_cachedSerials.value(e.serial);
            else if (renders.size() == 2)
                isCached = k == 0;
            else if (e.serial && e.serial == firstDrawn)
                isCached = true;
            else if (e.active && (e.transform.dx() != 0 || e.transform.dy() != 0))
                isCached = true;
            else if (!cached.exists)
                isCached = true;
            else
                isCached = e.active
                    && fuzzyEqual(QTransform::fromScale(e.transform.m11(), e.transform.m22()), e.contextScale)
                    && e.size != cached.size;
            if (e.serial)
                m_cachedSerials.insert(e.serial, isCached);
            roleOf.insert(renders[k], isCached);
            KeptImage &image = isCached ? cached : bound;
            image.exists = true;
            image.serial = e.serial;
            image.size = e.active ? e.size : QSize(0, 0);
            image.whole = image.size;
            image.part = QRect(QPoint(0, 0), image.size);
            if (isCached && e.active && e.contextScale.m11() > 0 && e.contextScale.m22() > 0) {
                // The painter's scale against the context's tells the whole it was rendered at, its offset
                // the part.
                image.whole = QSize(qRound(e.cacheSize.width() * e.transform.m11() / e.contextScale.m11()),
                                    qRound(e.cacheSize.height() * e.transform.m22() / e.contextScale.m22()));
                image.part = QRect(QPoint(qRound(-e.transform.dx()), qRound(-e.transform.dy())), image.size);
            }
        }
        QString out;
        for (int i = 0; i < events.size(); ++i) {
            const Event &e = events[i];
            if (e.kind == Event::Callback)
                out += e.onHost ? QLatin1Char('h') : roleOf.value(i) ? QLatin1Char('c') : QLatin1Char('b');
            else
                out += !m_cachedSerials.contains(e.serial) ? QLatin1Char('?')
                    : m_cachedSerials.value(e.serial)      ? QLatin1Char('C')
                                                           : QLatin1Char('B');
        }
        return out.isEmpty() ? QStringLiteral("-") : out;
    }
    qint64 pixels() const { return cached.pixels() + bound.pixels(); }

    KeptImage cached;
    KeptImage bound;

private:
    QHash<qint64, bool> m_cachedSerials;
};

// The drawer's settle timer, a child of it as the class documents.
QTimer *settleTimer(const CachedDrawer &drawer)
{
    return drawer.findChild<QTimer *>();
}

bool timerActive(const CachedDrawer &drawer)
{
    return settleTimer(drawer)->isActive();
}

// What the settle timer does when it runs out, without waiting for it.
void settleNow(CachedDrawer &drawer)
{
    QTimer *const timer = settleTimer(drawer);
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout");
}

// ---- An independent model of the policies, fed with what the context and the host's painter report and
// checked against the events a real paint produced.
constexpr double kModelCoverSlack = 1e-3;

qint64 pixelsOf(QSize size)
{
    return size.width() > 0 && size.height() > 0 ? qint64(size.width()) * size.height() : 0;
}

QSize ownSize(QSize size)
{
    return size.width() > 0 && size.height() > 0 ? size : QSize(0, 0);
}

// An image of @p size within @p budget pixels and the side limit; an empty one needs none.
bool fitsBudget(QSize size, qint64 budget)
{
    constexpr int kSide = lumivex_detail::kMaxDrawerImageSide;
    return pixelsOf(size) == 0 || (pixelsOf(size) <= budget && size.width() <= kSide && size.height() <= kSide);
}

// The largest size of about @p size's proportions that fits, each side at least 1.
QSize shrunkToFit(QSize size, qint64 budget)
{
    if (fitsBudget(size, budget))
        return size;
    if (budget < 1)
        return QSize(0, 0);
    const double side = lumivex_detail::kMaxDrawerImageSide;
    const double f
        = std::min({ std::sqrt(double(budget) / double(pixelsOf(size))), side / size.width(), side / size.height() });
    qint64 w = std::max<qint64>(1, qint64(size.width() * f));
    qint64 h = std::max<qint64>(1, qint64(size.height() * f));
    if (w * h > budget) // a side held at one pixel: the other gets what the budget allows
        (w == 1 ? h : w) = budget;
    return QSize(int(w), int(h));
}

// Where the part @p part of an image of the whole item at @p whole pixels lands on the whole at @p size.
QRectF landing(const QRect &part, QSize whole, QSize size)
{
    if (whole == size || whole.width() <= 0 || whole.height() <= 0)
        return QRectF(part);
    const double fx = double(size.width()) / whole.width();
    const double fy = double(size.height()) / whole.height();
    return QRectF(QPointF(part.left() * fx, part.top() * fy),
                  QPointF((part.left() + part.width()) * fx, (part.top() + part.height()) * fy));
}

bool nearlyEqual(const QRectF &a, const QRectF &b)
{
    const auto close = [](double x, double y) { return std::abs(x - y) <= 1e-6 * std::max(1.0, std::abs(x)); };
    return close(a.left(), b.left()) && close(a.top(), b.top()) && close(a.right(), b.right())
        && close(a.bottom(), b.bottom());
}

struct ModelImage {
    bool exists = false;
    QSize size; // the QImage's own size: 0 x 0 when empty
    qint64 serial = 0;
    QSize whole; // the whole item, in the pixels of the scale the image was rendered at
    QRect part; // the part of that whole the image holds
    bool isPart() const { return part != QRect(QPoint(0, 0), whole); }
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
        QRectF device; // the device's rectangle, in device pixels
        std::optional<QRectF> clip; // the painter's clip bounding rectangle, in device pixels
    };

    void setCacheType(int type)
    {
        m_type = type;
        invalidated = cachedStale = boundStale = true;
        if (type != CacheDeferred) {
            timerActive = false;
            if (type == CacheAdaptive)
                m_marks = { true, true, true };
        }
    }
    void invalidate() { invalidated = cachedStale = boundStale = true; }
    void settle()
    {
        invalidated = true;
        timerActive = false;
    }
    // The budget of the last paint, and whether the last paint's cached image holds only a part.
    qint64 budget() const { return m_budget; }
    qint64 keptPixels() const { return pixelsOf(m_cached.size) + pixelsOf(m_bound.size); }
    bool cachesPart() const { return m_cached.exists && m_cached.isPart(); }

    QString paint(const Input &in, const QVector<Event> &events)
    {
        Checker check(events);
        m_in = in;
        const bool changed = in.cacheSize != m_last;
        m_last = in.cacheSize;
        m_budget = qint64(in.device.width() * in.device.height()) * lumivex_detail::kDrawerBudgetPerDevicePixel;
        m_shown = shownPart();
        const bool covered = covers();
        const bool sharp = covered && m_cached.whole == ownSize(in.cacheSize);
        const qint64 boundShare = m_budget / lumivex_detail::kBoundImageBudgetDivisor;
        CachedPlan cached;
        BoundPlan bound;
        enum Clearing { Keeps, ClearsIfRendered, Clears } clearing = Keeps;
        if (m_type == CacheNone) {
            cached.outcome = Direct;
        } else if (m_type == CacheImmediate) {
            if (!m_cached.exists || changed || invalidated || !sharp)
                cached = planCached(m_budget - pixelsOf(m_bound.size));
            clearing = cached.outcome == Rendered ? ClearsIfRendered : Keeps;
        } else if (m_type == CacheStatic) {
            if (!m_bound.exists)
                bound = planBound(m_cached.exists ? std::min(boundShare, m_budget - pixelsOf(m_cached.size))
                                                  : boundShare);
            if (!m_cached.exists) {
                const qint64 share = m_budget
                    - pixelsOf(bound.renders        ? bound.size
                                   : m_bound.exists ? m_bound.size
                                                    : shrunkToFit(in.boundSize, boundShare));
                const QSize whole = shrunkToFit(in.cacheSize, share);
                cached.outcome = Rendered;
                cached.whole = ownSize(whole);
                cached.part = QRect(QPoint(0, 0), cached.whole);
                cached.transform = whole == in.cacheSize
                    ? in.scale
                    : QTransform::fromScale(in.scale.m11() * whole.width() / in.cacheSize.width(),
                                            in.scale.m22() * whole.height() / in.cacheSize.height());
                clearing = ClearsIfRendered;
            }
        } else if (m_type == CacheAdaptive) {
            const bool previous = m_marks.back();
            m_marks = { m_marks[1], m_marks[2], invalidated || changed };
            if (m_marks[0] && m_marks[1] && m_marks[2])
                cached.outcome = Direct;
            else if (!m_cached.exists || changed || previous || invalidated || !sharp)
                cached = planCached(m_budget - pixelsOf(m_bound.size));
            clearing = Clears;
        } else if (m_type == CacheDeferred) {
            const bool cachedDue = !m_cached.exists || cachedStale || (invalidated && !sharp);
            const QSize boundWhole = shrunkToFit(in.boundSize, boundShare);
            const bool boundDue = m_cached.exists && invalidated
                && (!m_bound.exists || boundStale || m_bound.size != ownSize(boundWhole));
            if (boundDue)
                bound = planBound(cachedDue ? boundShare : std::min(boundShare, m_budget - pixelsOf(m_cached.size)));
            if (cachedDue)
                cached = planCached(m_budget
                                    - (bound.renders        ? pixelsOf(bound.size)
                                           : m_bound.exists ? pixelsOf(m_bound.size)
                                                            : pixelsOf(boundWhole)));
            if (cachedDue && cached.outcome != Rendered)
                bound = BoundPlan(); // no kept image drawn, so none rendered
            if (changed || (!covered && !cachedDue))
                timerActive = true;
            clearing = cachedDue && cached.outcome != Rendered ? Keeps : ClearsIfRendered;
        } else {
            return check.finish(); // not a policy: nothing at all
        }

        if (cached.outcome == Kept || cached.outcome == Rendered) {
            // The images as this paint would leave them: stretched past what Qt samples right, the paint
            // draws directly and renders none.
            ModelImage cachedAfter = m_cached;
            ModelImage boundAfter = m_bound;
            if (cached.outcome == Rendered)
                cachedAfter = { true, ownSize(cached.part.size()), 0, cached.whole, cached.part };
            if (bound.renders)
                boundAfter = { true, bound.size, 0, bound.size, QRect(QPoint(0, 0), bound.size) };
            for (const Draw &draw : landings(cachedAfter, boundAfter)) {
                if (!withinMagnification(draw.target, draw.source)) {
                    cached.outcome = Direct;
                    bound = BoundPlan();
                    clearing = clearing == ClearsIfRendered ? Keeps : clearing;
                    break;
                }
            }
        }
        if (clearing != Keeps)
            invalidated = false;

        if (cached.outcome == Rendered)
            expectCachedRender(check, cached);
        if (bound.renders)
            expectBoundRender(check, bound);
        if (cached.outcome == Direct)
            expectHostCall(check);
        else if (cached.outcome != Nothing)
            expectImage(check);
        return check.finish();
    }

    bool invalidated = true;
    bool cachedStale = true;
    bool boundStale = true;
    bool timerActive = false;

private:
    enum Outcome { Kept, Rendered, Direct, Nothing };
    struct CachedPlan {
        Outcome outcome = Kept;
        QSize whole;
        QRect part;
        QTransform transform;
    };
    struct BoundPlan {
        bool renders = false;
        QSize size;
        QTransform transform;
    };

    // What the device shows of the whole item image at the cache size: the device rectangle within the
    // painter's clip, mapped back through the host's transform and the context's scale.
    std::optional<QRectF> shownPart() const
    {
        bool invertible = false;
        const QTransform back = (m_in.scale.inverted() * m_in.host).inverted(&invertible);
        if (!invertible)
            return std::nullopt;
        QRectF device = m_in.device;
        if (m_in.clip)
            device &= *m_in.clip;
        return back.mapRect(device)
            & QRectF(0, 0, std::max(0, m_in.cacheSize.width()), std::max(0, m_in.cacheSize.height()));
    }

    bool covers() const
    {
        if (!m_cached.exists)
            return false;
        if (!m_cached.isPart())
            return true;
        if (!m_shown)
            return false;
        if (m_shown->isEmpty())
            return true;
        const QRectF kept = landing(m_cached.part, m_cached.whole, m_in.cacheSize);
        return m_shown->left() >= kept.left() - kModelCoverSlack && m_shown->top() >= kept.top() - kModelCoverSlack
            && m_shown->right() <= kept.right() + kModelCoverSlack
            && m_shown->bottom() <= kept.bottom() + kModelCoverSlack;
    }

    // The whole item when it fits @p share, else what the device shows with a margin on each side (a
    // sliver, a fifth once the view has moved past the kept part at this size), narrowed to fit; directly
    // when even the shown part does not fit.
    CachedPlan planCached(qint64 share) const
    {
        CachedPlan plan;
        const QSize size = m_in.cacheSize;
        if (fitsBudget(size, share)) {
            plan.outcome = Rendered;
            plan.whole = ownSize(size);
            plan.part = QRect(QPoint(0, 0), plan.whole);
            plan.transform = m_in.scale;
            return plan;
        }
        if (m_shown && m_shown->isEmpty()) {
            plan.outcome = Nothing;
            return plan;
        }
        if (!m_shown) {
            plan.outcome = Direct;
            return plan;
        }
        const double left = std::floor(m_shown->left());
        const double top = std::floor(m_shown->top());
        const double width = std::ceil(m_shown->right()) - left;
        const double height = std::ceil(m_shown->bottom()) - top;
        const double side = lumivex_detail::kMaxDrawerImageSide;
        if (width * height > double(share) || width > side || height > side) {
            plan.outcome = Direct;
            return plan;
        }
        const bool panning = m_cached.exists && m_cached.isPart() && m_cached.whole == size && !covers();
        const double margin = std::min(panning ? lumivex_detail::kPanningMargin : lumivex_detail::kShownPartMargin,
                                       std::max(0.0, (std::sqrt(double(share) / (width * height)) - 1) / 2));
        const double dx = std::min(std::floor(width * margin), std::floor((side - width) / 2));
        const double dy = std::min(std::floor(height * margin), std::floor((side - height) / 2));
        const double x0 = std::max(0.0, left - dx);
        const double y0 = std::max(0.0, top - dy);
        const double x1 = std::min(double(size.width()), left + width + dx);
        const double y1 = std::min(double(size.height()), top + height + dy);
        plan.outcome = Rendered;
        plan.whole = size;
        plan.part = QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
        plan.transform = m_in.scale * QTransform::fromTranslate(-x0, -y0);
        return plan;
    }

    BoundPlan planBound(qint64 room) const
    {
        BoundPlan plan;
        const QSize size = shrunkToFit(m_in.boundSize, room);
        plan.renders = pixelsOf(size) > 0 || pixelsOf(m_in.boundSize) == 0;
        plan.size = ownSize(size);
        plan.transform = size == m_in.boundSize
            ? QTransform()
            : QTransform::fromScale(double(size.width()) / m_in.boundSize.width(),
                                    double(size.height()) / m_in.boundSize.height());
        return plan;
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

    // One callback into @p image; the image is reused at an unchanged size and reallocated at a new one.
    const Event *expectRender(Checker &check, ModelImage &image, QSize size, const QTransform &transform,
                              const char *what)
    {
        const bool empty = size.width() <= 0 || size.height() <= 0;
        const bool reused = image.exists && image.size == ownSize(size);
        const Event *e = check.next(what);
        if (!e)
            return nullptr;
        if (e->kind != Event::Callback || e->onHost) {
            check.fail(QStringLiteral("expected a callback on the %1").arg(QLatin1String(what)));
        } else if (e->active == empty) {
            check.fail(QStringLiteral("%1 painter active: %2").arg(QLatin1String(what)).arg(e->active));
        } else if (!empty) {
            if (e->size != size)
                check.fail(QStringLiteral("%1 of size %2 x %3, expected %4 x %5")
                               .arg(QLatin1String(what))
                               .arg(e->size.width())
                               .arg(e->size.height())
                               .arg(size.width())
                               .arg(size.height()));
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
        image.size = ownSize(size);
        image.serial = empty ? 0 : e->serial;
        return e;
    }

    void expectCachedRender(Checker &check, const CachedPlan &plan)
    {
        expectRender(check, m_cached, plan.part.size(), plan.transform, "cached image");
        m_cached.whole = plan.whole;
        m_cached.part = plan.part;
        cachedStale = false;
    }

    void expectBoundRender(Checker &check, const BoundPlan &plan)
    {
        expectRender(check, m_bound, plan.size, plan.transform, "bound image");
        m_bound.whole = m_bound.size;
        m_bound.part = QRect(QPoint(0, 0), m_bound.size);
        boundStale = false;
    }

    // Whether Qt's raster engine samples @p source stretched onto @p target right.
    bool withinMagnification(const QRectF &target, const QRectF &source) const
    {
        const QTransform drawn = m_in.scale.inverted() * m_in.host;
        return std::hypot(drawn.m11(), drawn.m12()) * target.width() / source.width()
            <= lumivex_detail::kMaxDrawnMagnification
            && std::hypot(drawn.m21(), drawn.m22()) * target.height() / source.height()
            <= lumivex_detail::kMaxDrawnMagnification;
    }

    void expectDraw(Checker &check, const ModelImage &image, const QRectF &target, const QRectF &source,
                    const char *what)
    {
        if (const Event *e = check.next(what)) {
            if (e->kind != Event::Draw)
                check.fail(QStringLiteral("expected %1 drawn, got a callback").arg(QLatin1String(what)));
            else if (e->serial != image.serial)
                check.fail(QStringLiteral("drew the wrong image for %1").arg(QLatin1String(what)));
            else if (!nearlyEqual(e->target, target) || !nearlyEqual(e->source, source))
                check.fail(QStringLiteral("%1: wrong target or source rectangle").arg(QLatin1String(what)));
            else if (!fuzzyEqual(e->transform, m_in.scale.inverted() * m_in.host))
                check.fail(QStringLiteral("%1 drawn under the wrong transform").arg(QLatin1String(what)));
        }
    }

    enum { CachedImage, BoundImage };
    struct Draw {
        int image;
        QRectF target;
        QRectF source;
    };

    // The image whose whole item is closest to the cache size (ties to the cached one), stretched onto it;
    // a cached part has the bound image drawn around it where the device shows the item.
    QVector<Draw> landings(const ModelImage &cached, const ModelImage &bound) const
    {
        const QSize target = m_in.cacheSize;
        if (target.width() <= 0 || target.height() <= 0)
            return {}; // an empty item: nothing reaches the host
        const auto gap = [](int a, int b) { return std::abs(double(a) - double(b)); };
        bool boundChosen = !cached.exists;
        if (cached.exists && bound.exists && cached.whole != target)
            boundChosen = gap(bound.size.width(), target.width()) < gap(cached.whole.width(), target.width())
                || gap(bound.size.height(), target.height()) < gap(cached.whole.height(), target.height());
        const ModelImage &chosen = boundChosen ? bound : cached;
        if (!chosen.exists || chosen.size.isEmpty())
            return {};
        const QRectF landed = landing(chosen.part, chosen.whole, target);
        QVector<Draw> draws { { boundChosen ? BoundImage : CachedImage, landed,
                                QRectF(QPointF(0, 0), QSizeF(chosen.size)) } };
        if (boundChosen || !cached.isPart() || !bound.exists || bound.size.isEmpty())
            return draws;
        const QRectF item(0, 0, target.width(), target.height());
        const QRectF area = m_shown ? *m_shown & item : item;
        const QRectF hole = area & landed;
        QVector<QRectF> bands;
        if (hole.isEmpty()) {
            bands << area;
        } else {
            bands << QRectF(QPointF(area.left(), area.top()), QPointF(area.right(), hole.top()))
                  << QRectF(QPointF(area.left(), hole.bottom()), QPointF(area.right(), area.bottom()))
                  << QRectF(QPointF(area.left(), hole.top()), QPointF(hole.left(), hole.bottom()))
                  << QRectF(QPointF(hole.right(), hole.top()), QPointF(area.right(), hole.bottom()));
        }
        const double fx = double(bound.size.width()) / target.width();
        const double fy = double(bound.size.height()) / target.height();
        for (const QRectF &band : bands) {
            if (band.width() > 0 && band.height() > 0)
                draws.append({ BoundImage, band,
                               QRectF(band.left() * fx, band.top() * fy, band.width() * fx, band.height() * fy) });
        }
        return draws;
    }

    void expectImage(Checker &check)
    {
        for (const Draw &draw : landings(m_cached, m_bound))
            expectDraw(check, draw.image == CachedImage ? m_cached : m_bound, draw.target, draw.source,
                       draw.image == CachedImage ? "cached image drawn" : "bound image drawn");
    }

    int m_type = CacheNone;
    std::array<bool, 3> m_marks { { true, true, true } };
    ModelImage m_cached;
    ModelImage m_bound;
    QSize m_last { -1, -1 };
    Input m_in;
    qint64 m_budget = 0;
    std::optional<QRectF> m_shown;
};
} // namespace

class tst_CachedDrawer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshDrawer();
    void policySequences_data();
    void policySequences();
    void closestImage_data();
    void closestImage();
    void imagesAndPainters();
    void drawnImageSitsAtItemOrigin();
    void contextOnPainterTransform_data();
    void contextOnPainterTransform();
    void highDpiCacheMatchesDirectPaint_data();
    void highDpiCacheMatchesDirectPaint();
    void throwingCallbackRestoresHost_data();
    void throwingCallbackRestoresHost();
    void callbackDeletesItsDrawer_data();
    void callbackDeletesItsDrawer();
    void nestedPaintDrawsDirectly_data();
    void nestedPaintDrawsDirectly();
    void requestsFromTheCallbackHold_data();
    void requestsFromTheCallbackHold();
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
    void deepZoomCachesShownPart_data();
    void deepZoomCachesShownPart();
    void deepZoomDegenerateHosts_data();
    void deepZoomDegenerateHosts();
    void imagesStayWithinBudget_data();
    void imagesStayWithinBudget();
    void keptImagesWithinQtRasterLimits_data();
    void keptImagesWithinQtRasterLimits();
    void inactivePainterDrawsNothing();
    void randomizedAgainstModel_data();
    void randomizedAgainstModel();
};

void tst_CachedDrawer::freshDrawer()
{
    RecordingHost host;
    CachedDrawer drawer(host.callback());
    QCOMPARE(drawer.cacheType(), CacheNone);
    QVERIFY(drawer.isValid());
    QVERIFY(!drawer.parent());
    DrawContext context(&host.painter, host.rect, host.transform);
    KeptImages kept;
    for (int i = 0; i < 3; ++i) {
        host.events.clear();
        drawer.paint(&context);
        QCOMPARE(kept.learn(host.events), QStringLiteral("h"));
        QVERIFY(drawer.isValid());
    }
    QVERIFY(!kept.cached.exists && !kept.bound.exists);
}

void tst_CachedDrawer::policySequences_data()
{
    // Steps: tN setCacheType(N), p paint, i invalidate, sX uniform scale X, w the settle timer runs out.
    // Expected: one summary per paint.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("validAfter");
    // Neither policy ever draws the scale-1 image, so neither renders one.
    QTest::newRow("immediate") << "t1 p p i p s2 p t1 p"
                               << "cC C cC cC cC" << false;
    QTest::newRow("static never re-renders") << "t2 p p i p s2 p"
                                             << "cbC C C C" << true;
    QTest::newRow("adaptive from fresh") << "t3 p p p"
                                         << "h cC C" << false;
    QTest::newRow("adaptive invalidated every paint") << "t3 p p p p i p i p i p i p p p"
                                                      << "h cC C C cC cC h h cC C" << false;
    QTest::newRow("adaptive size change") << "t3 p p s2 p p p"
                                          << "h cC cC cC C" << false;
    // The first paint renders what it draws; the bound image follows at the first settle, and a settle
    // re-renders the cached image only where it is not sharp.
    QTest::newRow("deferred zoom draws kept image") << "t4 p s2 p s3 p i p"
                                                    << "cC C C cbC" << false;
    QTest::newRow("deferred settle renders what is not sharp") << "t4 p w p s2 p w p p i p"
                                                               << "cC bC C cC C cbC" << false;
    QTest::newRow("deferred settle after invalidate") << "t4 p w p i p w p"
                                                      << "cC bC cbC C" << false;
    QTest::newRow("policy change keeps images") << "t1 p t2 p t4 p t2 p"
                                                << "cC bC cbC C" << true;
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
    KeptImages kept;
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
        case 'w':
            settleNow(drawer);
            break;
        case 'p':
            host.events.clear();
            drawer.paint(&context);
            summaries << kept.learn(host.events);
            break;
        }
    }
    QCOMPARE(summaries.join(QLatin1Char(' ')), expected);
    QCOMPARE(drawer.isValid(), validAfter);
}

void tst_CachedDrawer::closestImage_data()
{
    // A deferred drawer renders its cached image at cachedWhole and its bound image at bound (the item's
    // size), then is painted at target: it draws the kept image closest to it without rendering.
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<QSize>("cachedWhole");
    QTest::addColumn<bool>("withBound"); // false: the first paint alone, which renders no bound image
    QTest::addColumn<QSize>("device"); // a small one holds only part of the whole in the cached image
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("chosen"); // 0 nothing drawn, 1 cached, 2 bound
    const QSize target(200, 100);
    const QSize large(1000, 1000);
    QTest::newRow("bound closer") << QSize(150, 80) << QSize(100, 50) << true << large << target << 2;
    QTest::newRow("cached closer") << QSize(100, 50) << QSize(180, 100) << true << large << target << 1;
    QTest::newRow("tie on both axes") << QSize(210, 100) << QSize(190, 100) << true << large << target << 1;
    QTest::newRow("widths tie heights decide") << QSize(150, 90) << QSize(150, 60) << true << large << target << 2;
    QTest::newRow("width decides first") << QSize(150, 50) << QSize(100, 100) << true << large << target << 2;
    QTest::newRow("cached exact") << QSize(200, 100) << QSize(200, 100) << true << large << target << 1;
    // Saturated cache sizes compare without overflow; an item of negative size draws nothing at all.
    QTest::newRow("saturated max target")
        << QSize(150, 80) << QSize(100, 50) << true << large << QSize(INT_MAX, INT_MAX) << 2;
    QTest::newRow("saturated min target")
        << QSize(150, 80) << QSize(100, 50) << true << large << QSize(INT_MIN, 10) << 0;
    // A part is judged by the whole item it belongs to, not by its own small size.
    QTest::newRow("part of the exact whole") << QSize(150, 80) << target << true << QSize(40, 40) << target << 1;
    QTest::newRow("part of a far whole") << QSize(150, 80) << QSize(4000, 2000) << true << large << target << 2;
    QTest::newRow("only cached") << QSize(10, 10) << QSize(10, 10) << false << large << target << 1;
}

void tst_CachedDrawer::closestImage()
{
    QFETCH(QSize, bound);
    QFETCH(QSize, cachedWhole);
    QFETCH(bool, withBound);
    QFETCH(QSize, device);
    QFETCH(QSize, target);
    QFETCH(int, chosen);
    RecordingHost host(device);
    host.rect = QRectF(QPointF(0, 0), QSizeF(bound));
    host.setScale(double(cachedWhole.width()) / bound.width(), double(cachedWhole.height()) / bound.height());
    CachedDrawer drawer(host.callback());
    drawer.setCacheType(CacheDeferred);
    DrawContext context(&host.painter, host.rect, host.transform);
    KeptImages kept;
    drawer.paint(&context);
    kept.learn(host.events);
    if (withBound) {
        drawer.invalidate();
        host.events.clear();
        drawer.paint(&context);
        QCOMPARE(kept.learn(host.events).left(2), QStringLiteral("cb"));
    }
    QCOMPARE(kept.cached.whole, cachedWhole);
    // Past the budget the cached image holds what the device shows of the whole.
    QCOMPARE(kept.cached.isPart(),
             qint64(cachedWhole.width()) * cachedWhole.height()
                 > qint64(device.width()) * device.height() * lumivex_detail::kDrawerBudgetPerDevicePixel);

    // Each axis at the target: a saturated side from an absurd scale, a negative one from a negative length.
    // For a saturated target the host's painter stays at scale 1: the context's scale alone saturates the
    // cache size, and a kept image is drawn small rather than stretched past what Qt samples.
    QSizeF scale;
    QSizeF length;
    bool saturated = false;
    for (const bool across : { true, false }) {
        const int want = across ? target.width() : target.height();
        const int side = across ? bound.width() : bound.height();
        const bool saturates = want == INT_MAX || want == INT_MIN;
        saturated = saturated || saturates;
        (across ? scale.rwidth() : scale.rheight()) = saturates ? 1e300 : double(want) / side;
        (across ? length.rwidth() : length.rheight()) = want == INT_MIN ? -side : side;
    }
    host.rect.setSize(length);
    host.setScale(scale.width(), scale.height());
    if (saturated)
        host.painter.resetTransform();
    QCOMPARE(context.cacheSize(), target);
    host.events.clear();
    drawer.paint(&context);
    QCOMPARE(kept.learn(host.events).left(1),
             chosen == 1       ? QStringLiteral("C")
                 : chosen == 2 ? QStringLiteral("B")
                               : QStringLiteral("-"));
}

void tst_CachedDrawer::imagesAndPainters()
{
    RecordingHost host;
    host.setScale(2, 3);
    // CacheStatic renders both images on its first paint.
    CachedDrawer drawer(host.callback());
    drawer.setCacheType(CacheStatic);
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
    for (const Event &image : { toCached, toBound }) {
        QCOMPARE(image.format, QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(image.dotsPerMeterX, 3780);
        QCOMPARE(image.dotsPerMeterY, 3780);
    }
    // The image drawn is the one just rendered at the device scale.
    QCOMPARE(host.events[2].kind, Event::Draw);
    QCOMPARE(host.events[2].serial, toCached.serial);
    QCOMPARE(context.painter, &host.painter);
    QCOMPARE(host.painter.transform(), QTransform::fromScale(2, 3));

    // Redrawn in place: same buffer while the size holds, a new one when it changes.
    CachedDrawer immediate(host.callback());
    immediate.setCacheType(CacheImmediate);
    const auto renderedSerial = [&] {
        host.events.clear();
        immediate.paint(&context);
        return host.events.isEmpty() ? -1 : host.events.first().serial;
    };
    const qint64 before = renderedSerial();
    immediate.invalidate();
    QCOMPARE(renderedSerial(), before);
    host.setScale(2, 2);
    QVERIFY(renderedSerial() != before);
    QCOMPARE(host.events.first().size, QSize(200, 100));
    QCOMPARE(host.events.last().serial, host.events.first().serial);
}

void tst_CachedDrawer::drawnImageSitsAtItemOrigin()
{
    ImageHost host(QSize(300, 150));
    host.rect = QRectF(10, 10, 100, 50);
    host.setScale(2, 2);
    CachedDrawer drawer(host.callback());
    drawer.setCacheType(CacheStatic);
    DrawContext context(&host.painter, host.rect, host.transform);
    drawer.paint(&context);
    QCOMPARE(host.events.size(), 2);
    QCOMPARE(host.events[0].size, QSize(200, 100));
    QCOMPARE(host.events[1].size, QSize(100, 50));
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
    QCOMPARE(host.calls, 1);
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
    // The cached image is rendered at the device scale, never below 1: the largest image rendered.
    QSize cachedSize;
    CachedDrawer drawer([&](DrawContext *context) {
        directCalls += context->painter == &host.painter;
        const Event e = callbackEvent(context, &host.painter);
        if (!e.onHost && qint64(e.size.width()) * e.size.height() > qint64(cachedSize.width()) * cachedSize.height())
            cachedSize = e.size;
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
        QCOMPARE(cachedSize, (rect.size() * zoom).toSize());
        QVERIFY2(fraction > kMinBlurredFraction, qPrintable(QString::number(fraction)));
        return;
    }
    QVERIFY2(fraction <= kMaxSharpFraction, qPrintable(QString::number(fraction)));
    if (policy != CacheNone) {
        // The compared pixels came from the cached image, one image pixel per physical pixel.
        QCOMPARE(directCalls, 0);
        QCOMPARE(cachedSize, (rect.size() * zoom * kRatio).toSize());
    }
}

namespace
{
// Runs @p steps on @p drawer: p a paint through @p context, i invalidate(), tN setCacheType(N).
void runSteps(CachedDrawer &drawer, DrawContext &context, const QString &steps)
{
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("p"))
            drawer.paint(&context);
        else if (step == QLatin1String("i"))
            drawer.invalidate();
        else if (step.startsWith(QLatin1Char('t')))
            drawer.setCacheType(CacheType(step.mid(1).toInt()));
    }
}
} // namespace

void tst_CachedDrawer::throwingCallbackRestoresHost_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("before"); // clean steps before the throwing paint, as for runSteps
    QTest::addColumn<int>("throwingCall");
    QTest::addColumn<QString>("beforeRecovery"); // steps between the throw and the next paint
    QTest::addColumn<int>("recoveryCalls"); // callbacks of the next paint
    QTest::addColumn<int>("thenCalls"); // callbacks of the paint after it, nothing changed
    QTest::newRow("none direct") << int(CacheNone) << "" << 1 << "" << 1 << 1;
    QTest::newRow("immediate cached render") << int(CacheImmediate) << "" << 1 << "" << 1 << 0;
    QTest::newRow("immediate re-render") << int(CacheImmediate) << "p i" << 1 << "" << 1 << 0;
    // An image whose render threw is not kept as rendered, so even a static drawer renders it again; one
    // whose render completed it keeps.
    QTest::newRow("static cached render") << int(CacheStatic) << "" << 1 << "" << 2 << 0;
    QTest::newRow("static cached render, then invalidate and set static")
        << int(CacheStatic) << "" << 1 << "i t2" << 2 << 0;
    QTest::newRow("static bound render") << int(CacheStatic) << "" << 2 << "" << 1 << 0;
    QTest::newRow("adaptive direct") << int(CacheAdaptive) << "" << 1 << "" << 1 << 1;
    QTest::newRow("adaptive cached render") << int(CacheAdaptive) << "p" << 1 << "" << 1 << 0;
    QTest::newRow("deferred cached render") << int(CacheDeferred) << "" << 1 << "" << 1 << 0;
    QTest::newRow("deferred bound render") << int(CacheDeferred) << "p i" << 2 << "" << 1 << 0;
}

void tst_CachedDrawer::throwingCallbackRestoresHost()
{
    QFETCH(int, policy);
    QFETCH(QString, before);
    QFETCH(int, throwingCall);
    QFETCH(QString, beforeRecovery);
    QFETCH(int, recoveryCalls);
    QFETCH(int, thenCalls);
    ImageHost host;
    host.setScale(2, 2);
    int calls = 0;
    bool throwing = false;
    const auto draw = host.callback();
    CachedDrawer drawer([&](DrawContext *context) {
        ++calls;
        if (throwing && calls == throwingCall)
            throw Boom { 42 };
        draw(context);
    });
    drawer.setCacheType(CacheType(policy));
    DrawContext context(&host.painter, host.rect, host.transform);
    runSteps(drawer, context, before);
    throwing = true;
    calls = 0;
    const bool validBefore = drawer.isValid();
    int code = 0;
    try {
        drawer.paint(&context);
    } catch (const Boom &boom) {
        code = boom.code;
    }
    QCOMPARE(code, 42);
    QCOMPARE(calls, throwingCall);
    QCOMPARE(context.painter, &host.painter);
    QCOMPARE(host.painter.transform(), QTransform::fromScale(2, 2));
    // A paint that threw cleared nothing, and kept no image of it: the next paint renders again.
    QCOMPARE(drawer.isValid(), validBefore);
    // And the drawer carries on, with no image painter left over from the throw.
    throwing = false;
    runSteps(drawer, context, beforeRecovery);
    host.image.fill(0);
    calls = 0;
    drawer.paint(&context);
    QCOMPARE(calls, recoveryCalls);
    QVERIFY(isRed(host.image.pixel(10, 10)));
    QCOMPARE(context.painter, &host.painter);
    host.image.fill(0);
    calls = 0;
    drawer.paint(&context);
    QCOMPARE(calls, thenCalls);
    QVERIFY(isRed(host.image.pixel(10, 10)));
}

void tst_CachedDrawer::callbackDeletesItsDrawer_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("deletingCall");
    QTest::addColumn<bool>("fromNestedPaint"); // the deleting call comes from a paint the callback made
    QTest::newRow("none direct") << int(CacheNone) << "" << 1 << false;
    QTest::newRow("immediate cached render") << int(CacheImmediate) << "" << 1 << false;
    QTest::newRow("immediate re-render") << int(CacheImmediate) << "p i" << 1 << false;
    QTest::newRow("static cached render") << int(CacheStatic) << "" << 1 << false;
    QTest::newRow("static bound render") << int(CacheStatic) << "" << 2 << false;
    QTest::newRow("adaptive direct") << int(CacheAdaptive) << "" << 1 << false;
    QTest::newRow("adaptive cached render") << int(CacheAdaptive) << "p" << 1 << false;
    QTest::newRow("deferred cached render") << int(CacheDeferred) << "" << 1 << false;
    QTest::newRow("deferred bound render") << int(CacheDeferred) << "p i" << 2 << false;
    QTest::newRow("immediate cached render, nested paint") << int(CacheImmediate) << "" << 1 << true;
    QTest::newRow("deferred bound render, nested paint") << int(CacheDeferred) << "p i" << 2 << true;
}

void tst_CachedDrawer::callbackDeletesItsDrawer()
{
    QFETCH(int, policy);
    QFETCH(QString, before);
    QFETCH(int, deletingCall);
    QFETCH(bool, fromNestedPaint);
    ImageHost host;
    host.setScale(2, 2);
    DrawContext context(&host.painter, host.rect, host.transform);
    std::unique_ptr<CachedDrawer> drawer;
    int calls = 0;
    bool armed = false;
    bool nested = false;
    // Captured state the callback still uses after deleting its drawer: it must outlive that call.
    auto captured = std::make_shared<QString>(QStringLiteral("still here"));
    std::weak_ptr<QString> watch = captured;
    QString seenAfterDelete;
    const auto draw = host.callback();
    drawer.reset(new CachedDrawer([&, captured](DrawContext *ctx) {
        if (nested) {
            drawer.reset();
            seenAfterDelete = *captured;
            return;
        }
        draw(ctx);
        if (!armed || ++calls != deletingCall)
            return;
        if (fromNestedPaint) {
            nested = true;
            drawer->paint(ctx);
            nested = false;
        } else {
            drawer.reset();
            seenAfterDelete = *captured;
        }
    }));
    captured.reset();
    drawer->setCacheType(CacheType(policy));
    runSteps(*drawer, context, before);
    armed = true;
    const QImage beforeImage = host.snapshot();
    drawer->paint(&context);
    QVERIFY(!drawer);
    QCOMPARE(calls, deletingCall);
    QCOMPARE(seenAfterDelete, QStringLiteral("still here"));
    // The callback, and with it what it captured, went once the paint returned.
    QVERIFY(watch.expired());
    QCOMPARE(context.painter, &host.painter);
    QVERIFY(host.painter.isActive());
    QCOMPARE(host.painter.transform(), QTransform::fromScale(2, 2));
    // Deleted while rendering, the drawer draws no image afterwards: only a direct call left pixels.
    const bool drawsDirectly = policy == CacheNone || (policy == CacheAdaptive && before.isEmpty());
    if (!drawsDirectly)
        QCOMPARE(host.snapshot(), beforeImage);
}

void tst_CachedDrawer::nestedPaintDrawsDirectly_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("nestingCall");
    QTest::addColumn<bool>("sameContext"); // the nested paint gets the context the callback was handed
    for (const bool same : { false, true }) {
        const char *const suffix = same ? ", same context" : "";
        QTest::addRow("none direct%s", suffix) << int(CacheNone) << "" << 1 << same;
        QTest::addRow("immediate cached render%s", suffix) << int(CacheImmediate) << "" << 1 << same;
        QTest::addRow("static cached render%s", suffix) << int(CacheStatic) << "" << 1 << same;
        QTest::addRow("static bound render%s", suffix) << int(CacheStatic) << "" << 2 << same;
        QTest::addRow("adaptive direct%s", suffix) << int(CacheAdaptive) << "" << 1 << same;
        QTest::addRow("adaptive cached render%s", suffix) << int(CacheAdaptive) << "p" << 1 << same;
        QTest::addRow("deferred cached render%s", suffix) << int(CacheDeferred) << "" << 1 << same;
        QTest::addRow("deferred bound render%s", suffix) << int(CacheDeferred) << "p i" << 2 << same;
    }
}

// A paint called from inside the callback calls the callback once, directly on the painter of the context
// it was given, and leaves the drawer as the outer paint alone would: the same callbacks, pixels and
// state, checked against a twin drawer whose callback does not nest.
void tst_CachedDrawer::nestedPaintDrawsDirectly()
{
    QFETCH(int, policy);
    QFETCH(QString, before);
    QFETCH(int, nestingCall);
    QFETCH(bool, sameContext);
    ImageHost host;
    host.setScale(2, 2);
    ImageHost twinHost;
    twinHost.setScale(2, 2);
    // The nested paint's own host, at another scale: a size the outer drawer must not take for its own.
    ImageHost other(QSize(400, 200));
    other.setScale(3, 3);
    DrawContext otherContext(&other.painter, other.rect, other.transform);

    int calls = 0;
    int nestedCalls = 0;
    bool armed = false;
    bool nested = false;
    QPainter *nestedPainter = nullptr;
    QPainter *expectedNestedPainter = nullptr;
    std::unique_ptr<CachedDrawer> drawer;
    const auto draw = host.callback();
    drawer.reset(new CachedDrawer([&](DrawContext *ctx) {
        if (nested) {
            ++nestedCalls;
            nestedPainter = ctx->painter;
            ctx->painter->fillRect(QRectF(0, 0, 20, 10), QColor(0, 200, 0, 255));
            return;
        }
        draw(ctx);
        if (!armed || ++calls != nestingCall)
            return;
        nested = true;
        QPainter *const painter = ctx->painter;
        expectedNestedPainter = sameContext ? painter : &other.painter;
        drawer->paint(sameContext ? ctx : &otherContext);
        nested = false;
        // The nested paint left the context as it found it.
        QCOMPARE(ctx->painter, painter);
    }));
    CachedDrawer twin(twinHost.callback());
    DrawContext context(&host.painter, host.rect, host.transform);
    DrawContext twinContext(&twinHost.painter, twinHost.rect, twinHost.transform);
    drawer->setCacheType(CacheType(policy));
    twin.setCacheType(CacheType(policy));
    runSteps(*drawer, context, before);
    runSteps(twin, twinContext, before);

    armed = true;
    for (int paint = 0; paint < 3; ++paint) {
        host.image.fill(0);
        twinHost.image.fill(0);
        host.calls = twinHost.calls = 0;
        drawer->paint(&context);
        twin.paint(&twinContext);
        QCOMPARE(host.calls, twinHost.calls);
        QCOMPARE(drawer->isValid(), twin.isValid());
        QCOMPARE(context.painter, &host.painter);
        QCOMPARE(host.painter.transform(), QTransform::fromScale(2, 2));
        if (!sameContext)
            QCOMPARE(host.snapshot(), twinHost.snapshot());
        if (paint == 0) {
            QCOMPARE(nestedCalls, 1);
            QCOMPARE(nestedPainter, expectedNestedPainter);
            // Drawn where the nested context's painter draws: on the other host, or into what the outer
            // call draws, which reaches the host when that is the host itself or the image it is shown.
            QCOMPARE(other.image.pixel(30, 15), sameContext ? 0u : qRgba(0, 200, 0, 255));
            if (sameContext && nestingCall == 1)
                QCOMPARE(host.image.pixel(30, 15), qRgba(0, 200, 0, 255));
        }
    }
    QCOMPARE(nestedCalls, 1);
}

void tst_CachedDrawer::requestsFromTheCallbackHold_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("request"); // -1 invalidate(), else setCacheType(request)
    QTest::addColumn<int>("nextCalls"); // callbacks of the next paint
    QTest::addColumn<int>("settles"); // paintNeeded within the settle: 1 it comes, 0 it does not, -1 unchecked
    QTest::newRow("none invalidate") << int(CacheNone) << "" << -1 << 1 << -1;
    QTest::newRow("immediate invalidate") << int(CacheImmediate) << "" << -1 << 1 << -1;
    QTest::newRow("immediate invalidate on re-render") << int(CacheImmediate) << "p i" << -1 << 1 << -1;
    // Static keeps the invalidation but never renders again after a render that completed.
    QTest::newRow("static invalidate") << int(CacheStatic) << "" << -1 << 0 << -1;
    QTest::newRow("adaptive invalidate") << int(CacheAdaptive) << "p" << -1 << 1 << -1;
    QTest::newRow("deferred invalidate") << int(CacheDeferred) << "" << -1 << 2 << 1;
    QTest::newRow("none to deferred") << int(CacheNone) << "" << int(CacheDeferred) << 1 << -1;
    QTest::newRow("immediate to deferred") << int(CacheImmediate) << "" << int(CacheDeferred) << 2 << -1;
    QTest::newRow("immediate to immediate") << int(CacheImmediate) << "" << int(CacheImmediate) << 1 << -1;
    QTest::newRow("static to static") << int(CacheStatic) << "" << int(CacheStatic) << 0 << -1;
    QTest::newRow("static to immediate") << int(CacheStatic) << "" << int(CacheImmediate) << 1 << -1;
    QTest::newRow("adaptive to none") << int(CacheAdaptive) << "p" << int(CacheNone) << 1 << -1;
    // The paint started the settle before its callback ran; the switch stops it.
    QTest::newRow("deferred to immediate stops the settle")
        << int(CacheDeferred) << "" << int(CacheImmediate) << 1 << 0;
}

void tst_CachedDrawer::requestsFromTheCallbackHold()
{
    QFETCH(int, policy);
    QFETCH(QString, before);
    QFETCH(int, request);
    QFETCH(int, nextCalls);
    QFETCH(int, settles);
    ImageHost host;
    host.setScale(2, 2);
    bool armed = false;
    CachedDrawer *self = nullptr;
    const auto draw = host.callback();
    CachedDrawer drawer([&](DrawContext *ctx) {
        draw(ctx);
        if (!armed)
            return;
        armed = false;
        if (request < 0)
            self->invalidate();
        else
            self->setCacheType(CacheType(request));
    });
    self = &drawer;
    drawer.setCacheType(CacheType(policy));
    DrawContext context(&host.painter, host.rect, host.transform);
    runSteps(drawer, context, before);
    int typeChanges = 0;
    QObject::connect(&drawer, &CachedDrawer::cacheTypeChanged, [&typeChanges] { ++typeChanges; });
    QSignalSpy settled(&drawer, &CachedDrawer::paintNeeded);

    armed = true;
    host.calls = 0;
    drawer.paint(&context);
    QVERIFY(host.calls > 0);
    QVERIFY(!armed);
    const CacheType expectedType = CacheType(request < 0 ? policy : request);
    QCOMPARE(drawer.cacheType(), expectedType);
    QCOMPARE(typeChanges, request >= 0 && request != policy ? 1 : 0);
    QVERIFY(drawer.isValid());
    if (settles == 1)
        QVERIFY(settled.wait(kSettleTimeoutMs));
    else if (settles == 0)
        QVERIFY(!settled.wait(kNoSignalWaitMs));

    host.image.fill(0);
    host.calls = 0;
    drawer.paint(&context);
    QCOMPARE(host.calls, nextCalls);
    QVERIFY(isRed(host.image.pixel(10, 10)));
    QCOMPARE(drawer.isValid(), expectedType == CacheNone || expectedType == CacheStatic);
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
    const auto paintThrows = [&] {
        DrawContext context(&host.painter, host.rect, host.transform);
        bool thrown = false;
        try {
            drawer.paint(&context);
        } catch (const std::bad_function_call &) {
            thrown = true;
        }
        return thrown && context.painter == &host.painter;
    };
    QVERIFY(paintThrows());
    // The drawer holds on to no context of a paint that threw: with that one gone, it goes on.
    drawer.invalidate();
    settleNow(drawer);
    host.setScale(2, 2);
    QVERIFY(paintThrows());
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
    // The host's painter stays at scale 1: the context alone carries the zoom, so even the part of the item
    // that the device shows is far past the budget at the context's scale, and the direct paint stays cheap.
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
        host.events.clear();
        drawer.paint(&context);
        // The one callback on the host's painter: no image of that size was made.
        QCOMPARE(host.calls, 1);
        QVERIFY(host.lastOnHost);
        QVERIFY(isRed(host.image.pixel(50, 20)));
    }
    QCOMPARE(context.painter, &host.painter);

    // Back at a sane zoom the drawer caches again.
    deviceTransform = QTransform::fromScale(0.1, 0.1);
    drawer.invalidate();
    host.events.clear();
    drawer.paint(&context);
    QVERIFY(!host.events.isEmpty());
    QVERIFY(!host.events.first().onHost);
    QCOMPARE(host.events.first().size, context.cacheSize());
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
    drawer.setCacheType(CacheStatic);
    DrawContext context(&host.painter, host.rect, host.transform);
    drawer.paint(&context);
    // Both images rendered (the cached one possibly empty), each callback on a painter of the drawer's.
    QCOMPARE(host.events.size() - (host.events.last().kind == Event::Draw ? 1 : 0), 2);
    QVERIFY(!host.events[0].onHost && !host.events[1].onHost);
    KeptImages kept;
    kept.learn(host.events);
    QVERIFY(kept.cached.exists && kept.bound.exists);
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
    host.events.clear();
    deferred.paint(&context);
    KeptImages keptByDeferred;
    QCOMPARE(keptByDeferred.learn(host.events), QStringLiteral("cC"));
    host.rect = original;
    host.setScale(scale, scale);
    host.events.clear();
    deferred.paint(&context);
    QCOMPARE(keptByDeferred.learn(host.events), QStringLiteral("-"));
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
    QCOMPARE(host.calls, 1);
    {
        QSignalSpy first(&drawer, &CachedDrawer::paintNeeded); // the first paint changed the size too
        QVERIFY(first.wait(kSettleTimeoutMs));
    }
    // The cached image is sharp already: only the bound image is rendered.
    drawer.paint(&context);
    QCOMPARE(host.calls, 2);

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
    QCOMPARE(host.calls, 2);
    QVERIFY(!drawer.isValid());
    if (!stalled)
        QCOMPARE(spy.count(), 0); // each frame restarted the settle interval
    QVERIFY(spy.count() == 1 || spy.wait(kSettleTimeoutMs));
    QTest::qWait(kNoSignalWaitMs);
    QCOMPARE(spy.count(), 1);
    QVERIFY(drawer.isValid());

    // The content did not change: only the cached image is re-rendered at the settled scale.
    host.image.fill(0);
    drawer.paint(&context);
    QCOMPARE(host.calls, 3);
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

// Opaque content with detail at every scale: a zoomed image shows stretched pixels, a missing part shows
// as transparency.
void drawOpaqueDetail(QPainter *painter, const QRectF &rect)
{
    painter->fillRect(QRectF(QPointF(0, 0), rect.size()), QColor(250, 240, 200));
    drawFineDetail(painter, rect);
}

// Share of transparent pixels: where nothing of an opaque item was drawn.
double transparentFraction(const QImage &image)
{
    qint64 transparent = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            transparent += qAlpha(row[x]) == 0;
    }
    return double(transparent) / (double(image.width()) * image.height());
}

void tst_CachedDrawer::deepZoomCachesShownPart_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QPointF>("pan"); // device pixels
    QTest::addColumn<int>("panCallbacks"); // callbacks of the paint after the pan
    QTest::addColumn<bool>("clipped");
    QTest::addColumn<bool>("stretchedUntilSettled");
    const QPointF small(-6, -4); // within the margin of a first render
    const QPointF far(-150, -90); // past it
    QTest::newRow("immediate small pan") << int(CacheImmediate) << 1.0 << small << 0 << false << false;
    QTest::newRow("immediate far pan") << int(CacheImmediate) << 1.0 << far << 1 << false << false;
    QTest::newRow("immediate far pan ratio 2") << int(CacheImmediate) << 2.0 << far << 1 << false << false;
    QTest::newRow("immediate clipped far pan") << int(CacheImmediate) << 1.0 << far << 1 << true << false;
    QTest::newRow("adaptive small pan") << int(CacheAdaptive) << 1.0 << small << 0 << false << false;
    QTest::newRow("adaptive far pan") << int(CacheAdaptive) << 1.0 << far << 1 << false << false;
    // Deferred draws what it has and re-renders once the view is still.
    QTest::newRow("deferred small pan") << int(CacheDeferred) << 1.0 << small << 0 << false << false;
    QTest::newRow("deferred far pan") << int(CacheDeferred) << 1.0 << far << 0 << false << true;
    QTest::newRow("deferred far pan ratio 2") << int(CacheDeferred) << 2.0 << far << 0 << false << true;
}

// An item whose whole image at the zoom is far past the budget: the drawer caches what the device shows at
// device resolution, as sharp as a direct paint, within the budget, and keeps drawing it through a pan.
void tst_CachedDrawer::deepZoomCachesShownPart()
{
    QFETCH(int, policy);
    QFETCH(double, ratio);
    QFETCH(QPointF, pan);
    QFETCH(int, panCallbacks);
    QFETCH(bool, clipped);
    QFETCH(bool, stretchedUntilSettled);
    constexpr double kMinStretchedFraction = 0.05;
    const QRectF rect(0, 0, 60, 40);
    const double zoom = 25; // 1500 x 1000 logical pixels: 1.5 M, against a budget of 4 x 30 000
    const QSize logical(200, 150);
    const QSize physical = (QSizeF(logical) * ratio).toSize();
    const qint64 budget = qint64(physical.width()) * physical.height() * lumivex_detail::kDrawerBudgetPerDevicePixel;
    QPointF offset(-500, -300);

    int callbacks = 0;
    QVector<Event> log;
    const QPainter *hostPainter = nullptr;
    CachedDrawer drawer([&](DrawContext *context) {
        ++callbacks;
        log.append(callbackEvent(context, hostPainter));
        drawOpaqueDetail(context->painter, context->boundRect);
    });
    drawer.setCacheType(CacheType(policy));
    const auto world
        = [&] { return QTransform::fromScale(zoom, zoom) * QTransform::fromTranslate(offset.x(), offset.y()); };
    const auto clip = [&](QPainter &painter) {
        if (clipped)
            painter.setClipRect(QRectF(40, 30, 100, 60));
    };
    const auto paintDirect = [&] {
        ImageHost direct(physical, ratio);
        clip(direct.painter);
        direct.painter.setWorldTransform(world());
        drawOpaqueDetail(&direct.painter, rect);
        return direct.snapshot();
    };
    ImageHost host(physical, ratio);
    hostPainter = &host.painter;
    KeptImages kept;
    qint64 mostPixels = 0;
    const auto paintCached = [&] {
        host.image.fill(0);
        host.painter.resetTransform();
        host.painter.setClipping(false);
        clip(host.painter);
        host.painter.setWorldTransform(world());
        callbacks = 0;
        log.clear();
        const QTransform device = host.painter.deviceTransform();
        DrawContext context(&host.painter, rect, device);
        drawer.paint(&context);
        kept.learn(log);
        mostPixels = std::max(mostPixels, kept.pixels());
        return differingFraction(host.image, paintDirect(), kChannelTolerance);
    };

    // Warm up: adaptive draws directly first; deferred gets its bound image at the first settle.
    for (int paint = 0; paint < 3; ++paint) {
        QVERIFY(paintCached() <= kMaxSharpFraction);
        if (policy == CacheDeferred && paint == 0)
            settleNow(drawer);
    }
    QVERIFY(kept.cached.exists);
    const QSize whole = (rect.size() * zoom * ratio).toSize();
    QCOMPARE(kept.cached.whole, whole);
    QVERIFY(kept.cached.part.width() < whole.width() && kept.cached.part.height() < whole.height());
    QVERIFY(QRect(QPoint(0, 0), whole).contains(kept.cached.part));
    QCOMPARE(kept.bound.exists, policy == CacheDeferred);

    offset += pan;
    const double fraction = paintCached();
    QCOMPARE(callbacks, panCallbacks);
    if (stretchedUntilSettled) {
        // The kept part, and the bound image stretched where it does not reach: stretched, but no hole.
        QVERIFY(fraction > kMinStretchedFraction);
        QCOMPARE(transparentFraction(host.image), 0.0);
        QVERIFY(timerActive(drawer));
        settleNow(drawer);
        QVERIFY2(paintCached() <= kMaxSharpFraction, "sharp once settled");
        QCOMPARE(callbacks, 1); // the cached image alone: the content did not change
    } else {
        QVERIFY2(fraction <= kMaxSharpFraction, qPrintable(QString::number(fraction)));
    }
    QCOMPARE(kept.cached.whole, whole);
    if (panCallbacks == 1 || stretchedUntilSettled) {
        // Re-rendered for a view that pans, with the wider margin: the next step, past the margin of a first
        // render, draws from the kept image.
        offset += QPointF(-15, -10);
        QVERIFY2(paintCached() <= kMaxSharpFraction, "sharp through the next step");
        QCOMPARE(callbacks, 0);
    }
    QVERIFY2(mostPixels <= budget, qPrintable(QString::number(mostPixels)));
}

void tst_CachedDrawer::deepZoomDegenerateHosts_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QTransform>("world");
    QTest::addColumn<QRectF>("clip"); // device pixels; null for none
    QTest::addColumn<QString>("expected");
    const QTransform zoom = QTransform::fromScale(40, 40);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int policy : { int(CacheImmediate), int(CacheAdaptive), int(CacheDeferred) }) {
        const QString name = QLatin1String(policy == CacheImmediate      ? "immediate"
                                               : policy == CacheAdaptive ? "adaptive"
                                                                         : "deferred");
        // Adaptive paints directly first, as always; the rows compare the paint after that.
        QTest::addRow("%s off the device", qPrintable(name))
            << policy << zoom * QTransform::fromTranslate(5000, 0) << QRectF() << QStringLiteral("-");
        QTest::addRow("%s clipped away", qPrintable(name))
            << policy << zoom << QRectF(-50, -50, 10, 10) << QStringLiteral("-");
        // The shown part cannot be told: drawn directly, as when no image can be made.
        QTest::addRow("%s collapsed host", qPrintable(name))
            << policy << QTransform::fromScale(40, 0) << QRectF() << QStringLiteral("h");
        QTest::addRow("%s nan host", qPrintable(name))
            << policy << QTransform::fromScale(nan, nan) << QRectF() << QStringLiteral("h");
    }
}

// Deep zoom where the device shows nothing of the item, or where what it shows cannot be told.
void tst_CachedDrawer::deepZoomDegenerateHosts()
{
    QFETCH(int, policy);
    QFETCH(QTransform, world);
    QFETCH(QRectF, clip);
    QFETCH(QString, expected);
    RecordingHost host;
    host.rect = QRectF(0, 0, 100, 100); // 4000 x 4000 at the zoom: 16 M pixels, past the budget of 4 M
    CachedDrawer drawer(host.callback());
    drawer.setCacheType(CacheType(policy));
    if (!clip.isNull())
        host.painter.setClipRect(clip);
    host.painter.setWorldTransform(world);
    const QTransform deviceScale = QTransform::fromScale(40, 40); // the context keeps a sane scale
    DrawContext context(&host.painter, host.rect, deviceScale);
    if (policy == CacheAdaptive)
        drawer.paint(&context);
    host.events.clear();
    drawer.paint(&context);
    KeptImages kept;
    QCOMPARE(kept.learn(host.events), expected);
    QVERIFY(!kept.cached.exists && !kept.bound.exists);
    QCOMPARE(context.painter, &host.painter);
    QVERIFY(sameEntries(host.painter.worldTransform(), world));
}

void tst_CachedDrawer::imagesStayWithinBudget_data()
{
    enum Kept { Nothing, Whole, Part }; // what the cached image holds after the settle
    QTest::addColumn<int>("policy");
    QTest::addColumn<QSize>("device");
    QTest::addColumn<QSizeF>("item");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("firstCallbacks");
    const char *const names[] = { "none", "immediate", "static", "adaptive", "deferred" };
    const QSize device(400, 300);
    const QSizeF view(400, 300);
    const QSizeF huge(23000, 23000);
    for (int policy = CacheImmediate; policy <= CacheDeferred; ++policy) {
        const int first = policy == CacheStatic ? 2 : 1; // CacheAdaptive's first paint is direct
        // Past the budget only CacheStatic keeps the whole item, at a lower scale.
        const int past = policy == CacheStatic ? Whole : Part;
        // The item fills the view: nothing changes, the whole item is cached.
        QTest::addRow("%s item of the view", names[policy]) << policy << device << view << 1.0 << int(Whole) << first;
        // Zoomed in 11 times (as 2000 x 2000 at 11 makes 1.9 GB).
        QTest::addRow("%s deep zoom", names[policy]) << policy << device << view << 11.0 << past << first;
        // 23000 x 23000 zoomed out to fit: the scale-1 image would be 2 GiB.
        QTest::addRow("%s huge item zoomed out", names[policy])
            << policy << device << huge << 0.013 << int(Whole) << first;
        // The same at zoom 1: 2 GiB for each image before.
        QTest::addRow("%s huge item", names[policy]) << policy << device << huge << 1.0 << past << first;
        // Within the budget, but wider than an image Qt can draw through a rotation or a reduction.
        QTest::addRow("%s long thin item", names[policy])
            << policy << device << QSizeF(400000, 1) << 1.0 << past << first;
        // A budget of 16 pixels against a million-pixel sliver, one side held at a pixel. CacheStatic's whole
        // item in it, 1 x 12 pixels, would be stretched past what Qt samples: it draws directly instead.
        QTest::addRow("%s sliver on a tiny device", names[policy])
            << policy << QSize(2, 2) << QSizeF(1.5, 1e6) << 1.0 << (policy == CacheStatic ? int(Nothing) : int(Part))
            << 1;
    }
}

// Memory by image sizes: the images one drawer keeps hold at most four times the pixels of the painter's
// device, through the first paint, a settle and a pan, under every policy.
void tst_CachedDrawer::imagesStayWithinBudget()
{
    QFETCH(int, policy);
    QFETCH(QSize, device);
    QFETCH(QSizeF, item);
    QFETCH(double, zoom);
    QFETCH(int, kept);
    QFETCH(int, firstCallbacks);
    ImageHost host(device);
    const qint64 budget = qint64(device.width()) * device.height() * lumivex_detail::kDrawerBudgetPerDevicePixel;
    host.rect = QRectF(QPointF(0, 0), item);
    int callbacks = 0;
    QVector<Event> log;
    CachedDrawer drawer([&](DrawContext *context) {
        ++callbacks;
        log.append(callbackEvent(context, &host.painter));
        context->painter->fillRect(QRectF(QPointF(0, 0), context->boundRect.size()), QColor(200, 0, 0, 255));
    });
    drawer.setCacheType(CacheType(policy));
    QTransform world = QTransform::fromScale(zoom, zoom);
    KeptImages keptImages;
    qint64 mostPixels = 0;
    bool alwaysShown = true;
    const QPoint probe(int(std::min(device.width() / 2.0, item.width() * zoom / 2)),
                       int(std::min(device.height() / 2.0, item.height() * zoom / 2)));
    const auto paint = [&](bool shown) {
        host.image.fill(0);
        host.painter.setWorldTransform(world);
        const QTransform toDevice = host.painter.deviceTransform();
        DrawContext context(&host.painter, host.rect, toDevice);
        log.clear();
        drawer.paint(&context);
        keptImages.learn(log);
        mostPixels = std::max(mostPixels, keptImages.pixels());
        // Drawn, if only from a reduced image whose edge pixels are partly covered.
        alwaysShown = alwaysShown && (!shown || qAlpha(host.image.pixel(probe)) > 0);
    };
    paint(true);
    QCOMPARE(callbacks, firstCallbacks);
    if (policy == CacheImmediate || policy == CacheAdaptive)
        QVERIFY(!keptImages.bound.exists);
    settleNow(drawer);
    paint(true);
    paint(true);
    const int keeps = !keptImages.cached.exists ? 0 : !keptImages.cached.isPart() ? 1 : 2;
    QCOMPARE(keeps, kept);
    for (const KeptImage &image : { keptImages.cached, keptImages.bound })
        QVERIFY(std::max(image.size.width(), image.size.height()) <= lumivex_detail::kMaxDrawerImageSide);
    // A pan along the item, so that even a thin one stays under the probe.
    world.translate(item.width() >= item.height() ? -37 : 0, item.width() >= item.height() ? 0 : -37);
    paint(true);
    settleNow(drawer);
    paint(true);
    // Zoomed out fifty times and turned: the kept images drawn reduced through a rotation.
    world = QTransform::fromScale(zoom / 50, zoom / 50) * QTransform().rotate(157)
        * QTransform::fromTranslate(device.width() / 2.0, device.height() / 2.0);
    paint(false);
    QVERIFY2(mostPixels <= budget, qPrintable(QString::number(mostPixels)));
    QVERIFY(alwaysShown);
}

void tst_CachedDrawer::keptImagesWithinQtRasterLimits_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QSize>("device");
    QTest::addColumn<QSizeF>("item");
    QTest::addColumn<QTransform>("later"); // the view after the first paints
    QTransform squeezed = QTransform::fromScale(1e-4, 200) * QTransform().rotate(157);
    squeezed *= QTransform::fromTranslate(500, 400);
    // A long thin item whose images fit the budget of a large view, squeezed into a square and turned.
    QTest::newRow("long thin item squeezed static")
        << int(CacheStatic) << QSize(1000, 800) << QSizeF(2e6, 1) << squeezed;
    QTest::newRow("long thin item squeezed deferred")
        << int(CacheDeferred) << QSize(1000, 800) << QSizeF(2e6, 1) << squeezed;
    // A small item zoomed a million times in one step: the kept images would be stretched as far.
    const QTransform magnified = QTransform::fromScale(1e6, 1e6) * QTransform::fromTranslate(32 - 2e6, 32 - 2.5e6);
    QTest::newRow("small item magnified deferred") << int(CacheDeferred) << QSize(64, 64) << QSizeF(4, 5) << magnified;
    QTest::newRow("small item magnified static") << int(CacheStatic) << QSize(64, 64) << QSizeF(4, 5) << magnified;
}

// Qt 5's raster engine reads out of bounds drawing an image much wider than 2^16 pixels reduced through a
// rotation, or one magnified more than 2^16 times: the drawer makes no such image and draws none so far.
void tst_CachedDrawer::keptImagesWithinQtRasterLimits()
{
    QFETCH(int, policy);
    QFETCH(QSize, device);
    QFETCH(QSizeF, item);
    QFETCH(QTransform, later);
    ImageHost host(device);
    host.rect = QRectF(QPointF(0, 0), item);
    CachedDrawer drawer(host.callback());
    drawer.setCacheType(CacheType(policy));
    QTransform world;
    DrawContext context(&host.painter, host.rect, world);
    const auto paint = [&] {
        host.image.fill(0);
        host.painter.setWorldTransform(world);
        drawer.paint(&context);
    };
    KeptImages kept;
    paint();
    kept.learn(host.events);
    settleNow(drawer); // deferred renders its bound image at the settle
    host.events.clear();
    paint();
    kept.learn(host.events);
    for (const KeptImage &image : { kept.cached, kept.bound }) {
        QVERIFY(image.exists);
        QVERIFY(std::max(image.size.width(), image.size.height()) <= lumivex_detail::kMaxDrawerImageSide);
    }
    world = later;
    paint(); // the kept images, stretched: drawn within Qt's limits, or not at all
    settleNow(drawer);
    paint();
    QVERIFY(qAlpha(host.image.pixel(world.map(host.rect.center()).toPoint())) > 0);
}

void tst_CachedDrawer::inactivePainterDrawsNothing()
{
    const QRectF rect(0, 0, 100, 50);
    const QTransform transform = QTransform::fromScale(2, 2);
    for (int policy = CacheNone; policy <= CacheDeferred; ++policy) {
        int calls = 0;
        CachedDrawer drawer([&calls](DrawContext *) { ++calls; });
        drawer.setCacheType(CacheType(policy));
        QPainter inactive;
        DrawContext onInactive(&inactive, rect, transform);
        DrawContext onNull(nullptr, rect, transform);
        for (int paint = 0; paint < 3; ++paint) {
            drawer.paint(&onInactive);
            drawer.paint(&onNull);
        }
        // No callback, so no image either: every render calls it.
        QCOMPARE(calls, 0);
        QCOMPARE(onNull.painter, nullptr);
    }
}

void tst_CachedDrawer::randomizedAgainstModel_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("deep"); // large items zoomed far past the budget, panned and turned
    for (quint32 seed = 1; seed <= 6; ++seed) {
        QTest::addRow("seed %u", seed) << seed << false;
        QTest::addRow("deep seed %u", seed) << seed << true;
    }
}

void tst_CachedDrawer::randomizedAgainstModel()
{
    QFETCH(quint32, seed);
    QFETCH(bool, deep);
    constexpr int kSteps = 500;
    constexpr int kMaxSettles = 3; // each costs a real settle interval; later ones are run out at once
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
    int partPaints = 0;
    for (int step = 0; step < kSteps; ++step) {
        const int action = random.bounded(100);
        QString what;
        if (action < 45) {
            // The host either hands over its own copy or binds the context to its painter's transform.
            host.painter.setTransform(hostTransform);
            const QTransform copy = hostTransform;
            const bool ownTransform = random.bounded(2) == 0;
            DrawContext context(&host.painter, host.rect, ownTransform ? host.painter.worldTransform() : copy);
            PolicyModel::Input input { context.cacheSize(),
                                       context.boundSize(),
                                       context.painterTransform(),
                                       hostTransform,
                                       QRectF(0, 0, host.device.width(), host.device.height()),
                                       std::nullopt };
            if (host.painter.hasClipping())
                input.clip = host.painter.deviceTransform().mapRect(host.painter.clipBoundingRect());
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
            // The model checked every render against the events, so its images are the drawer's.
            QVERIFY2(model.keptPixels() <= model.budget(), qPrintable(log + what));
            partPaints += model.cachesPart();
        } else if (action < 54) {
            drawer.invalidate();
            model.invalidate();
            what = QStringLiteral("invalidate");
        } else if (action < 61) {
            const int type = random.bounded(40) == 0 ? 9 : random.bounded(5);
            drawer.setCacheType(CacheType(type));
            model.setCacheType(type);
            what = QStringLiteral("setCacheType %1").arg(type);
        } else if (action < 72) {
            // Zooms up to where the whole item is past the budget (4 M pixels), turns and pans.
            const double s = deep ? pick({ 20.0, 40.0, 40.0, 60.0, 1e6 })
                                  : pick({ 0.0, 0.5, 1.0, 1.25, 2.0, 2.0, 3.0, 40.0, 1e6 });
            const double t = random.bounded(3) == 0 ? s * pick({ 0.5, 1.0, 2.0 }) : s;
            QTransform rotation;
            rotation.rotate(pick({ 0.0, 0.0, 0.0, 30.0, 90.0 }));
            hostTransform = QTransform::fromScale(s, t) * rotation;
            // Mostly with the item's corner on the device, or its origin at the device's, as a view pans there.
            const QPointF corner
                = random.bounded(3) ? QPointF(500, 500) - hostTransform.map(QPointF(10, 10)) : QPointF();
            hostTransform *= QTransform::fromTranslate(corner.x() + pick({ 0.0, 7.5 }), corner.y() + 3);
            what = QStringLiteral("scale %1 %2").arg(s).arg(t);
        } else if (action < 82) {
            const double dx = pick({ -700.0, -120.0, -40.0, 40.0, 120.0, 700.0, 2e4, -2e4 });
            const double dy = pick({ -500.0, -90.0, 0.0, 90.0, 500.0 });
            hostTransform *= QTransform::fromTranslate(dx, dy);
            what = QStringLiteral("pan %1 %2").arg(dx).arg(dy);
        } else if (action < 86) {
            host.painter.resetTransform();
            if (random.bounded(2) == 0) {
                host.painter.setClipping(false);
                what = QStringLiteral("no clip");
            } else {
                const QRectF clip(pick({ -50.0, 100.0, 400.0 }), pick({ 0.0, 300.0 }), pick({ 10.0, 300.0, 2000.0 }),
                                  pick({ 10.0, 400.0 }));
                host.painter.setClipRect(clip);
                what = QStringLiteral("clip %1 %2 %3 %4")
                           .arg(clip.x())
                           .arg(clip.y())
                           .arg(clip.width())
                           .arg(clip.height());
            }
        } else if (action < 96) {
            if (deep)
                host.rect.setSize(QSizeF(pick({ 37.0, 80.0, 120.5 }), pick({ 25.0, 50.0, 90.0 })));
            else
                host.rect.setSize(QSizeF(pick({ 0.0, -3.2, 0.4, 10.7, 37.0, 80.0, 80.0, 120.5 }),
                                         pick({ 0.0, 4.2, 25.0, 50.0, 50.0, 90.0 })));
            what = QStringLiteral("rect %1 x %2").arg(host.rect.width()).arg(host.rect.height());
        } else if (model.timerActive) {
            if (settles < kMaxSettles) {
                ++settles;
                QSignalSpy spy(&drawer, &CachedDrawer::paintNeeded);
                QVERIFY2(spy.wait(kSettleTimeoutMs), qPrintable(log + QStringLiteral("settle")));
                QCOMPARE(spy.count(), 1);
            } else {
                settleNow(drawer);
            }
            model.settle();
            what = QStringLiteral("settle");
        }
        if (what.isEmpty())
            continue;
        log += QStringLiteral("%1: %2\n").arg(step).arg(what);
        QVERIFY2(drawer.isValid() == model.invalidated, qPrintable(log));
        QVERIFY2(timerActive(drawer) == model.timerActive, qPrintable(log));
    }
    if (deep)
        QVERIFY(partPaints > kSteps / 20); // the sequence did reach the visible-part regime
}

QTEST_MAIN(tst_CachedDrawer)
#include "tst_CachedDrawer.moc"
