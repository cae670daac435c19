#include "CachedDrawer.h"

#include "Algorithms.h"
#include "CachedDrawer_p.h"
#include "CommonDPI.h"
#include "Numeric_p.h"
#include "Raster_p.h"

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

using lumivex_detail::alignedOutward;
using lumivex_detail::isFiniteRect;
using lumivex_detail::isFiniteTransform;
using lumivex_detail::kImageFormat;
using lumivex_detail::truncateToInt;

namespace
{
// Far below a pixel, far above the rounding of mapping the device into the item: a shown part that
// reaches past the kept one by less than this is covered.
constexpr double kCoverSlack = 1e-3;

// Either side <= 0: nothing to show, by design. Such images come back null from QImage and are not a failure.
bool isEmptyItem(QSize size)
{
    return size.width() <= 0 || size.height() <= 0;
}

qint64 pixelCount(QSize size)
{
    return isEmptyItem(size) ? 0 : qint64(size.width()) * size.height();
}

qint64 pixelCount(const QScopedPointer<QImage> &image)
{
    return image ? pixelCount(image->size()) : 0;
}

// The size QImage gives an image asked for at @p size: 0 x 0 when a side is not positive.
QSize imageSizeFor(QSize size)
{
    return isEmptyItem(size) ? QSize(0, 0) : size;
}

// Whether an image of @p size may be made within @p budget pixels. An empty one always may: it has none.
bool fitsWithin(QSize size, qint64 budget)
{
    return isEmptyItem(size)
        || (pixelCount(size) <= budget && size.width() <= lumivex_detail::kMaxDrawerImageSide
            && size.height() <= lumivex_detail::kMaxDrawerImageSide);
}

// @p size itself when it fits @p budget pixels, otherwise the largest size of about its proportions that
// does. A side held at one pixel leaves the other the whole budget; nothing for a budget below one pixel.
QSize fitWithin(QSize size, qint64 budget)
{
    if (fitsWithin(size, budget))
        return size;
    if (budget < 1)
        return QSize(0, 0);
    const double side = lumivex_detail::kMaxDrawerImageSide;
    const double shrink
        = std::min({ std::sqrt(double(budget) / double(pixelCount(size))), side / size.width(), side / size.height() });
    const qint64 width = qMax<qint64>(1, qint64(size.width() * shrink));
    const qint64 height = qMax<qint64>(1, qint64(size.height() * shrink));
    // Only a side held up at one pixel can take the product past the budget.
    return QSize(int(height == 1 ? qMin(width, budget) : width), int(width == 1 ? qMin(height, budget) : height));
}

// The scale that renders an item of @p from pixels at @p to pixels, on top of @p scale: exactly @p scale
// when the two sizes agree.
QTransform scaleTo(QSizeF scale, QSize from, QSize to)
{
    if (from == to || isEmptyItem(from))
        return QTransform::fromScale(scale.width(), scale.height());
    return QTransform::fromScale(scale.width() * to.width() / from.width(),
                                 scale.height() * to.height() / from.height());
}

// @p part of an image of the whole item at @p whole pixels, where it lands on the whole item at @p size
// pixels. Products before quotients, so that equal sizes map whole pixels exactly.
QRectF scaledPart(const QRect &part, QSize whole, QSize size)
{
    if (whole == size || isEmptyItem(whole))
        return QRectF(part);
    const double x = double(part.x()) * size.width() / whole.width();
    const double y = double(part.y()) * size.height() / whole.height();
    return QRectF(x, y, double(part.x() + part.width()) * size.width() / whole.width() - x,
                  double(part.y() + part.height()) * size.height() / whole.height() - y);
}

// The device's extent in the pixels its device transform maps to: images and pixmaps count physical
// pixels already, every other device counts logical ones at its pixel ratio.
QRectF deviceRect(const QPaintDevice &device)
{
    const int type = device.devType();
    const double ratio = type == QInternal::Image || type == QInternal::Pixmap ? 1.0 : device.devicePixelRatioF();
    return QRectF(0, 0, device.width() * ratio, device.height() * ratio);
}

qint64 drawerBudget(const QPaintDevice &device)
{
    const QRectF rect = deviceRect(device);
    const double pixels = rect.width() * rect.height() * lumivex_detail::kDrawerBudgetPerDevicePixel;
    return pixels < double(lumivex_detail::kMaxDrawerImagePixels) ? qint64(pixels)
                                                                  : lumivex_detail::kMaxDrawerImagePixels;
}

// What @p painter's device shows of the whole item image at @p size pixels (item space at @p scale): the
// device rectangle and the painter's clip, mapped back through the painter. Empty when the item is not
// shown; nothing when the painter's transform cannot be inverted.
std::optional<QRectF> shownPart(const QPainter &painter, QSize size, QSizeF scale)
{
    bool invertible = false;
    const QTransform fromDevice
        = (QTransform::fromScale(scale.width(), scale.height()).inverted() * painter.deviceTransform())
              .inverted(&invertible);
    if (!invertible || !isFiniteTransform(fromDevice))
        return std::nullopt;
    QRectF shown = deviceRect(*painter.device());
    if (painter.hasClipping()) {
        const QRectF clip = painter.deviceTransform().mapRect(painter.clipBoundingRect());
        if (isFiniteRect(clip))
            shown &= clip;
    }
    shown = fromDevice.mapRect(shown) & QRectF(0, 0, qMax(0, size.width()), qMax(0, size.height()));
    if (!isFiniteRect(shown))
        return std::nullopt;
    return shown;
}

// @p shown aligned outward to whole pixels and grown on every side by @p margin of its size, within the
// whole image of @p size pixels; the margin narrows to fit @p budget. Null when even @p shown does not.
QRect partToCache(const QRectF &shown, QSize size, qint64 budget, double margin)
{
    const QRectF aligned = alignedOutward(shown);
    const double pixels = aligned.width() * aligned.height();
    const double side = lumivex_detail::kMaxDrawerImageSide;
    if (!(pixels <= double(budget)) || aligned.width() > side || aligned.height() > side)
        return QRect();
    const double room = (std::sqrt(double(budget) / pixels) - 1.0) / 2.0;
    const double fits = qBound(0.0, room, margin);
    const double dx = std::min(std::floor(aligned.width() * fits), std::floor((side - aligned.width()) / 2));
    const double dy = std::min(std::floor(aligned.height() * fits), std::floor((side - aligned.height()) / 2));
    const QRectF grown = aligned.adjusted(-dx, -dy, dx, dy) & QRectF(0, 0, size.width(), size.height());
    return QRect(int(grown.left()), int(grown.top()), int(grown.width()), int(grown.height()));
}

// The parts of @p area outside @p hole: the bands above and below it, then the two beside it.
std::array<QRectF, 4> around(const QRectF &area, const QRectF &hole)
{
    const QRectF inner = area & hole;
    if (inner.isEmpty())
        return { { area, QRectF(), QRectF(), QRectF() } };
    return { { QRectF(area.left(), area.top(), area.width(), inner.top() - area.top()),
               QRectF(area.left(), inner.bottom(), area.width(), area.bottom() - inner.bottom()),
               QRectF(area.left(), inner.top(), inner.left() - area.left(), inner.height()),
               QRectF(inner.right(), inner.top(), area.right() - inner.right(), inner.height()) } };
}

// Where a kept image's pixels sit: the part @p part of the whole item at @p whole pixels, in an image of
// @p size (0 x 0 when empty).
struct KeptImage {
    bool exists = false;
    QSize size;
    QSize whole;
    QRect part;
};

KeptImage keptWhole(const QScopedPointer<QImage> &image)
{
    return image ? KeptImage { true, image->size(), image->size(), image->rect() } : KeptImage();
}

KeptImage keptPart(const QScopedPointer<QImage> &image, QSize whole, const QRect &part)
{
    return image ? KeptImage { true, image->size(), whole, part } : KeptImage();
}

enum KeptIndex { CachedKept, BoundKept };

// Of the two, the image whose whole item is closest to @p size: the cached image at exactly that size, else
// the bound image only where strictly closer on one axis, widths looked at first. -1 for neither.
int closestOf(const KeptImage &cached, const KeptImage &bound, QSize size)
{
    if (!cached.exists || !bound.exists)
        return cached.exists ? CachedKept : bound.exists ? BoundKept : -1;
    if (cached.whole == size)
        return CachedKept;
    // In 64 bits: saturated sizes (INT_MIN, INT_MAX) would overflow an int difference.
    const auto distance = [](int a, int b) { return qAbs(qint64(a) - qint64(b)); };
    if (distance(bound.whole.width(), size.width()) < distance(cached.whole.width(), size.width()))
        return BoundKept;
    if (distance(bound.whole.height(), size.height()) < distance(cached.whole.height(), size.height()))
        return BoundKept;
    return CachedKept;
}

// One kept image stretched onto the item: its @p source onto @p target, in pixels of the whole at the cache size.
struct Landing {
    int image;
    QRectF target;
    QRectF source;
};
using Landings = std::array<Landing, 5>;

// How the kept images land on the item at @p size pixels: the closest stretched onto it and, where that
// holds only a part, the bound image over what @p shown shows of the rest. Returns how many; none for an
// empty item or image.
int landKept(const KeptImage &cached, const KeptImage &bound, QSize size, const std::optional<QRectF> &shown,
             Landings &landings)
{
    const int chosen = closestOf(cached, bound, size);
    const KeptImage &image = chosen == CachedKept ? cached : bound;
    // QPainter reads a negative target side as "the source's own size" and would paint a kept image at
    // full size for an item that has no area; an empty item draws nothing.
    if (chosen < 0 || isEmptyItem(image.size) || isEmptyItem(size))
        return 0;
    int count = 0;
    landings[count++]
        = { chosen, scaledPart(image.part, image.whole, size), QRectF(QPointF(0, 0), QSizeF(image.size)) };
    if (image.part == QRect(QPoint(0, 0), image.whole) || chosen == BoundKept || !bound.exists
        || isEmptyItem(bound.size))
        return count;
    const QRectF item(0, 0, size.width(), size.height());
    for (const QRectF &band : around(shown ? *shown & item : item, landings[0].target)) {
        if (!band.isEmpty())
            landings[count++]
                = { BoundKept, band,
                    QRectF(band.x() * bound.size.width() / size.width(), band.y() * bound.size.height() / size.height(),
                           band.width() * bound.size.width() / size.width(),
                           band.height() * bound.size.height() / size.height()) };
    }
    return count;
}

// Whether @p drawn (item pixels at the cache size to device) magnifies no landing further than Qt's raster
// engine samples right.
bool withinMagnification(const QTransform &drawn, const Landings &landings, int count)
{
    const double across = std::hypot(drawn.m11(), drawn.m12());
    const double down = std::hypot(drawn.m21(), drawn.m22());
    return std::all_of(landings.begin(), landings.begin() + count, [across, down](const Landing &landing) {
        return across * landing.target.width() / landing.source.width() <= lumivex_detail::kMaxDrawnMagnification
            && down * landing.target.height() / landing.source.height() <= lumivex_detail::kMaxDrawnMagnification;
    });
}

QPainter::RenderHints imageRenderHints()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 removed HighQualityAntialiasing, and its bit 0x08 now means VerticalSubpixelPositioning: set the
    // other three. Qt 5.15 already ignored the fourth, so the pixels are the same.
    return QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;
#else
    // Deprecated (and ignored) since 5.15; set anyway so every Qt 5 build paints with the same documented hints.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform
        | QPainter::HighQualityAntialiasing;
    QT_WARNING_POP
#endif
}

// The image @p holder owned, which it no longer does. Qt 6 deprecates QScopedPointer::take() (and swap())
// in favour of std::unique_ptr; the drawer's members stay what its public header has always declared.
QImage *takeImage(QScopedPointer<QImage> &holder)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return holder.take();
    QT_WARNING_POP
}

// Runs its function when the scope is left, by return or by exception.
template <typename F>
class ScopeExit
{
public:
    explicit ScopeExit(F f)
        : m_f(std::move(f))
    {
    }
    ~ScopeExit() { m_f(); }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    F m_f;
};
} // namespace

DrawContext::DrawContext(QPainter *targetPainter, const QRectF &rect, const QTransform &deviceTransform)
    : painter(targetPainter)
    , boundRect(rect)
    , transform(deviceTransform)
{
}

QSize DrawContext::boundSize() const
{
    return QSize(truncateToInt(boundRect.width()), truncateToInt(boundRect.height()));
}

QSize DrawContext::cacheSize() const
{
    const QSizeF scale = ExtractScale(transform);
    return QSize(truncateToInt(scale.width() * boundRect.width() + 0.5),
                 truncateToInt(scale.height() * boundRect.height() + 0.5));
}

QTransform DrawContext::painterTransform() const
{
    const QSizeF scale = ExtractScale(transform);
    return QTransform::fromScale(scale.width(), scale.height());
}

DrawContextText::DrawContextText(QPainter *targetPainter, const QRectF &rect, const QTransform &deviceTransform,
                                 const QStyleOptionGraphicsItem *itemOption, QWidget *itemWidget)
    : DrawContext(targetPainter, rect, deviceTransform)
    , option(itemOption)
    , widget(itemWidget)
{
}

DrawContextSVG::DrawContextSVG(QPainter *targetPainter, const QRectF &rect, const QTransform &deviceTransform,
                               int value)
    : DrawContext(targetPainter, rect, deviceTransform)
    , svgValue(value)
{
}

bool CachedDrawer::InvalidationHistory::isValidRow() const
{
    for (bool mark : *this) {
        if (!mark)
            return true;
    }
    return false;
}

// What one paint works from, read once before anything changes the host's painter: a context built on
// painter->worldTransform() refers into that painter's state.
struct CachedDrawer::Frame {
    QSize cacheSize;
    QSize boundSize;
    QSizeF scale;
    bool cacheSizeChanged = false;
    qint64 budget = 0;
    // In pixels of the whole item image at cacheSize.
    std::optional<QRectF> shown;
};

// What one paint does, decided before any callback runs.
struct CachedDrawer::Plan {
    enum Draw { DrawNothing, DrawDirectly, DrawKeptImage };
    enum Invalidation { KeepInvalidation, ClearIfRendered, ClearInvalidation };
    Draw draw = DrawNothing;
    Invalidation invalidation = KeepInvalidation;
    bool startsTimer = false;
    bool rendersCached = false;
    QSize cachedWholeSize;
    QRect cachedPart;
    QTransform cachedTransform;
    bool rendersBound = false;
    QSize boundImageSize;
    QTransform boundTransform;
};

// The paint under way. It holds the callback while the callback runs, so that a callback that deletes its
// drawer does not delete itself (and what it captured) with it; it learns of that deletion, and of the
// invalidations the callback asks for, which the paint's own bookkeeping after the callback must not undo.
struct CachedDrawer::PaintScope {
    explicit PaintScope(CachedDrawer *owner)
        : drawer(owner)
        , callback(std::move(owner->m_drawCallback))
    {
        owner->m_paintScope = this;
    }
    // Also on a throw: the drawer gets its callback back and keeps what the callback invalidated.
    ~PaintScope()
    {
        if (!drawer)
            return;
        drawer->m_drawCallback = std::move(callback);
        drawer->m_paintScope = nullptr;
        drawer->m_context = nullptr;
        if (invalidated)
            drawer->m_invalidated = drawer->m_cachedStale = drawer->m_boundStale = true;
    }
    PaintScope(const PaintScope &) = delete;
    PaintScope &operator=(const PaintScope &) = delete;

    // Null once the callback deleted the drawer: from then on the paint touches nothing of it.
    CachedDrawer *drawer;
    std::function<void(DrawContext *)> callback;
    bool invalidated = false;
};

CachedDrawer::CachedDrawer(std::function<void(DrawContext *)> drawCallback)
    : QObject(nullptr)
    , m_drawCallback(std::move(drawCallback))
    , m_cacheType(CacheNone)
    , m_invalidated(true)
    , m_lastCacheSize(-1, -1)
    , m_resizeTimer(new QTimer(this))
    , m_context(nullptr)
    , m_cachedStale(true)
    , m_boundStale(true)
    , m_paintScope(nullptr)
{
    // Qt finds a signal argument's metatype by the name in the signature; until the type is registered
    // under that name, QSignalSpy and string-based queued connections cannot carry cacheTypeChanged().
    qRegisterMetaType<CacheType>();
    m_resizeTimer->setSingleShot(true);
    m_resizeTimer->setInterval(lumivex_detail::kSettleIntervalMs);
    connect(m_resizeTimer, &QTimer::timeout, this, &CachedDrawer::onResizeTimeout);
}

// Member order gives the designed teardown: bound image, cached image, history, callback, then QObject
// (and with it the timer). Deleted by its own callback, the drawer leaves the callback, and the image it
// renders, to the paint under way, which drops them once the callback has returned.
CachedDrawer::~CachedDrawer()
{
    if (m_paintScope)
        m_paintScope->drawer = nullptr;
}

void CachedDrawer::setCacheType(CacheType type)
{
    const bool changed = type != m_cacheType;
    m_cacheType = type;
    m_invalidated = true;
    m_cachedStale = true;
    m_boundStale = true;
    if (m_paintScope)
        m_paintScope->invalidated = true;
    // A settle already under way keeps running under CacheDeferred.
    if (type != CacheDeferred)
        m_resizeTimer->stop();
    if (type == CacheAdaptive) {
        m_history.reset(new InvalidationHistory);
        *m_history << true << true << true;
    }
    if (changed)
        Q_EMIT cacheTypeChanged(type);
}

CacheType CachedDrawer::cacheType() const
{
    return m_cacheType;
}

void CachedDrawer::invalidate()
{
    m_invalidated = true;
    m_cachedStale = true;
    m_boundStale = true;
    if (m_paintScope)
        m_paintScope->invalidated = true;
}

bool CachedDrawer::isValid() const
{
    return m_invalidated;
}

void CachedDrawer::paint(DrawContext *context)
{
    if (m_paintScope) {
        // From inside the callback: the outer paint owns the images and the context it swapped a painter
        // into, so this one only draws.
        if (context->painter && context->painter->isActive() && m_cacheType >= CacheNone
            && m_cacheType <= CacheDeferred)
            m_paintScope->callback(context);
        return;
    }
    // Puts the callback back and clears the context on every way out, a throw included; the painter swap
    // undoes itself.
    PaintScope scope(this);
    m_context = context;

    Frame frame;
    frame.cacheSize = context->cacheSize();
    frame.boundSize = context->boundSize();
    frame.scale = ExtractScale(context->transform);
    frame.cacheSizeChanged = frame.cacheSize != m_lastCacheSize;
    m_lastCacheSize = frame.cacheSize;
    if (context->painter && context->painter->isActive()) {
        frame.budget = drawerBudget(*context->painter->device());
        frame.shown = shownPart(*context->painter, frame.cacheSize, frame.scale);
    }

    const Plan plan = decide(frame);
    if (plan.startsTimer)
        m_resizeTimer->start();
    bool rendered = true;
    if (plan.rendersCached) {
        // Set before the callback runs; a render that throws leaves no cached image for them to describe.
        m_cachedWholeSize = plan.cachedWholeSize;
        m_cachedPart = plan.cachedPart;
        rendered = renderImage(scope, m_cachedImage, plan.cachedPart.size(), plan.cachedTransform);
        if (!scope.drawer)
            return;
        m_cachedStale = m_cachedStale && !rendered;
    }
    if (rendered && plan.rendersBound) {
        rendered = renderImage(scope, m_boundImage, plan.boundImageSize, plan.boundTransform);
        if (!scope.drawer)
            return;
        m_boundStale = m_boundStale && !rendered;
    }

    if (!rendered || plan.draw == Plan::DrawDirectly) {
        scope.callback(context);
        if (!scope.drawer)
            return;
    } else if (plan.draw == Plan::DrawKeptImage) {
        drawKeptImage(frame);
    }

    // Only a paint that got this far clears it: after a throw the next paint renders again.
    if (plan.invalidation == Plan::ClearInvalidation || (plan.invalidation == Plan::ClearIfRendered && rendered))
        m_invalidated = false;
}

CachedDrawer::Plan CachedDrawer::decide(const Frame &frame)
{
    Plan plan;
    if (!m_context->painter || !m_context->painter->isActive())
        return plan; // nothing to paint on
    const bool covered = keptImageCoversShownPart(frame);
    // The kept cached image is what a re-render would make now: at this size, holding what the device shows.
    const bool sharp = covered && m_cachedWholeSize == imageSizeFor(frame.cacheSize);
    // The two images share the budget. The bound image takes at most its share, less a cached image that
    // stays; a new cached image gets what the bound image leaves, the one this paint renders or keeps, or,
    // where none is kept yet under a policy that keeps one, the one it will render.
    const qint64 boundShare = frame.budget / lumivex_detail::kBoundImageBudgetDivisor;
    const auto planBound = [&](bool besideNewCached) {
        const qint64 room = besideNewCached ? boundShare : qMin(boundShare, frame.budget - pixelCount(m_cachedImage));
        const QSize size = fitWithin(frame.boundSize, room);
        plan.rendersBound = !isEmptyItem(size) || isEmptyItem(frame.boundSize); // else no room left at all
        plan.boundImageSize = imageSizeFor(size);
        plan.boundTransform = scaleTo(QSizeF(1, 1), frame.boundSize, size);
    };
    const auto besideBound = [&](bool keepsBound) {
        if (plan.rendersBound)
            return frame.budget - pixelCount(plan.boundImageSize);
        if (m_boundImage || !keepsBound)
            return frame.budget - pixelCount(m_boundImage);
        return frame.budget - pixelCount(fitWithin(frame.boundSize, boundShare));
    };

    switch (m_cacheType) {
    case CacheNone:
        plan.draw = Plan::DrawDirectly;
        break;
    case CacheImmediate:
        plan.draw = Plan::DrawKeptImage;
        if (!m_cachedImage || frame.cacheSizeChanged || m_invalidated || !sharp)
            planCachedImage(plan, frame, besideBound(false));
        plan.invalidation = plan.rendersCached ? Plan::ClearIfRendered : Plan::KeepInvalidation;
        break;
    case CacheStatic:
        plan.draw = Plan::DrawKeptImage;
        if (!m_boundImage)
            planBound(!m_cachedImage);
        if (!m_cachedImage) {
            // Never rendered again: the whole item, at the largest scale the budget allows.
            const QSize whole = fitWithin(frame.cacheSize, besideBound(true));
            plan.rendersCached = true;
            plan.cachedWholeSize = imageSizeFor(whole);
            plan.cachedPart = QRect(QPoint(0, 0), plan.cachedWholeSize);
            plan.cachedTransform = scaleTo(frame.scale, frame.cacheSize, whole);
            plan.invalidation = Plan::ClearIfRendered;
        }
        break;
    case CacheAdaptive: {
        const bool previousMark = m_history->last();
        m_history->removeFirst();
        m_history->append(m_invalidated || frame.cacheSizeChanged);
        plan.invalidation = Plan::ClearInvalidation;
        if (!m_history->isValidRow()) {
            // Content that changes on every paint: rendering it into an image first only adds a copy.
            plan.draw = Plan::DrawDirectly;
            break;
        }
        plan.draw = Plan::DrawKeptImage;
        if (!m_cachedImage || frame.cacheSizeChanged || previousMark || m_invalidated || !sharp)
            planCachedImage(plan, frame, besideBound(false));
        break;
    }
    case CacheDeferred: {
        plan.draw = Plan::DrawKeptImage;
        // A settle re-renders only what is not sharp yet; the bound image waits for the first one, so that
        // the first paint makes one callback.
        const bool cachedDue = !m_cachedImage || m_cachedStale || (m_invalidated && !sharp);
        const QSize boundWhole = fitWithin(frame.boundSize, boundShare);
        const bool boundDue = m_cachedImage && m_invalidated
            && (!m_boundImage || m_boundStale || m_boundImage->size() != imageSizeFor(boundWhole));
        if (boundDue)
            planBound(cachedDue);
        if (cachedDue)
            planCachedImage(plan, frame, besideBound(true));
        if (cachedDue && !plan.rendersCached)
            plan.rendersBound = false; // this paint draws no kept image
        plan.startsTimer = frame.cacheSizeChanged || (!covered && !cachedDue);
        plan.invalidation = cachedDue && !plan.rendersCached ? Plan::KeepInvalidation : Plan::ClearIfRendered;
        break;
    }
    default:
        break; // not a policy: draw nothing
    }

    if (plan.draw == Plan::DrawKeptImage) {
        // Where this paint's images will land: stretched further than Qt samples right, the paint draws
        // directly instead, and renders no image for it.
        const KeptImage cached = plan.rendersCached
            ? KeptImage { true, imageSizeFor(plan.cachedPart.size()), plan.cachedWholeSize, plan.cachedPart }
            : keptPart(m_cachedImage, m_cachedWholeSize, m_cachedPart);
        const KeptImage bound = plan.rendersBound
            ? KeptImage { true, plan.boundImageSize, plan.boundImageSize, QRect(QPoint(0, 0), plan.boundImageSize) }
            : keptWhole(m_boundImage);
        Landings landings;
        const int count = landKept(cached, bound, frame.cacheSize, frame.shown, landings);
        const QTransform drawn = QTransform::fromScale(frame.scale.width(), frame.scale.height()).inverted()
            * m_context->painter->combinedTransform();
        if (isFiniteTransform(drawn) && !withinMagnification(drawn, landings, count)) {
            plan.draw = Plan::DrawDirectly;
            plan.rendersCached = plan.rendersBound = false;
            if (plan.invalidation == Plan::ClearIfRendered)
                plan.invalidation = Plan::KeepInvalidation;
        }
    }
    return plan;
}

// The cached image for @p frame within @p budget pixels: the whole item when it fits, otherwise the part the
// device shows with its margin. Where neither can be made the paint draws directly, or nothing when the
// device shows none of the item.
void CachedDrawer::planCachedImage(Plan &plan, const Frame &frame, qint64 budget) const
{
    const QTransform scale = QTransform::fromScale(frame.scale.width(), frame.scale.height());
    if (fitsWithin(frame.cacheSize, budget)) {
        plan.rendersCached = true;
        plan.cachedWholeSize = imageSizeFor(frame.cacheSize);
        plan.cachedPart = QRect(QPoint(0, 0), plan.cachedWholeSize);
        plan.cachedTransform = scale;
        return;
    }
    if (frame.shown && frame.shown->isEmpty()) {
        plan.draw = Plan::DrawNothing;
        return;
    }
    // A view that moved past the kept part at this very size is panning: it gets the wider margin.
    const bool panning = m_cachedImage && m_cachedWholeSize == frame.cacheSize
        && m_cachedPart != QRect(QPoint(0, 0), m_cachedWholeSize) && !keptImageCoversShownPart(frame);
    const double margin = panning ? lumivex_detail::kPanningMargin : lumivex_detail::kShownPartMargin;
    const QRect part = frame.shown ? partToCache(*frame.shown, frame.cacheSize, budget, margin) : QRect();
    if (part.isEmpty()) {
        plan.draw = Plan::DrawDirectly;
        return;
    }
    plan.rendersCached = true;
    plan.cachedWholeSize = frame.cacheSize;
    plan.cachedPart = part;
    plan.cachedTransform = scale * QTransform::fromTranslate(-part.x(), -part.y());
}

bool CachedDrawer::keptImageCoversShownPart(const Frame &frame) const
{
    if (!m_cachedImage)
        return false;
    if (m_cachedPart == QRect(QPoint(0, 0), m_cachedWholeSize))
        return true; // the whole item, at whatever scale
    if (!frame.shown)
        return false;
    if (frame.shown->isEmpty())
        return true;
    const QRectF kept = scaledPart(m_cachedPart, m_cachedWholeSize, frame.cacheSize);
    const QRectF &shown = *frame.shown;
    return shown.left() >= kept.left() - kCoverSlack && shown.top() >= kept.top() - kCoverSlack
        && shown.right() <= kept.right() + kCoverSlack && shown.bottom() <= kept.bottom() + kCoverSlack;
}

bool CachedDrawer::renderImage(PaintScope &scope, QScopedPointer<QImage> &kept, QSize size,
                               const QTransform &imageTransform)
{
    // Out of the drawer while the callback draws into it, and back only once the callback returned: an image
    // whose render threw is dropped rather than kept as rendered, and one whose drawer the callback deleted
    // outlives the painter on it.
    QScopedPointer<QImage> image(takeImage(kept));
    if (!image || image->size() != imageSizeFor(size)) {
        image.reset(new QImage(size, kImageFormat));
        // Dropped rather than kept: a kept image would later be drawn with content it never had.
        if (image->isNull() && !isEmptyItem(size))
            return false;
        applyCommonDPI(*image);
    }
    image->fill(QColor(0, 0, 0, 0));

    // An empty image has no paint engine: QPainter::begin() would only warn, and so would every setter on
    // the inactive painter. The callback still gets a painter, one that draws nothing.
    QPainter imagePainter;
    if (!image->isNull()) {
        imagePainter.begin(image.data());
        imagePainter.setTransform(imageTransform);
        imagePainter.setRenderHints(imageRenderHints());
    }
    {
        DrawContext *const context = m_context;
        QPainter *const hostPainter = context->painter;
        context->painter = &imagePainter;
        const ScopeExit putBack([context, hostPainter] { context->painter = hostPainter; });
        scope.callback(context);
    }
    if (imagePainter.isActive())
        imagePainter.end();
    if (scope.drawer)
        kept.reset(takeImage(image));
    return true;
}

// The kept images landed on the host's painter as decide() saw them land, with the device scale undone.
void CachedDrawer::drawKeptImage(const Frame &frame)
{
    Landings landings;
    const int count = landKept(keptPart(m_cachedImage, m_cachedWholeSize, m_cachedPart), keptWhole(m_boundImage),
                               frame.cacheSize, frame.shown, landings);
    if (count == 0)
        return;
    QPainter *const painter = m_context->painter;
    const QTransform hostTransform = painter->transform();
    painter->setTransform(QTransform::fromScale(frame.scale.width(), frame.scale.height()).inverted(), true);
    if (isFiniteTransform(painter->combinedTransform())) {
        for (int i = 0; i < count; ++i) {
            const QImage &image = landings[i].image == CachedKept ? *m_cachedImage : *m_boundImage;
            painter->drawImage(landings[i].target, image, landings[i].source);
        }
    }
    painter->setTransform(hostTransform);
}

void CachedDrawer::onResizeTimeout()
{
    m_invalidated = true;
    Q_EMIT paintNeeded();
}
