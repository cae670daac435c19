#include "GraphicsViewportMouseGuard.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QWidget>

// Watches the application's events, not the widget's: the host may remove the guard as the widget's filter
// mid-drag, and a filter installed on the widget from inside its own filter chain would see that same event
// twice. It is an application filter only while a grab of ours lasts.
class GraphicsViewportMouseGuard::DragWatch : public QObject
{
public:
    ~DragWatch() override { end(); }

    void watch(QWidget *widget)
    {
        if (!m_installed && QCoreApplication::instance() != nullptr) {
            QCoreApplication::instance()->installEventFilter(this);
            m_installed = true;
        }
        m_widget = widget;
    }

    // Lets go of the grab if the widget still holds it (a grab someone else took is theirs) and stops watching.
    void end()
    {
        if (m_widget && QWidget::mouseGrabber() == m_widget)
            m_widget->releaseMouse();
        stop();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_widget || QWidget::mouseGrabber() != m_widget) {
            stop(); // the grab ended without us, or its widget is gone
            return false;
        }
        // The widget may be its own window.
        if (watched == m_widget->window() && event->type() == QEvent::WindowDeactivate) {
            end();
            return false;
        }
        if (watched != m_widget)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                end();
            break;
        // A hidden or disabled widget gets no release to end the grab with: every click in the application
        // would go to it.
        case QEvent::Hide:
            end();
            break;
        case QEvent::EnabledChange:
            if (!m_widget->isEnabled())
                end();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void stop()
    {
        m_widget = nullptr;
        if (!m_installed)
            return;
        m_installed = false;
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::instance()->removeEventFilter(this);
    }

    QPointer<QWidget> m_widget;
    bool m_installed = false;
};

GraphicsViewportMouseGuard::GraphicsViewportMouseGuard(QObject *parent)
    : QObject(parent)
    , m_drag(new DragWatch)
{
}

GraphicsViewportMouseGuard::~GraphicsViewportMouseGuard()
{
    delete m_drag;
}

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
            // A hidden or disabled widget could not keep the grab (see DragWatch), so it does not get one.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && widget->isVisible()
                && widget->isEnabled()) {
                widget->grabMouse();
                m_drag->watch(widget);
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
