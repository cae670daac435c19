// Noise pass cost against the straightforward double-precision walk and against the memory floor (one
// read-modify-write of the same pixels), and the whole effect against the same scene drawn without it, at
// zoom 1 and at zoom 3 (where the effect renders and noises nine times the device pixels). The effect output
// cache is off: the effect renders and noises on every paint (bench_EffectFrames measures what it keeps).
#include "BenchRatio.h"

#include <Lumivex/GraphicsEffects.h>

#include "NoiseKernel_p.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>

#include <cstdint>
#include <random>

namespace
{
constexpr int kSide = 2048;

enum class Content { Opaque, Gradient, HalfHidden };
const char *const kContentNames[] = { "opaque", "gradient", "half transparent" };

// Premultiplied pixels: channels never exceed alpha.
QImage makeImage(Content content)
{
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    // The seed is fixed, so the four benchmarks of one content start from identical pixels and
    // their times can be compared.
    std::mt19937 random(20240611);
    for (int y = 0; y < kSide; ++y) {
        auto *row = reinterpret_cast<std::uint32_t *>(image.scanLine(y));
        for (int x = 0; x < kSide; ++x) {
            // Gradient runs from hidden at the left edge to opaque at the right: x = 1024 gives
            // 1024 * 255 / 2047 = 127. HalfHidden hides about every second pixel and gives the
            // others an alpha of 1 to 255.
            int alpha = 255;
            if (content == Content::Gradient)
                alpha = x * 255 / (kSide - 1);
            else if (content == Content::HalfHidden)
                alpha = (random() & 1) != 0 ? 0 : 1 + int(random() % 255);
            // The remainder by alpha + 1 keeps a channel within 0 to alpha; at alpha 0 only 0 is
            // left.
            auto channel = [&] { return std::uint32_t(random() % std::uint32_t(alpha + 1)); };
            row[x] = (std::uint32_t(alpha) << 24) | (channel() << 16) | (channel() << 8) | channel();
        }
    }
    return image;
}

// The walk exactly as written down: double arithmetic per visible pixel.
void literalNoise(QImage &image, const std::vector<int> &table)
{
    // Restarted from the seed in every call, so a pass depends on earlier ones only through the
    // pixels they left.
    std::uint32_t state = lumivex_detail::kNoiseSeed;
    const int n = int(table.size());
    // A pixel uses three neighbouring entries, cursor to cursor + 2, so n - 3 is the last usable
    // start and the table needs at least three entries.
    int cursor = lumivex_detail::noiseRandom(state, 0, n - 3);
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<std::uint32_t *>(image.scanLine(y));
        const int width = image.width();
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            const int alpha = int(p >> 24);
            // Skipping hidden pixels avoids dividing by k = 0 below. The cursor stays put too:
            // only visible pixels consume noise, so what a pixel gets depends on how many visible
            // ones precede it.
            if (alpha == 0)
                continue;
            const double k = alpha / 255.0;
            std::uint32_t out = p & 0xff000000u;
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                // Undoing the premultiplication rounds, while redoing it truncates. Alpha 51 makes
                // k = 0.2: a channel of 20 becomes 100, noise of 7 makes it 107, and 107 * 0.2 =
                // 21.4 is stored as 21. The clamp to 255 keeps the stored value from exceeding
                // alpha.
                const int u = int(int((p >> shift) & 0xff) / k + 0.5);
                int s = u + table[cursor + c];
                s = s >= 256 ? 255 : (s <= 0 ? 0 : s);
                out |= std::uint32_t(int(s * k)) << shift;
            }
            row[x] = out;
            cursor += 3;
            // A triple that would run past the end is not split: the walk jumps to a new random
            // start.
            if (cursor > n - 3)
                cursor = lumivex_detail::noiseRandom(state, 0, n - 3);
        }
    }
}

// The effect's own level at opacity 0.7.
GraphicsEffectGradientNoise::NoiseEffect &noiseAtLevel19()
{
    // Built on the first call and shared by the benchmarks that need noise; the level is set on
    // every call, so no caller relies on an earlier one.
    static GraphicsEffectGradientNoise::NoiseEffect noise;
    noise.setLevel(19);
    return noise;
}

void ApplyNoise(benchmark::State &state, Content content)
{
    QImage image = makeImage(content);
    auto &noise = noiseAtLevel19();
    for (auto _ : state) {
        noise.applyNoise(image);
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
}

void PortableKernel(benchmark::State &state, Content content)
{
    QImage image = makeImage(content);
    auto &noise = noiseAtLevel19();
    for (auto _ : state) {
        std::uint32_t generator = 0;
        const lumivex_detail::NoiseImage pixels { image.bits(), image.width(), image.height(),
                                                  std::ptrdiff_t(image.bytesPerLine()) };
        lumivex_detail::applyNoiseKernel(lumivex_detail::NoiseKernel::Portable, pixels, noise.table().data(),
                                         int(noise.table().size()), generator);
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
}

void Literal(benchmark::State &state, Content content)
{
    QImage image = makeImage(content);
    auto &noise = noiseAtLevel19();
    // The image is not rebuilt between passes: each adds noise to the last result. The walk keeps
    // alpha, so the same pixels are skipped every time.
    for (auto _ : state) {
        literalNoise(image, noise.table());
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
}

// The memory floor: touch every pixel once, alpha kept.
void ReadModifyWrite(benchmark::State &state, Content content)
{
    QImage image = makeImage(content);
    for (auto _ : state) {
        auto *p = reinterpret_cast<std::uint32_t *>(image.bits());
        const std::size_t count = std::size_t(image.sizeInBytes()) / 4;
        // Flips the lowest bit of red, green and blue. Hidden pixels are touched too, so the floor
        // does the same work for every content. A flat index works because rows of 32-bit pixels
        // have no padding.
        for (std::size_t i = 0; i < count; ++i)
            p[i] ^= 0x00010101u;
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
}

void SceneRender(benchmark::State &state, bool withEffect, int zoom)
{
    QGraphicsScene scene;
    scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    auto *item = new QGraphicsRectItem(0, 0, 400, 300);
    item->setBrush(QColor(40, 120, 200));
    item->setPen(Qt::NoPen);
    // Set with and without the effect, so both variants blend the same translucent item.
    item->setOpacity(0.7);
    if (withEffect)
        item->setGraphicsEffect(new GraphicsEffectGradientNoise);
    scene.addItem(item);
    QImage target(400 * zoom, 300 * zoom, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(0);
        QPainter painter(&target);
        painter.scale(zoom, zoom);
        // Source and target are the same logical rectangle; the zoom comes from the painter's
        // scale alone. At zoom 3 the item covers 1200 x 900 pixels.
        scene.render(&painter, QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300));
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
} // namespace

int main(int argc, char **argv)
{
    // QApplication picks its platform plugin during construction, so the variable has to be set
    // before that. A value already in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The effect's rendering itself, on every paint: bench_EffectFrames measures the kept outputs.
    SetEffectOutputCacheBudget(0);

    std::vector<lumivex_bench::Ratio> ratios;
    for (Content content : { Content::Opaque, Content::Gradient, Content::HalfHidden }) {
        const std::string name = kContentNames[int(content)];
        const std::string ours = "applyNoise/" + name;
        const std::string portable = "portable kernel/" + name;
        const std::string literal = "literal/" + name;
        const std::string floor = "read-modify-write/" + name;
        benchmark::RegisterBenchmark(ours.c_str(), ApplyNoise, content)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(portable.c_str(), PortableKernel, content)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(literal.c_str(), Literal, content)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(floor.c_str(), ReadModifyWrite, content)->Unit(benchmark::kMillisecond);
        // The label reads second name over first; both have to match the registered names.
        ratios.push_back({ ours, literal, "literal / applyNoise" });
        ratios.push_back({ portable, literal, "literal / portable kernel" });
        ratios.push_back({ floor, ours, "applyNoise / memory floor (cost in floor passes)" });
    }
    constexpr int kZoom = 3;
    benchmark::RegisterBenchmark("scene render/with noise", SceneRender, true, 1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("scene render/plain", SceneRender, false, 1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("scene render/with noise, zoom 3", SceneRender, true, kZoom)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("scene render/plain, zoom 3", SceneRender, false, kZoom)
        ->Unit(benchmark::kMicrosecond);
    ratios.push_back({ "scene render/plain", "scene render/with noise", "with noise / plain (cost of the effect)" });
    ratios.push_back({ "scene render/plain, zoom 3", "scene render/with noise, zoom 3",
                       "with noise / plain at zoom 3 (cost of the effect)" });
    // Zoom 3 has nine times the device pixels, hence the factor 1/9: a frame that takes nine times
    // as long comes out as 1.
    ratios.push_back({ "scene render/with noise", "scene render/with noise, zoom 3",
                       "with noise, cost per device pixel at zoom 3 / at zoom 1", 1.0 / (kZoom * kZoom) });
    // The literal walk's own time varies by a third from run to run on a shared machine.
    lumivex_bench::InterleavedArguments args(argc, argv, 5);
    return lumivex_bench::runWithRatios(args.argc(), args.argv(), ratios);
}
