// Decomposition cost against Qt's own per-transform work and a straightforward hand-written version.
#include "BenchRatio.h"

#include <Lumivex/Algorithms.h>

#include <cmath>

namespace
{
// The argument picks one of four matrices, so all benchmarks with the same argument work on the
// same input; values outside 0 to 2 give the projective one.
QTransform input(int which)
{
    QTransform rotate45;
    rotate45.rotate(45);
    switch (which) {
    case 0:
        return QTransform();
    case 1:
        // Qt applies the left factor first: scale, then rotate, then translate.
        return QTransform::fromScale(2, 3) * rotate45 * QTransform::fromTranslate(5, 7);
    case 2:
        return QTransform(1, 0, 0.5, 1, 0, 0);
    default:
        // The nonzero third and sixth values, m13 and m23, make this projective.
        return QTransform(1, 0, 0.001, 0, 1, 0.002, 5, 7, 1);
    }
}
// Indexed by the benchmark argument, so the order must match the cases of input() and the range
// must not go past 3.
const char *const kNames[] = { "identity", "rotate 45", "shear", "projective" };

void ExtractScaleBench(benchmark::State &state)
{
    const QTransform t = input(int(state.range(0)));
    for (auto _ : state) {
        QTransform copy = t;
        // Keeps the compiler from working out the result once, ahead of the loop.
        benchmark::DoNotOptimize(copy);
        benchmark::DoNotOptimize(ExtractScale(copy));
    }
    state.SetLabel(kNames[state.range(0)]);
}

// What a host would write by hand: column norms. Cheaper, but it reads shear differently.
void HandWrittenScale(benchmark::State &state)
{
    const QTransform t = input(int(state.range(0)));
    for (auto _ : state) {
        QTransform copy = t;
        benchmark::DoNotOptimize(copy);
        // For the rotate 45 input this gives 2 and 3; for the shear, 1 and about 1.118.
        QSizeF s(std::hypot(copy.m11(), copy.m12()), std::hypot(copy.m21(), copy.m22()));
        benchmark::DoNotOptimize(s);
    }
    state.SetLabel(kNames[state.range(0)]);
}

// Qt's own per-transform work of the same order: one inversion.
void QtInverted(benchmark::State &state)
{
    const QTransform t = input(int(state.range(0)));
    for (auto _ : state) {
        QTransform copy = t;
        benchmark::DoNotOptimize(copy);
        benchmark::DoNotOptimize(copy.inverted());
    }
    state.SetLabel(kNames[state.range(0)]);
}

void SetRotationBench(benchmark::State &state)
{
    const QTransform t = input(int(state.range(0)));
    for (auto _ : state) {
        QTransform copy = t;
        benchmark::DoNotOptimize(copy);
        benchmark::DoNotOptimize(SetRotation(copy, 30.0));
    }
    state.SetLabel(kNames[state.range(0)]);
}
} // namespace

// Both ends are included, so this registers /0 to /3.
BENCHMARK(ExtractScaleBench)->DenseRange(0, 3);
BENCHMARK(HandWrittenScale)->DenseRange(0, 3);
BENCHMARK(QtInverted)->DenseRange(0, 3);
BENCHMARK(SetRotationBench)->DenseRange(0, 3);

int main(int argc, char **argv)
{
    // Pairs are looked up by exact name, so a renamed or filtered-out benchmark drops its ratio
    // without a message.
    return lumivex_bench::runWithRatios(
        argc, argv,
        { { "ExtractScaleBench/1", "QtInverted/1", "Qt inverse / ExtractScale" },
          { "ExtractScaleBench/1", "HandWrittenScale/1", "column norms / ExtractScale" },
          { "SetRotationBench/1", "QtInverted/1", "Qt inverse / SetRotation" } });
}
