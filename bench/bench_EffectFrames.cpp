// Whole frames of a shown 1000 x 800 view holding 20 items of 200 x 150, each item through one effect (or
// none), repainted synchronously as a canvas repaints far more often than its items change. Static: nothing
// changes between frames. Scroll: the view scrolls by whole device pixels before each frame (wrapping
// around), and the whole viewport repaints, as in a view that updates fully. Subjects: no effect, the
// shadow, Qt's drop shadow with the same blur and no offset, and the noise with the items at opacity 0.7.
// The Static ones also report how much the process grew over 50 frames (rss_growth_MiB): whatever the
// effects keep between frames must stay bounded.
//
// The process is warmed once before anything is measured, as bench_GraphicsEffectShadow explains: images of
// some hundred KiB come from fresh pages until glibc has seen a larger block freed.
#include "BenchRatio.h"

#include <Lumivex/GraphicsEffects.h>

#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsSimpleTextItem>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QScrollBar>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
const QSize kViewSize(1000, 800);
const QSizeF kItemSize(200, 150);
constexpr int kColumns = 5;
constexpr int kRows = 4;
// Room to scroll: the scene is larger than the view.
const QRectF kSceneRect(0, 0, 1600, 1200);
constexpr int kScrollStep = 3;
constexpr int kRssFrames = 50;

enum class Subject { Plain, Shadow, QtDropShadow, Noise };
const char *const kSubjectNames[] = { "Plain", "Shadow", "QtDropShadow", "Noise" };

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0.0;
    return fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Canvas {
    QGraphicsScene scene { kSceneRect };
    std::unique_ptr<QGraphicsView> view;

    explicit Canvas(Subject subject)
    {
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                auto *item = new QGraphicsRectItem(QRectF(QPointF(30 + column * 300, 30 + row * 280), kItemSize));
                item->setPen(QPen(Qt::darkBlue, 3));
                QLinearGradient fill(item->rect().topLeft(), item->rect().bottomRight());
                fill.setColorAt(0, QColor(230, 180, 40));
                fill.setColorAt(1, QColor(240, 120, 60));
                item->setBrush(fill);
                scene.addItem(item);
                // A caption, as canvas items carry: a child, so part of what an effect renders.
                auto *caption
                    = new QGraphicsSimpleTextItem(QStringLiteral("Item %1").arg(row * kColumns + column), item);
                caption->setPos(item->rect().topLeft() + QPointF(12, 10));
                if (subject == Subject::Shadow) {
                    auto *shadow = new GraphicsEffectShadow;
                    shadow->setDistance(4);
                    shadow->setBlurRadius(10);
                    item->setGraphicsEffect(shadow);
                } else if (subject == Subject::QtDropShadow) {
                    auto *shadow = new QGraphicsDropShadowEffect;
                    shadow->setBlurRadius(10);
                    shadow->setOffset(0, 0);
                    item->setGraphicsEffect(shadow);
                } else if (subject == Subject::Noise) {
                    item->setOpacity(0.7);
                    item->setGraphicsEffect(new GraphicsEffectGradientNoise);
                }
            }
        }
        view = std::make_unique<QGraphicsView>(&scene);
        view->setFrameShape(QFrame::NoFrame);
        view->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(kViewSize);
        view->show();
        QApplication::processEvents();
        view->horizontalScrollBar()->setValue(0);
        view->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
    }

    void frame() { view->viewport()->repaint(); }

    void scroll()
    {
        QScrollBar *bar = view->verticalScrollBar();
        const int next = bar->value() + kScrollStep;
        bar->setValue(next > bar->maximum() ? bar->minimum() : next);
    }
};

void frames(benchmark::State &state, Subject subject, bool scrolling)
{
    Canvas canvas(subject);
    if (!scrolling) {
        canvas.frame();
        const double first = residentMiB();
        for (int i = 1; i < kRssFrames; ++i)
            canvas.frame();
        state.counters["rss_growth_MiB"] = residentMiB() - first;
    }
    for (auto _ : state) {
        if (scrolling)
            canvas.scroll();
        canvas.frame();
    }
}

std::string benchName(bool scrolling, Subject subject)
{
    return std::string("EffectFrames/") + (scrolling ? "Scroll/" : "Static/") + kSubjectNames[int(subject)];
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        QImage backingStore(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        backingStore.fill(0u);
        benchmark::DoNotOptimize(backingStore.constBits());
    }
    const Subject subjects[] = { Subject::Plain, Subject::Shadow, Subject::QtDropShadow, Subject::Noise };
    for (bool scrolling : { false, true }) {
        for (Subject subject : subjects) {
            benchmark::RegisterBenchmark(benchName(scrolling, subject).c_str(), [=](benchmark::State &state) {
                frames(state, subject, scrolling);
            })->Unit(benchmark::kMicrosecond);
        }
    }
    // Frames differ by less than a shared machine drifts over a run.
    lumivex_bench::InterleavedArguments args(argc, argv, 5);
    std::vector<lumivex_bench::Ratio> ratios;
    for (bool scrolling : { false, true }) {
        const std::string plain = benchName(scrolling, Subject::Plain);
        for (Subject subject : { Subject::Shadow, Subject::QtDropShadow, Subject::Noise })
            ratios.push_back({ plain, benchName(scrolling, subject),
                               std::string(kSubjectNames[int(subject)]) + " / plain: the effect's cost per frame" });
        ratios.push_back({ benchName(scrolling, Subject::QtDropShadow), benchName(scrolling, Subject::Shadow),
                           "shadow / Qt drop shadow" });
    }
    return lumivex_bench::runWithRatios(args.argc(), args.argv(), ratios);
}
