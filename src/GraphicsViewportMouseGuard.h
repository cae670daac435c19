#ifndef LUMIVEX_GRAPHICSVIEWPORTMOUSEGUARD_H
#define LUMIVEX_GRAPHICSVIEWPORTMOUSEGUARD_H

#include "lumivex_export.h"

#include <QtCore/QObject>

class QEvent;

/** Event filter for a view's viewport (or any widget): a left-button press makes the watched widget grab
 *  the mouse, a left-button release lets it go, so a drag keeps going outside the widget. Other buttons,
 *  double-clicks and non-widget objects are left alone, and no event is ever consumed. Install it with
 *  QObject::installEventFilter; one guard may watch many widgets. It has a meta-object of its own, so
 *  qobject_cast, inherits() and className() know it.
 *
 *  A grab the guard made never outlives the drag: it also ends when the widget is hidden or disabled, when
 *  its window is deactivated, and when the guard is deleted; removed as an event filter mid-drag, the guard
 *  still ends it at the left release. A press on a hidden or disabled widget grabs nothing. A grab that
 *  someone else took meanwhile is left alone. */
class LUMIVEX_EXPORT GraphicsViewportMouseGuard : public QObject
{
    Q_OBJECT

public:
    /** A guard owned by @p parent, which may be null; it watches nothing until installed. */
    explicit GraphicsViewportMouseGuard(QObject *parent = nullptr);
    /** Ends the grab this guard made, if the widget still holds it. */
    ~GraphicsViewportMouseGuard() override;

    /** Grabs or releases as above; always returns false. */
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class DragWatch;
    // Follows the widget this guard made grab the mouse until that grab ends; owned.
    DragWatch *m_drag;
};

#endif // LUMIVEX_GRAPHICSVIEWPORTMOUSEGUARD_H
