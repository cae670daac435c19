#ifndef LUMIVEX_CACHEDGRAPHICSITEM_H
#define LUMIVEX_CACHEDGRAPHICSITEM_H

#include "lumivex_export.h"

#include "CachedDrawer.h"

#include <QtCore/QObject>
#include <QtWidgets/QGraphicsItem>
#include <QtWidgets/QGraphicsObject>

class QPainter;
class QStyleOptionGraphicsItem;
class QWidget;

/** @file
 *  Ready-made items that paint through a CachedDrawer: CachedGraphicsItem and CachedGraphicsObject. */

/** A QGraphicsItem that paints its content through a CachedDrawer it owns. A subclass implements
 *  boundingRect() and paintContent(); the item does the rest: it builds the drawer's context from copies
 *  of the bounding rectangle and of the painter's device transform (which includes the device pixel
 *  ratio, so the cached image has one pixel per physical pixel at any zoom and ratio), repaints when the
 *  drawer asks (paintNeeded), and puts the painter back on every path out, exceptions included. The
 *  bounding rectangle may lie anywhere in item coordinates; its area is what is cached. Starts with
 *  CacheNone, which paints exactly as a plain item would. Leave Qt's own cache mode at NoCache: the
 *  drawer is the cache. */
class LUMIVEX_EXPORT CachedGraphicsItem : public QGraphicsItem
{
public:
    /** An item under @p parent, which may be null; policy CacheNone. */
    explicit CachedGraphicsItem(QGraphicsItem *parent = nullptr);
    ~CachedGraphicsItem() override;

    ///@{
    /** The drawer's policy. Setting it stores any value as the drawer does, invalidates the content and
     *  schedules a repaint (update()). */
    CacheType cacheType() const;
    void setCacheType(CacheType type);
    ///@}
    /** Marks the content as changed and schedules a repaint: call it whenever what paintContent() draws
     *  changes. */
    void invalidateContent();

    /** Qt's paint entry: paints the content through the drawer, as the class comment describes. The style
     *  option and widget are not passed on: content may be rendered once and shown for many paints. */
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    /** Draws the content with @p context's painter, in item coordinates: onto the screen or into one of
     *  the drawer's images, whichever the policy chooses. The context's boundRect is boundingRect() and
     *  its transform the item-to-device transform of the paint. The painter's state is saved before and
     *  restored after. Never called with a painter that cannot draw (an image of no pixels). */
    virtual void paintContent(DrawContext *context) = 0;

private:
    CachedDrawer m_drawer;
};

/** CachedGraphicsItem as a QGraphicsObject: the same painting, plus the property cacheType with its
 *  NOTIFY signal, and the QObject services (signals, qobject_cast, properties by name). */
class LUMIVEX_EXPORT CachedGraphicsObject : public QGraphicsObject
{
    Q_OBJECT
    // Spelled with the namespace so that moc finds the enum's names: the type is the global CacheType.
    Q_PROPERTY(Lumivex::CacheType cacheType READ cacheType WRITE setCacheType NOTIFY cacheTypeChanged)

public:
    /** An item under @p parent, which may be null; policy CacheNone. */
    explicit CachedGraphicsObject(QGraphicsItem *parent = nullptr);
    ~CachedGraphicsObject() override;

    ///@{
    /** The drawer's policy, as CachedGraphicsItem::cacheType(). */
    CacheType cacheType() const;
    void setCacheType(CacheType type);
    ///@}
    /** Marks the content as changed and schedules a repaint, as CachedGraphicsItem::invalidateContent(). */
    void invalidateContent();

    /** Qt's paint entry, as CachedGraphicsItem::paint(). */
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

Q_SIGNALS:
    /** Emitted by setCacheType() when the stored policy changed, with the new one. */
    void cacheTypeChanged(Lumivex::CacheType type);

protected:
    /** Draws the content, as CachedGraphicsItem::paintContent(). */
    virtual void paintContent(DrawContext *context) = 0;

private:
    CachedDrawer m_drawer;
};

#endif // LUMIVEX_CACHEDGRAPHICSITEM_H
