// Transform arithmetic and a resize handle: an item turned about its centre, then resized in a view by
// dragging its bottom-right corner, freely and with Shift. Exits 0 when the item is where the turn and the
// drags put it.

// [snippet: read-transform]
#include <Lumivex/Algorithms.h>
// [end snippet]

#include "ExampleSupport.h"

#include <QtCore/QLineF>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsView>

#include <cmath>

// [snippet: resize-handle]
// A rectangle whose bottom-right corner is a resize handle: a drag resizes it about the top-left corner,
// which stays in place, and Shift keeps the aspect ratio. In item coordinates, so it works turned too.
class ResizableRect : public QGraphicsRectItem
{
public:
    using QGraphicsRectItem::QGraphicsRectItem;

    // To @p degrees about the centre of the rectangle, which stays in place (scale kept, shear dropped).
    void rotateAboutCentre(double degrees)
    {
        const QRectF r = rect();
        setTransform(FromUniform(r, SetRotation(ToUniform(r, transform()), degrees)));
    }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override
    {
        m_pressRect = rect();
        m_pressPos = event->pos();
        if (QLineF(m_pressPos, rect().bottomRight()).length() > kHandleReach)
            event->ignore(); // not on the handle: for the items below
    }

    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override
    {
        const bool keepAspectRatio = event->modifiers() & Qt::ShiftModifier;
        const QSizeF f = CalculateResizeFactor(m_pressRect.topLeft(), m_pressPos, event->pos(), keepAspectRatio,
                                               Qt::BottomRightSection);
        if (f == QSizeF(-1, -1)) // not moved; (1, 1) when it crossed the fixed corner: the size at the press
            return;
        const QSizeF size(m_pressRect.width() * f.width(), m_pressRect.height() * f.height());
        setRect(QRectF(m_pressRect.topLeft(), size));
    }

private:
    static constexpr double kHandleReach = 4;
    QRectF m_pressRect;
    QPointF m_pressPos;
};
// [end snippet]

namespace
{
bool near(QPointF a, QPointF b)
{
    return QLineF(a, b).length() < 1e-9;
}

bool near(QSizeF a, QSizeF b)
{
    return near(QPointF(a.width(), a.height()), QPointF(b.width(), b.height()));
}

// A press at @p from, a move to @p to and a release there, both in @p item's coordinates, on @p view's viewport.
void drag(QGraphicsView &view, QGraphicsItem *item, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers)
{
    const QPoint press = view.mapFromScene(item->mapToScene(from));
    const QPoint release = view.mapFromScene(item->mapToScene(to));
    example::sendMouse(view.viewport(), QEvent::MouseButtonPress, press, modifiers);
    example::sendMouse(view.viewport(), QEvent::MouseMove, release, modifiers);
    example::sendMouse(view.viewport(), QEvent::MouseButtonRelease, release, modifiers);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    example::Checks checks;
    QGraphicsScene scene(0, 0, 300, 300);
    auto *item = new ResizableRect(QRectF(0, 0, 100, 60));
    item->setBrush(QColor(90, 140, 200));
    item->setPos(100, 100);
    scene.addItem(item);
    const QPointF centre = item->mapToScene(item->rect().center());
    item->rotateAboutCentre(90);

    // [snippet: read-transform]
    const QTransform t = item->transform();
    const double degrees = ExtractRotation(t); // [0, 360], as QTransform::rotate turns
    const QSizeF scale = ExtractScale(t); // never negative
    const QPointF offset = ExtractTranslate(t); // (m31, m32), no perspective division
    // [end snippet]
    checks.expect(std::abs(degrees - 90) < 1e-9 && near(scale, QSizeF(1, 1)), "turned 90 degrees, scale 1");
    checks.expect(near(item->mapToScene(item->rect().center()), centre) && near(offset, QPointF(80, -20)),
                  "about the centre of the rectangle, which stayed in place");

    // A view that maps scene to viewport one to one, so the drags land on whole pixels.
    QGraphicsView view(&scene);
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(300, 300);
    view.show();
    const QPointF fixedCorner = item->mapToScene(item->rect().topLeft());

    drag(view, item, QPointF(100, 60), QPointF(150, 90), Qt::NoModifier);
    checks.expect(near(item->rect().size(), QSizeF(150, 90)), "the handle dragged to (150, 90): 150 x 90");
    // With Shift the pointer counts only along the diagonal: (162, 138) lies 1.2 times as far out on it.
    drag(view, item, QPointF(150, 90), QPointF(162, 138), Qt::ShiftModifier);
    checks.expect(near(item->rect().size(), QSizeF(180, 108)), "with Shift to (162, 138): 180 x 108, still 5:3");
    checks.expect(near(item->mapToScene(item->rect().topLeft()), fixedCorner), "the top-left corner stayed in place");
    drag(view, item, QPointF(50, 50), QPointF(10, 10), Qt::NoModifier);
    checks.expect(near(item->rect().size(), QSizeF(180, 108)), "a drag away from the handle leaves the size alone");
    return checks.exitCode();
}
