/*
 * Puts resize and rotation handles around one canvas item and turns drags on them into a new size
 * and scene transform. A press goes through handleAt() to beginDrag(), which records the target's
 * transform, size and reference points. Each move then goes through dragTo() to resizeTo() or
 * rotateTo(), which work from that record and not from the result of the previous move. When the
 * target calls the geometryChanged callback installed by setTarget(), targetMoved() repaints the
 * handles and emits edited(). Handle positions are scene coordinates used directly as the
 * overlay's own, so the overlay has to stay at the scene origin without a transform.
 */
#include "HandleOverlay.h"

#include "CanvasItems.h"

#include <Algorithms.h>

#include <QtCore/QtMath>
#include <QtGui/QCursor>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kHandlePx = 9.0;
constexpr double kRotationArmPx = 28.0;
constexpr double kRotationSnapDegrees = 15.0;
// Smaller than this, an item's handles sit on top of each other and it can no longer be grabbed.
constexpr double kMinItemSize = 8.0;

const Qt::WindowFrameSection kResizeHandles[] = {
    Qt::TopLeftSection,     Qt::TopSection,    Qt::TopRightSection,   Qt::RightSection,
    Qt::BottomRightSection, Qt::BottomSection, Qt::BottomLeftSection, Qt::LeftSection,
};

QPointF sectionPoint(const QRectF &rect, Qt::WindowFrameSection section)
{
    const QPointF c = rect.center();
    switch (section) {
    case Qt::TopLeftSection:
        return rect.topLeft();
    case Qt::TopSection:
        return QPointF(c.x(), rect.top());
    case Qt::TopRightSection:
        return QPointF(rect.right(), rect.top());
    case Qt::RightSection:
        return QPointF(rect.right(), c.y());
    case Qt::BottomRightSection:
        return QPointF(rect.right(), rect.bottom());
    case Qt::BottomSection:
        return QPointF(c.x(), rect.bottom());
    case Qt::BottomLeftSection:
        return QPointF(rect.left(), rect.bottom());
    case Qt::LeftSection:
        return QPointF(rect.left(), c.y());
    default:
        return c;
    }
}

Qt::WindowFrameSection opposite(Qt::WindowFrameSection section)
{
    switch (section) {
    case Qt::TopLeftSection:
        return Qt::BottomRightSection;
    case Qt::TopSection:
        return Qt::BottomSection;
    case Qt::TopRightSection:
        return Qt::BottomLeftSection;
    case Qt::RightSection:
        return Qt::LeftSection;
    case Qt::BottomRightSection:
        return Qt::TopLeftSection;
    case Qt::BottomSection:
        return Qt::TopSection;
    case Qt::BottomLeftSection:
        return Qt::TopRightSection;
    case Qt::LeftSection:
        return Qt::RightSection;
    default:
        return Qt::NoSection;
    }
}

Qt::CursorShape cursorFor(Qt::WindowFrameSection section)
{
    switch (section) {
    case Qt::TopLeftSection:
    case Qt::BottomRightSection:
        return Qt::SizeFDiagCursor;
    case Qt::TopRightSection:
    case Qt::BottomLeftSection:
        return Qt::SizeBDiagCursor;
    case Qt::TopSection:
    case Qt::BottomSection:
        return Qt::SizeVerCursor;
    case Qt::LeftSection:
    case Qt::RightSection:
        return Qt::SizeHorCursor;
    case Qt::TitleBarArea:
        return Qt::CrossCursor;
    default:
        return Qt::ArrowCursor;
    }
}
} // namespace

HandleOverlay::HandleOverlay()
{
    setZValue(1e6);
    setAcceptHoverEvents(true);
}

// The target's callbacks capture this overlay, so they have to be cleared before it goes away.
HandleOverlay::~HandleOverlay()
{
    detach();
}

// Detaches first, so the previous target stops reporting here and a drag on it ends. Null is
// allowed and leaves the overlay without handles; edited() is emitted in that case too.
void HandleOverlay::setTarget(CanvasItem *target)
{
    detach();
    m_target = target;
    if (m_target) {
        m_target->geometryChanged = [this] { targetMoved(); };
        // Only forget it: the scene may be tearing down, so no geometry change from here.
        m_target->destroyed = [this] {
            m_target = nullptr;
            endDrag();
        };
    }
    targetMoved();
}

void HandleOverlay::detach()
{
    if (m_target) {
        m_target->geometryChanged = nullptr;
        m_target->destroyed = nullptr;
    }
    endDrag();
    m_target = nullptr;
}

void HandleOverlay::setViewScale(double scale)
{
    // Written as a negation so that NaN is rejected along with zero and negative values. Handle
    // sizes are divided by the scale.
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    m_viewScale = scale;
    targetMoved();
}

void HandleOverlay::targetMoved()
{
    prepareGeometryChange();
    update();
    Q_EMIT edited();
}

double HandleOverlay::handleExtent() const
{
    // Pixels divided by pixels per scene unit: at scale 2 a 9 pixel handle spans 4.5 scene units.
    return kHandlePx / m_viewScale;
}

QPointF HandleOverlay::handleScenePos(Qt::WindowFrameSection handle) const
{
    if (!m_target)
        return QPointF();
    const QTransform toScene = m_target->sceneTransform();
    const QRectF rect = m_target->boundingRect();
    if (handle != Qt::TitleBarArea)
        return toScene.map(sectionPoint(rect, handle));
    // Out from the top edge along the item's own "up", so the arm turns with the item.
    const QPointF top = toScene.map(sectionPoint(rect, Qt::TopSection));
    // For an unrotated item covering (0, 0) to (100, 50) at view scale 1, the top point is (50, 0)
    // and up is (0, -25). The direction becomes (0, -1) and the handle lands at (50, -28); at view
    // scale 2 it lands at (50, -14).
    const QPointF up = top - toScene.map(rect.center());
    const double length = std::hypot(up.x(), up.y());
    // An item of no height has no "up" to normalise, so the arm then points up in the scene.
    const QPointF direction = length > 1e-9 ? up / length : QPointF(0, -1);
    return top + direction * (kRotationArmPx / m_viewScale);
}

Qt::WindowFrameSection HandleOverlay::handleAt(const QPointF &scenePos) const
{
    if (!m_target)
        return Qt::NoSection;
    // Half a handle plus one view pixel of tolerance: 5.5 scene units at scale 1, 2.75 at scale 2.
    // The test is a square along the scene axes, even for a rotated item.
    const double reach = handleExtent() / 2 + 1.0 / m_viewScale;
    auto near = [&](Qt::WindowFrameSection handle) {
        const QPointF d = handleScenePos(handle) - scenePos;
        return std::abs(d.x()) <= reach && std::abs(d.y()) <= reach;
    };
    // The rotation handle wins where handles overlap; among the resize handles the first match in
    // kResizeHandles wins.
    if (near(Qt::TitleBarArea))
        return Qt::TitleBarArea;
    for (Qt::WindowFrameSection handle : kResizeHandles) {
        if (near(handle))
            return handle;
    }
    return Qt::NoSection;
}

bool HandleOverlay::beginDrag(Qt::WindowFrameSection handle, const QPointF &scenePos)
{
    if (!m_target || handle == Qt::NoSection)
        return false;
    m_dragHandle = handle;
    m_startSceneTransform = m_target->sceneTransform();
    m_startInverse = m_startSceneTransform.inverted();
    m_startSize = m_target->size();
    const QRectF rect = m_target->boundingRect();
    // The press point itself is kept, not the handle's centre, so grabbing a handle off centre
    // does not make the item jump.
    m_startLocal = m_startInverse.map(scenePos);
    m_fixedLocal = sectionPoint(rect, opposite(handle));
    m_centreScene = m_startSceneTransform.map(rect.center());
    return true;
}

// Does nothing unless a drag is in progress, so stray moves are harmless to the target. Shift
// keeps the aspect ratio in a resize and snaps the angle in a rotation.
void HandleOverlay::dragTo(const QPointF &scenePos, Qt::KeyboardModifiers modifiers)
{
    if (!m_target || m_dragHandle == Qt::NoSection)
        return;
    if (m_dragHandle == Qt::TitleBarArea)
        rotateTo(scenePos, modifiers & Qt::ShiftModifier);
    else
        resizeTo(scenePos, modifiers & Qt::ShiftModifier);
}

void HandleOverlay::endDrag()
{
    m_dragHandle = Qt::NoSection;
}

void HandleOverlay::resizeTo(const QPointF &scenePos, bool keepAspectRatio)
{
    // Measured in the item's coordinates as they were at the press: the fixed handle, the press point and
    // the pointer now. The factors apply to the size at the press, so a drag never accumulates error.
    const QPointF current = m_startInverse.map(scenePos);
    const QSizeF factors = CalculateResizeFactor(m_fixedLocal, m_startLocal, current, keepAspectRatio, m_dragHandle);
    // (-1, -1): no movement since the press. (1, 1): the drag crossed the fixed point. Both leave the item.
    if (factors == QSizeF(-1, -1) || factors == QSizeF(1, 1))
        return;
    // Each side is clamped separately: a width of 100 with factor 0.05 would be 5 and becomes 8.
    const QSizeF size(std::max(kMinItemSize, m_startSize.width() * factors.width()),
                      std::max(kMinItemSize, m_startSize.height() * factors.height()));
    // Keep the opposite handle where it was in the scene: move the item by the shift of that point.
    const QPointF fixedNow = sectionPoint(m_target->rectForSize(size), opposite(m_dragHandle));
    // If the item's rectangle were centred on its origin, widening it from 100 to 150 by the right
    // handle would move the local left edge from -50 to -75. With no rotation or scale the shift
    // is then +25, which puts that edge back in place.
    const QPointF shift = m_startSceneTransform.map(m_fixedLocal) - m_startSceneTransform.map(fixedNow);
    m_target->setSize(size);
    // The translation is multiplied on the right, so it applies last and moves the item along the
    // scene axes, whatever its rotation.
    placeItem(m_target, m_startSceneTransform * QTransform::fromTranslate(shift.x(), shift.y()));
}

void HandleOverlay::rotateTo(const QPointF &scenePos, bool snap)
{
    const QPointF d = scenePos - m_centreScene;
    if (d.x() == 0 && d.y() == 0) // exact: any other point has a direction
        return;
    // The handle sits above the item, at -90 degrees from its x axis.
    double angle = qRadiansToDegrees(std::atan2(d.y(), d.x())) + 90.0;
    if (snap)
        angle = std::round(angle / kRotationSnapDegrees) * kRotationSnapDegrees;
    QTransform rotated = SetRotation(m_startSceneTransform, angle);
    // SetRotation turns about the item origin; shift back so the item turns about its centre.
    const QPointF drift = m_centreScene - rotated.map(m_target->boundingRect().center());
    rotated *= QTransform::fromTranslate(drift.x(), drift.y());
    placeItem(m_target, rotated);
}

QRectF HandleOverlay::boundingRect() const
{
    if (!m_target)
        return QRectF();
    const double margin = handleExtent();
    QRectF rect = m_target->sceneTransform().mapRect(m_target->boundingRect());
    const QPointF rotation = handleScenePos(Qt::TitleBarArea);
    // The tiny size matters: uniting with a null rectangle would leave the rotation handle out.
    // The margin then covers what is drawn around each point, at scale 1 9 units against a radius
    // of at most 5.5.
    rect |= QRectF(rotation, QSizeF(0.001, 0.001));
    return rect.adjusted(-margin, -margin, margin, margin);
}

// Covers the handles alone, so presses on the item's body or on the outline between handles reach
// the items below.
QPainterPath HandleOverlay::shape() const
{
    QPainterPath path;
    if (!m_target)
        return path;
    // One view pixel more on each side than the drawn square, which matches the reach that
    // handleAt() uses for the resize handles.
    const double extent = handleExtent() + 2.0 / m_viewScale;
    for (Qt::WindowFrameSection handle : kResizeHandles)
        path.addRect(QRectF(handleScenePos(handle) - QPointF(extent / 2, extent / 2), QSizeF(extent, extent)));
    path.addEllipse(handleScenePos(Qt::TitleBarArea), extent / 2 + 1, extent / 2 + 1);
    return path;
}

void HandleOverlay::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_target)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor accent(33, 118, 255);
    QPen outline(accent, 0, Qt::DashLine); // cosmetic: one device pixel at any zoom
    painter->setPen(outline);
    painter->setBrush(Qt::NoBrush);
    // Maps the corners as a polygon, so the outline turns with the item; mapRect() would give an
    // upright box.
    painter->drawPolygon(m_target->sceneTransform().map(QPolygonF(m_target->boundingRect())));

    painter->setPen(QPen(accent, 0));
    // Drawn before the handles, so their fill covers both ends of the arm.
    painter->drawLine(handleScenePos(Qt::TopSection), handleScenePos(Qt::TitleBarArea));
    painter->setBrush(Qt::white);
    const double extent = handleExtent();
    for (Qt::WindowFrameSection handle : kResizeHandles)
        painter->drawRect(QRectF(handleScenePos(handle) - QPointF(extent / 2, extent / 2), QSizeF(extent, extent)));
    painter->setBrush(accent);
    painter->drawEllipse(handleScenePos(Qt::TitleBarArea), extent / 2 + 1 / m_viewScale, extent / 2 + 1 / m_viewScale);
    painter->restore();
}

void HandleOverlay::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !beginDrag(handleAt(event->scenePos()), event->scenePos())) {
        // An ignored press is offered to the items beneath. Accepting it keeps this overlay the
        // mouse grabber, which is what brings the following moves here.
        event->ignore();
        return;
    }
    event->accept();
}

void HandleOverlay::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    dragTo(event->scenePos(), event->modifiers());
}

void HandleOverlay::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Applies the release position before endDrag() clears the handle; after that dragTo()
        // would return at once.
        dragTo(event->scenePos(), event->modifiers());
        endDrag();
    }
}

void HandleOverlay::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    setCursor(cursorFor(handleAt(event->scenePos())));
}

void HandleOverlay::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    unsetCursor();
}
