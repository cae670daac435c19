// One frame of a 400 x 300 item with the shadow, against Qt's own drop shadow with the same blur and no
// offset, and against no effect. Arg 1: the item repaints every frame, so the effect's source pixmap is
// rendered afresh; 0: Qt's effect source cache hands both effects the previous frame's pixmap.
//
// Both effects allocate images of some hundred KiB on every paint, and glibc serves those from fresh
// pages (a page fault per 4 KiB) until the process has freed a block larger than them, which raises its
// mmap threshold. A running application has long done so (a window's backing store is megabytes); a
// benchmark process has not, and which effect then pays depends on which ran first. So the process is
// warmed once, as a resize of a full-HD window would, before anything is measured.
#include "BenchRatio.h"

#include <Lumivex/GraphicsEffects.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>

namespace
{
const QRectF kSceneRect(0, 0, 480, 380);
const QRectF kItemRect(40, 40, 400, 300);

enum class Effect { None, Shadow, QtDropShadow };

void frames(benchmark::State &state, Effect which)
{
    const bool repaint = state.range(0) != 0;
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

    QImage frame(kSceneRect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        if (repaint)
            item->update();
        frame.fill(Qt::white);
        QPainter painter(&frame);
        scene.render(&painter, kSceneRect, kSceneRect);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetLabel(repaint ? "item repaints" : "source cached");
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

BENCHMARK(ShadowFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(QtDropShadowFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The warm-up described above: one full-HD frame made and dropped.
    {
        QImage backingStore(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        backingStore.fill(0u);
        benchmark::DoNotOptimize(backingStore.constBits());
    }
    // The two effects differ by a few per cent, less than a shared machine's drift over a run.
    lumivex_bench::InterleavedArguments args(argc, argv, 9);
    return lumivex_bench::runWithRatios(
        args.argc(), args.argv(),
        { { "ShadowFrame/1", "QtDropShadowFrame/1", "Qt drop shadow / shadow, item repaints" },
          { "ShadowFrame/0", "QtDropShadowFrame/0", "Qt drop shadow / shadow, source cached" },
          { "ShadowFrame/1", "PlainFrame/1", "no effect / shadow, item repaints" },
          { "ShadowFrame/0", "PlainFrame/0", "no effect / shadow, source cached" } });
}
