#include "CachedDrawer.h"

#include "Algorithms.h"
#include "CachedDrawer_p.h"
#include "CommonDPI.h"
#include "Numeric_p.h"
#include "Raster_p.h"

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <climits>
#include <utility>

using lumivex_detail::kImageFormat;
using lumivex_detail::truncateToInt;

namespace
{

// Either side <= 0: nothing to show, by design. Such images come back null from QImage and are not a failure.
bool isEmptyItem(QSize size)
{
    return size.width() <= 0 || size.height() <= 0;
}

bool fitsImageBudget(QSize size)
{
    return lumivex_detail::fitsPixelBudget(size.width(), size.height(), lumivex_detail::kMaxDrawerImagePixels);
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

CachedDrawer::CachedDrawer(std::function<void(DrawContext *)> drawCallback)
    : QObject(nullptr)
    , m_drawCallback(std::move(drawCallback))
    , m_cacheType(CacheNone)
    , m_invalidated(true)
    , m_lastCacheSize(-1, -1)
    , m_resizeTimer(new QTimer(this))
    , m_context(nullptr)
{
    m_resizeTimer->setSingleShot(true);
    m_resizeTimer->setInterval(lumivex_detail::kSettleIntervalMs);
    connect(m_resizeTimer, &QTimer::timeout, this, &CachedDrawer::onResizeTimeout);
}

// Member order gives the designed teardown: bound image, cached image, history, callback, then QObject
// (and with it the timer).
CachedDrawer::~CachedDrawer() = default;

void CachedDrawer::setCacheType(CacheType type)
{
    const bool changed = type != m_cacheType;
    m_cacheType = type;
    m_invalidated = true;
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
}

bool CachedDrawer::isValid() const
{
    return m_invalidated;
}

void CachedDrawer::paint(DrawContext *context)
{
    m_context = context;
    // A throwing callback must not leave a dangling context behind; the painter swap undoes itself.
    const ScopeExit clearContext([this] { m_context = nullptr; });

    const QSize size = context->cacheSize();
    const bool cacheSizeChanged = size != m_lastCacheSize;
    m_lastCacheSize = size;

    switch (m_cacheType) {
    case CacheNone:
        drawDirectly();
        break;
    case CacheImmediate:
        if ((cacheSizeChanged || m_invalidated) && !updateCachedImage())
            drawDirectly();
        else
            paintImage();
        break;
    case CacheStatic:
        paintImage();
        break;
    case CacheAdaptive:
        paintAdaptive(cacheSizeChanged);
        break;
    case CacheDeferred:
        if (cacheSizeChanged)
            m_resizeTimer->start();
        if (m_invalidated && !(updateCachedImage() && updateBoundImage()))
            drawDirectly();
        else
            paintImage();
        break;
    default:
        break; // not a policy: draw nothing
    }
}

void CachedDrawer::paintAdaptive(bool cacheSizeChanged)
{
    const bool previousMark = m_history->last();
    m_history->removeFirst();
    m_history->append(m_invalidated || cacheSizeChanged);

    if (!m_history->isValidRow()) {
        // Content that changes on every paint: rendering it into an image first only adds a copy.
        drawDirectly();
    } else if ((cacheSizeChanged || previousMark || m_invalidated) && !updateCachedImage()) {
        drawDirectly();
    } else {
        paintImage();
    }
    m_invalidated = false;
}

bool CachedDrawer::updateCachedImage()
{
    return renderImage(m_cachedImage, m_context->cacheSize(), m_context->painterTransform(), true);
}

bool CachedDrawer::updateBoundImage()
{
    return renderImage(m_boundImage, m_context->boundSize(), QTransform(), false);
}

bool CachedDrawer::renderImage(QScopedPointer<QImage> &image, QSize size, const QTransform &imageTransform,
                               bool clearsInvalidation)
{
    if (!image || image->size() != size) {
        if (!isEmptyItem(size) && !fitsImageBudget(size)) {
            image.reset();
            return false;
        }
        image.reset(new QImage(size, kImageFormat));
        if (image->isNull() && !isEmptyItem(size)) {
            // Dropped rather than kept: a kept image would later be drawn with content it never had.
            image.reset();
            return false;
        }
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
        QPainter *const hostPainter = m_context->painter;
        m_context->painter = &imagePainter;
        const ScopeExit putBack([this, hostPainter] { m_context->painter = hostPainter; });
        m_drawCallback(m_context);
    }
    if (clearsInvalidation)
        m_invalidated = false;
    if (imagePainter.isActive())
        imagePainter.end();
    return true;
}

void CachedDrawer::paintImage()
{
    if ((!m_cachedImage && !updateCachedImage()) || (!m_boundImage && !updateBoundImage())) {
        drawDirectly();
        return;
    }

    QPainter *const painter = m_context->painter;
    // Read once, and before the transform below changes: a context built on painter->worldTransform()
    // refers into this painter's state and would then report the size at 1/scale.
    const QSize size = m_context->cacheSize();
    const QTransform hostTransform = painter->transform();
    painter->setTransform(m_context->painterTransform().inverted(), true);
    const QImage *image = findAppropriateImage(size);
    // QPainter reads a negative target side as "the source's own size" and would paint a kept image at
    // full size for an item that has no area; an empty item draws nothing.
    if (!isEmptyItem(size) && lumivex_detail::isFiniteTransform(painter->combinedTransform()))
        painter->drawImage(QRectF(0, 0, size.width(), size.height()), *image, QRectF(image->rect()));
    painter->setTransform(hostTransform);
}

QImage *CachedDrawer::findAppropriateImage(QSize size)
{
    // In 64 bits: saturated sizes (INT_MIN, INT_MAX) would overflow an int difference.
    const auto distance = [](int a, int b) { return qAbs(qint64(a) - qint64(b)); };
    QImage *const cached = m_cachedImage.data();
    QImage *const bound = m_boundImage.data();
    if (cached->size() == size)
        return cached;
    if (distance(bound->width(), size.width()) < distance(cached->width(), size.width()))
        return bound;
    if (distance(bound->height(), size.height()) < distance(cached->height(), size.height()))
        return bound;
    return cached;
}

void CachedDrawer::drawDirectly()
{
    m_drawCallback(m_context);
}

void CachedDrawer::onResizeTimeout()
{
    m_invalidated = true;
    Q_EMIT paintNeeded();
}
