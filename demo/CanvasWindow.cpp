/*
 * Puts a scene of demo items, a zooming view on it and a column of three panels into one widget,
 * and keeps them in step. A change of selection in the scene goes to the handle overlay and to the
 * transform and effects panels, while the cache panel stays tied to the heavy item. Wheel zooming
 * and edits made with the handles come back as signals that refresh the transform panel. The scene
 * is filled before the panels are built, because one of them needs an item from it.
 */
#include "CanvasWindow.h"

#include "HandleOverlay.h"
#include "Panels.h"

#include <Algorithms.h>
#include <GraphicsViewportMouseGuard.h>

#include <QtGui/QShowEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{
// One notch of a common wheel (120 eighths of a degree) zooms by about 20 %.
constexpr double kZoomPerWheelUnit = 1.0015;
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 20.0;
const QRectF kSceneRect(-400, -300, 1900, 1300);
constexpr int kSideWidth = 330;
} // namespace

CanvasView::CanvasView(QGraphicsScene *scene, QWidget *parent)
    : QGraphicsView(scene, parent)
{
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setBackgroundBrush(QColor(236, 232, 224));
}

// Scales by the ratio of target to current, so the limits hold for the resulting zoom and not for
// the factor: at zoom 16 a factor of 1.5 asks for 24, is held to 20 and scales by 1.25.
void CanvasView::zoomBy(double factor)
{
    const double current = ExtractScale(transform()).width();
    const double target = std::min(kMaxZoom, std::max(kMinZoom, current * factor));
    if (!(current > 0))
        return;
    scale(target / current, target / current);
    Q_EMIT zoomed(target);
}

void CanvasView::wheelEvent(QWheelEvent *event)
{
    // One notch forward gives 1.0015 to the power 120, about 1.2, and one back about 0.84; a
    // purely horizontal turn gives 1.
    zoomBy(std::pow(kZoomPerWheelUnit, event->angleDelta().y()));
    event->accept();
}

CanvasWindow::CanvasWindow(QWidget *parent)
    : QWidget(parent)
    , m_scene(new QGraphicsScene(kSceneRect, this))
    , m_view(new CanvasView(m_scene))
    , m_overlay(new HandleOverlay)
{
    setWindowTitle(tr("Lumivex canvas"));
    // Few items, and the overlay's bounding rectangle follows its target: a BSP index would only go stale.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_items = populateScene(m_scene);
    m_scene->addItem(m_overlay);
    m_items.heavy->setCacheType(CacheDeferred);

    // Without the guard a handle drag stops once the pointer leaves the window.
    m_view->viewport()->installEventFilter(new GraphicsViewportMouseGuard(m_view));

    m_transformPanel = new TransformPanel(m_view);
    m_effectsPanel = new EffectsPanel;
    m_cachePanel = new CachePanel(m_items.heavy);
    auto *hint = new QLabel(tr("Click an item to select it. Handles resize (Shift keeps the aspect ratio), the "
                               "round handle rotates (Shift snaps to 15 degrees), the wheel zooms."));
    hint->setWordWrap(true);

    auto *sideColumn = new QWidget;
    sideColumn->setFixedWidth(kSideWidth);
    auto *side = new QVBoxLayout(sideColumn);
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(m_transformPanel);
    side->addWidget(m_effectsPanel);
    side->addWidget(m_cachePanel);
    side->addWidget(hint);
    side->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    // The layout gives the view its parent, and with it an owner.
    layout->addWidget(m_view, 1);
    layout->addWidget(sideColumn);

    connect(m_scene, &QGraphicsScene::selectionChanged, this, &CanvasWindow::selectionChanged);
    connect(m_overlay, &HandleOverlay::edited, m_transformPanel, &TransformPanel::refresh);
    connect(m_view, &CanvasView::zoomed, this, [this](double scale) {
        m_overlay->setViewScale(scale);
        m_transformPanel->refresh();
    });
    resize(1120, 680);
}

void CanvasWindow::centreCanvas()
{
    // Starts as a null rectangle, which a union ignores, so the scene origin does not pull the
    // centre.
    QRectF content;
    for (const CanvasItem *item :
         { static_cast<CanvasItem *>(m_items.card), static_cast<CanvasItem *>(m_items.image),
           static_cast<CanvasItem *>(m_items.ellipse), static_cast<CanvasItem *>(m_items.heavy) })
        content |= item->sceneBoundingRect();
    m_view->centerOn(content.center());
}

void CanvasWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only now does the viewport have its final size to centre in.
    if (!m_centred) {
        m_centred = true;
        centreCanvas();
    }
}

CanvasWindow::~CanvasWindow()
{
    // The scene goes with this widget's children, after the panels it would otherwise still notify.
    m_scene->disconnect(this);
    m_overlay->setTarget(nullptr);
}

void CanvasWindow::selectionChanged()
{
    const QList<QGraphicsItem *> selected = m_scene->selectedItems();
    // The cast holds only while every selectable item in the scene is a CanvasItem. With several
    // selected, first() is just one of them, as selectedItems() promises no order.
    CanvasItem *item = selected.isEmpty() ? nullptr : static_cast<CanvasItem *>(selected.first());
    m_overlay->setTarget(item);
    m_transformPanel->setItem(item);
    m_effectsPanel->setItem(item);
}
