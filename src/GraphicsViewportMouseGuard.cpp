#include "GraphicsViewportMouseGuard.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QWidget>

GraphicsViewportMouseGuard::GraphicsViewportMouseGuard(QObject *parent)
    : QObject(parent)
{
}

GraphicsViewportMouseGuard::~GraphicsViewportMouseGuard() = default;

bool GraphicsViewportMouseGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        // button() is the button that caused the event, not the set held: a right click while the left
        // button is down must neither grab nor release.
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                widget->releaseMouse();
            break;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                widget->grabMouse();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
