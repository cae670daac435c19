#include "CachedGraphicsItem.h"

#include <QtGui/QPainter>

namespace
{
// What the item hands its drawer. The drawer hands this same object to the callback, with its own painter
// swapped in, so the callback also finds what the content needs to be drawn in item coordinates.
struct ItemDrawContext : DrawContext {
    ItemDrawContext(QPainter *hostPainter, const QRectF &shiftedRect, const QTransform &shiftedDevice,
                    const QRectF &rect, const QTransform &device)
        : DrawContext(hostPainter, shiftedRect, shiftedDevice)
        , itemRect(rect)
        , itemDevice(device)
    {
    }

    const QRectF &itemRect;
    const QTransform &itemDevice;
};

// Sets a painter's world transform back when the scope is left, by return or by exception.
class WorldTransformGuard
{
public:
    explicit WorldTransformGuard(QPainter *painter)
        : m_painter(painter)
        , m_world(painter->worldTransform())
    {
    }
    ~WorldTransformGuard() { m_painter->setWorldTransform(m_world); }
    WorldTransformGuard(const WorldTransformGuard &) = delete;
    WorldTransformGuard &operator=(const WorldTransformGuard &) = delete;

private:
    QPainter *m_painter;
    QTransform m_world;
};

// save() now, restore() when the scope is left, by return or by exception.
class SavedPainterState
{
public:
    explicit SavedPainterState(QPainter *painter)
        : m_painter(painter)
    {
        m_painter->save();
    }
    ~SavedPainterState() { m_painter->restore(); }
    SavedPainterState(const SavedPainterState &) = delete;
    SavedPainterState &operator=(const SavedPainterState &) = delete;

private:
    QPainter *m_painter;
};

void paintThroughDrawer(CachedDrawer &drawer, QPainter *painter, const QRectF &rect)
{
    const WorldTransformGuard guard(painter);
    const QTransform device = painter->deviceTransform();
    // The drawer's images start at the item origin; moving the origin to the rectangle's corner lets the
    // rectangle lie anywhere.
    painter->translate(rect.topLeft());
    const QRectF shiftedRect(QPointF(0, 0), rect.size());
    const QTransform shiftedDevice = painter->deviceTransform();
    ItemDrawContext context(painter, shiftedRect, shiftedDevice, rect, device);
    drawer.paint(&context);
}

template <typename PaintContent>
void paintContentFor(DrawContext *drawerContext, PaintContent paintContent)
{
    const auto *context = static_cast<const ItemDrawContext *>(drawerContext);
    QPainter *const painter = drawerContext->painter;
    if (!painter->isActive())
        return; // an image without pixels: nothing would show
    const SavedPainterState saved(painter);
    painter->translate(-context->itemRect.topLeft());
    DrawContext content(painter, context->itemRect, context->itemDevice);
    paintContent(&content);
}
} // namespace

CachedGraphicsItem::CachedGraphicsItem(QGraphicsItem *parent)
    : QGraphicsItem(parent)
    , m_drawer([this](DrawContext *context) {
        paintContentFor(context, [this](DrawContext *content) { paintContent(content); });
    })
{
    QObject::connect(&m_drawer, &CachedDrawer::paintNeeded, &m_drawer, [this] { update(); });
}

CachedGraphicsItem::~CachedGraphicsItem() = default;

CacheType CachedGraphicsItem::cacheType() const
{
    return m_drawer.cacheType();
}

void CachedGraphicsItem::setCacheType(CacheType type)
{
    m_drawer.setCacheType(type);
    update();
}

void CachedGraphicsItem::invalidateContent()
{
    m_drawer.invalidate();
    update();
}

void CachedGraphicsItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    paintThroughDrawer(m_drawer, painter, boundingRect());
}

CachedGraphicsObject::CachedGraphicsObject(QGraphicsItem *parent)
    : QGraphicsObject(parent)
    , m_drawer([this](DrawContext *context) {
        paintContentFor(context, [this](DrawContext *content) { paintContent(content); });
    })
{
    connect(&m_drawer, &CachedDrawer::paintNeeded, this, [this] { update(); });
    connect(&m_drawer, &CachedDrawer::cacheTypeChanged, this, &CachedGraphicsObject::cacheTypeChanged);
}

CachedGraphicsObject::~CachedGraphicsObject() = default;

CacheType CachedGraphicsObject::cacheType() const
{
    return m_drawer.cacheType();
}

void CachedGraphicsObject::setCacheType(CacheType type)
{
    m_drawer.setCacheType(type);
    update();
}

void CachedGraphicsObject::invalidateContent()
{
    m_drawer.invalidate();
    update();
}

void CachedGraphicsObject::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    paintThroughDrawer(m_drawer, painter, boundingRect());
}
