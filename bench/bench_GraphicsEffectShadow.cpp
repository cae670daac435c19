// One frame of a 400 x 300 item with the shadow, against Qt's own drop shadow with the same blur and no
// offset, and against no effect. First arg 1: the item repaints every frame, so each effect renders its
// source afresh; 0: it does not, and Qt's effect source cache hands its drop shadow the previous frame's
// pixmap (ours renders its source itself on every paint). The effect output cache is off: this measures
// the rendering, bench_EffectFrames the kept outputs. Second arg: the target's device pixel ratio,
// the scene drawn 1:1 in logical units. At ratio 2 ours works on physical pixels, four times as many as
// the logical-resolution pixmap Qt's drop shadow blurs there and then draws scaled up.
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

#include <string>
#include <utility>
#include <vector>

namespace
{
const QRectF kSceneRect(0, 0, 480, 380);
const QRectF kItemRect(40, 40, 400, 300);

enum class Effect { None, Shadow, QtDropShadow };

void frames(benchmark::State &state, Effect which)
{
    const bool repaint = state.range(0) != 0;
    const int ratio = int(state.range(1));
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

    QImage frame(kSceneRect.size().toSize() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        if (repaint)
            item->update();
        frame.fill(Qt::white);
        QPainter painter(&frame);
        scene.render(&painter, kSceneRect, kSceneRect);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetLabel(std::string(repaint ? "item repaints" : "item unchanged") + ", pixel ratio "
                   + std::to_string(ratio));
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

void frameArgs(benchmark::internal::Benchmark *bench)
{
    bench->ArgNames({ "repaint", "ratio" })->Unit(benchmark::kMicrosecond);
    for (int ratio : { 1, 2 }) {
        for (int repaint : { 1, 0 })
            bench->Args({ repaint, ratio });
    }
}
} // namespace

BENCHMARK(ShadowFrame)->Apply(frameArgs);
BENCHMARK(QtDropShadowFrame)->Apply(frameArgs);
BENCHMARK(PlainFrame)->Apply(frameArgs);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The effect's rendering itself, on every paint: bench_EffectFrames measures the kept outputs.
    SetEffectOutputCacheBudget(0);
    // The warm-up described above: one full-HD frame made and dropped.
    {
        QImage backingStore(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        backingStore.fill(0u);
        benchmark::DoNotOptimize(backingStore.constBits());
    }
    // The two effects differ by a few per cent, less than a shared machine's drift over a run.
    lumivex_bench::InterleavedArguments args(argc, argv, 9);
    // Each comparison at pixel ratio 1 and 2 side by side: the claim is that ours costs no more against Qt
    // at ratio 2 than at ratio 1.
    std::vector<lumivex_bench::Ratio> ratios;
    for (const auto &baseline : { std::make_pair("QtDropShadowFrame", "Qt drop shadow / shadow"),
                                  std::make_pair("PlainFrame", "no effect / shadow") }) {
        for (int repaint : { 1, 0 }) {
            for (int ratio : { 1, 2 }) {
                const std::string suffix = "/repaint:" + std::to_string(repaint) + "/ratio:" + std::to_string(ratio);
                const std::string when = repaint != 0 ? ", item repaints" : ", item unchanged";
                ratios.push_back({ "ShadowFrame" + suffix, baseline.first + suffix,
                                   baseline.second + when + ", pixel ratio " + std::to_string(ratio) });
            }
        }
    }
    return lumivex_bench::runWithRatios(args.argc(), args.argv(), ratios);
}
