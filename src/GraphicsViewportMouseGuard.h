#ifndef LUMIVEX_GRAPHICSVIEWPORTMOUSEGUARD_H
#define LUMIVEX_GRAPHICSVIEWPORTMOUSEGUARD_H

#include "lumivex_export.h"

#include <QtCore/QObject>

class QEvent;

/** Event filter for a view's viewport (or any widget): a left-button press makes the watched widget grab
 *  the mouse, a left-button release lets it go, so a drag keeps going outside the widget. Other buttons,
 *  double-clicks and non-widget objects are left alone, and no event is ever consumed. Install it with
 *  QObject::installEventFilter; one guard may watch many widgets. It has a meta-object of its own, so
 *  qobject_cast, inherits() and className() know it. */
class LUMIVEX_EXPORT GraphicsViewportMouseGuard : public QObject
{
    Q_OBJECT

public:
    /** A guard owned by @p parent, which may be null; it watches nothing until installed. */
    explicit GraphicsViewportMouseGuard(QObject *parent = nullptr);
    ~GraphicsViewportMouseGuard() override;

    /** Grabs or releases as above; always returns false. */
    bool eventFilter(QObject *watched, QEvent *event) override;
};

#endif // LUMIVEX_GRAPHICSVIEWPORTMOUSEGUARD_H
