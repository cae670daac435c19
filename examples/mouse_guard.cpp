// The mouse guard on a view: an item dragged past the edge of the viewport keeps following the pointer.
// Exits 0 when the viewport holds the mouse from the press to the release, the drag reaches the item
// throughout, and the mouse is free again afterwards.

#include "ExampleSupport.h"

// [snippet: mouse-guard]
#include <Lumivex/GraphicsViewportMouseGuard.h>
// [end snippet]

#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsView>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    example::Checks checks;
    QGraphicsScene scene(0, 0, 200, 150);
    auto *item = scene.addRect(QRectF(0, 0, 40, 30), Qt::NoPen, QColor(90, 140, 200));
    item->setPos(80, 60);
    item->setFlag(QGraphicsItem::ItemIsMovable);
    QGraphicsView view(&scene);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(200, 150);
    view.show();

    // [snippet: mouse-guard]
    view.viewport()->installEventFilter(new GraphicsViewportMouseGuard(&view));
    auto *guard = view.findChild<GraphicsViewportMouseGuard *>(); // it has a meta-object: qobject_cast works
    // [end snippet]
    checks.expect(guard != nullptr, "found among the view's children");

    QWidget *viewport = view.viewport();
    const QPoint press = view.mapFromScene(QPointF(100, 75));
    example::sendMouse(viewport, QEvent::MouseButtonPress, press);
    checks.expect(QWidget::mouseGrabber() == viewport, "a left press: the viewport holds the mouse");
    // Held, the viewport gets the moves also from beyond its edge, as here 60 pixels past the right one.
    example::sendMouse(viewport, QEvent::MouseMove, press + QPoint(160, 0));
    checks.expect(item->pos() == QPointF(240, 60), "the item followed past the edge");
    example::sendMouse(viewport, QEvent::MouseButtonRelease, press + QPoint(160, 0));
    checks.expect(QWidget::mouseGrabber() == nullptr, "the release lets go");
    return checks.exitCode();
}
