#include "CachedDrawer.h"

#include "Algorithms.h"
#include "CommonDPI.h"
#include "Numeric_p.h"

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>

using lumivex_detail::truncateToInt;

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

// ---- CachedDrawer: declarations only until the drawer lands --------------------------------------------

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
}

CachedDrawer::~CachedDrawer() = default;

void CachedDrawer::setCacheType(CacheType type)
{
    m_cacheType = type;
    m_invalidated = true;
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
    Q_UNUSED(context);
}

void CachedDrawer::updateCachedImage() { }
void CachedDrawer::updateBoundImage() { }
void CachedDrawer::paintImage() { }
QImage *CachedDrawer::findAppropriateImage(QSize size)
{
    Q_UNUSED(size);
    return nullptr;
}
void CachedDrawer::onResizeTimeout() { }
