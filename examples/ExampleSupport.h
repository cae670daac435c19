#ifndef LUMIVEX_EXAMPLES_EXAMPLESUPPORT_H
#define LUMIVEX_EXAMPLES_EXAMPLESUPPORT_H

// What the examples share around the code they show: painting a scene as a view at some zoom and device
// pixel ratio would, driving a widget with the mouse, and turning what they checked into the exit code.

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QWidget>

#include <cstdio>

namespace example
{
// A transparent image for the scene's rectangle at @p zoom on a device of pixel ratio @p ratio: its size in
// logical pixels is the rectangle's at that zoom, and it has @p ratio times as many physical ones.
inline QImage blankImage(const QGraphicsScene &scene, double zoom, double ratio)
{
    QImage image((scene.sceneRect().size() * zoom * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// The scene's rectangle painted into blankImage(), as a view at that zoom and ratio paints it. At zoom 1
// and ratio 1, pixel (x, y) is the unit square at the rectangle's top-left corner plus (x, y).
inline QImage render(QGraphicsScene &scene, double zoom = 1.0, double ratio = 1.0)
{
    QImage image = blankImage(scene, zoom, ratio);
    QPainter painter(&image);
    scene.render(&painter, QRectF(QPointF(0, 0), scene.sceneRect().size() * zoom), scene.sceneRect());
    painter.end();
    return image;
}

// A left-button mouse event at @p pos in @p widget's coordinates, sent the way Qt delivers one to the widget
// under the mouse, or to the one that grabbed it.
inline void sendMouse(QWidget *widget, QEvent::Type type, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, held, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Lets timers and posted events run for @p ms, as they do between an application's frames.
inline void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Prints every check with its outcome; the program's exit code is 0 only when there were checks and all
// of them held.
class Checks
{
public:
    void expect(bool holds, const char *what)
    {
        std::printf("%s: %s\n", holds ? "ok" : "FAILED", what);
        ++m_count;
        m_failed += holds ? 0 : 1;
    }
    int exitCode() const { return m_count > 0 && m_failed == 0 ? 0 : 1; }

private:
    int m_count = 0;
    int m_failed = 0;
};
} // namespace example

#endif // LUMIVEX_EXAMPLES_EXAMPLESUPPORT_H
