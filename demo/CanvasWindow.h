#ifndef LUMIVEX_DEMO_CANVASWINDOW_H
#define LUMIVEX_DEMO_CANVASWINDOW_H

#include "CanvasItems.h"

#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QWidget>

class CachePanel;
class EffectsPanel;
class HandleOverlay;
class TransformPanel;

/** A QGraphicsView that zooms with the mouse wheel, about the point under the pointer. */
class CanvasView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit CanvasView(QGraphicsScene *scene, QWidget *parent = nullptr);
    /** Multiplies the zoom by @p factor, within 0.1 .. 20. */
    void zoomBy(double factor);

Q_SIGNALS:
    void zoomed(double scale);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

/** The demo's main window: the canvas on the left, the three panels on the right. */
class CanvasWindow : public QWidget
{
    Q_OBJECT

public:
    explicit CanvasWindow(QWidget *parent = nullptr);
    ~CanvasWindow() override;

    CanvasView *view() const { return m_view; }
    HandleOverlay *overlay() const { return m_overlay; }
    const CanvasScene &items() const { return m_items; }
    /** Scrolls the view to the middle of the items; done once when the window is first shown. */
    void centreCanvas();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void selectionChanged();

    bool m_centred = false;
    QGraphicsScene *m_scene;
    CanvasScene m_items;
    CanvasView *m_view;
    HandleOverlay *m_overlay;
    TransformPanel *m_transformPanel;
    EffectsPanel *m_effectsPanel;
    CachePanel *m_cachePanel;
};

#endif // LUMIVEX_DEMO_CANVASWINDOW_H
