#ifndef LUMIVEX_DEMO_HANDLEOVERLAY_H
#define LUMIVEX_DEMO_HANDLEOVERLAY_H

#include <QtGui/QTransform>
#include <QtWidgets/QGraphicsObject>

class CanvasItem;

/** Eight resize handles and a rotation handle around one canvas item. A top-level item of its own (not a
 *  child of the target), so effects on the target never reach the handles. Works in scene coordinates;
 *  handle sizes are in view pixels. */
class HandleOverlay : public QGraphicsObject
{
    Q_OBJECT

public:
    HandleOverlay();
    ~HandleOverlay() override;

    void setTarget(CanvasItem *target);
    CanvasItem *target() const { return m_target; }
    /** View pixels per scene unit, so that handles keep their on-screen size under zoom. */
    void setViewScale(double scale);

    /** Scene position of a resize handle (one of the eight frame sections) or of the rotation handle
     *  (Qt::TitleBarArea). */
    QPointF handleScenePos(Qt::WindowFrameSection handle) const;
    /** The handle under @p scenePos, or Qt::NoSection. */
    Qt::WindowFrameSection handleAt(const QPointF &scenePos) const;

    // A drag, also driven directly by the gallery. beginDrag() returns false for Qt::NoSection.
    bool beginDrag(Qt::WindowFrameSection handle, const QPointF &scenePos);
    void dragTo(const QPointF &scenePos, Qt::KeyboardModifiers modifiers);
    void endDrag();

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

Q_SIGNALS:
    /** The target was moved, resized or rotated, or another target was chosen. */
    void edited();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    void detach();
    void targetMoved();
    void resizeTo(const QPointF &scenePos, bool keepAspectRatio);
    void rotateTo(const QPointF &scenePos, bool snap);
    double handleExtent() const;

    CanvasItem *m_target = nullptr;
    double m_viewScale = 1.0;
    // State of the drag in progress, taken at the press so every move is measured from there.
    Qt::WindowFrameSection m_dragHandle = Qt::NoSection;
    QTransform m_startSceneTransform;
    QTransform m_startInverse;
    QSizeF m_startSize;
    QPointF m_startLocal;
    QPointF m_fixedLocal;
    QPointF m_centreScene;
};

#endif // LUMIVEX_DEMO_HANDLEOVERLAY_H
