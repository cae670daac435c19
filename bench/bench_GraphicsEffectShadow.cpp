// One frame of a 400 x 300 item with the shadow, against Qt's own drop shadow with the same blur and no
// offset, and against no effect. First arg 1: the item repaints every frame, so the effect's source pixmap
// is rendered afresh; 0: Qt's effect source cache hands both effects the previous frame's pixmap.
// Second arg: the frame is a 480 x 380 image around the item (0) or a 1280 x 800 viewport (1). The
// distinction is glibc's: its heap trim threshold follows the largest block freed so far, and the small
// frame leaves it just below what one shadow paint holds at its peak (three images), so every frame
// gives its pages back and faults them in again. A viewport-sized frame, as in an application, does not.
#include "BenchRatio.h"

#include <Lumivex/GraphicsEffects.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>

#include <string>

namespace
{
const QRectF kSceneRect(0, 0, 480, 380);
const QSize kViewportSize(1280, 800);
const QRectF kItemRect(40, 40, 400, 300);

enum class Effect { None, Shadow, QtDropShadow };

void frames(benchmark::State &state, Effect which)
{
    const bool repaint = state.range(0) != 0;
    const bool viewport = state.range(1) != 0;
    QGraphicsScene scene(kSceneRect);
    auto *item = new QGraphicsRectItem(kItemRect);
    item->setPen(QPen(Qt::darkBlue, 3));
    item->setBrush(QColor(230, 180, 40));
    scene.addItem(item);
    if (which == Effect::Shadow) {
        auto *shadow = new GraphicsEffectShadow;
        shadow->setDistance(4);
        shadow->setBlurRadius(10);
        item->setGraphicsEffect(shadow);
    } else if (which == Effect::QtDropShadow) {
        auto *shadow = new QGraphicsDropShadowEffect;
        shadow->setBlurRadius(10);
        shadow->setOffset(0, 0);
        item->setGraphicsEffect(shadow);
    }

    const QRectF target = viewport ? QRectF(QPointF(0, 0), QSizeF(kViewportSize)) : kSceneRect;
    const QRectF source = viewport ? target : kSceneRect;
    QImage frame(target.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        if (repaint)
            item->update();
        frame.fill(Qt::white);
        QPainter painter(&frame);
        scene.render(&painter, target, source);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetLabel(std::string(repaint ? "item repaints" : "source cached") + (viewport ? ", viewport frame" : ""));
}

void ShadowFrame(benchmark::State &state)
{
    frames(state, Effect::Shadow);
}

void QtDropShadowFrame(benchmark::State &state)
{
    frames(state, Effect::QtDropShadow);
}

void PlainFrame(benchmark::State &state)
{
    frames(state, Effect::None);
}
} // namespace

BENCHMARK(ShadowFrame)->ArgsProduct({ { 1, 0 }, { 0, 1 } })->Unit(benchmark::kMicrosecond);
BENCHMARK(QtDropShadowFrame)->ArgsProduct({ { 1, 0 }, { 0, 1 } })->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainFrame)->ArgsProduct({ { 1, 0 }, { 0, 1 } })->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return lumivex_bench::runWithRatios(
        argc, argv,
        { { "ShadowFrame/1/0", "QtDropShadowFrame/1/0", "Qt drop shadow / shadow, item repaints" },
          { "ShadowFrame/0/0", "QtDropShadowFrame/0/0", "Qt drop shadow / shadow, source cached" },
          { "ShadowFrame/1/1", "QtDropShadowFrame/1/1", "Qt drop shadow / shadow, item repaints, viewport" },
          { "ShadowFrame/0/1", "QtDropShadowFrame/0/1", "Qt drop shadow / shadow, source cached, viewport" },
          { "ShadowFrame/1/0", "PlainFrame/1/0", "no effect / shadow, item repaints" },
          { "ShadowFrame/0/0", "PlainFrame/0/0", "no effect / shadow, source cached" } });
}
