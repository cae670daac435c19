#ifndef LUMIVEX_BENCHRATIO_H
#define LUMIVEX_BENCHRATIO_H

// Shared main() for the benchmark programs: runs the registered benchmarks as usual, then prints each
// declared pair as a ratio, measured in the same process, so figures compare across machines. With
// repetitions (--benchmark_repetitions, best with --benchmark_enable_random_interleaving on a shared
// machine) a benchmark's time is its fastest repetition: the one least disturbed by other load.

#include <benchmark/benchmark.h>

#include <QtCore/QtGlobal>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lumivex_bench
{
struct Ratio {
    std::string subject;
    std::string baseline;
    std::string meaning; // e.g. "direct paint / cache hit": what a number above 1 says
    // Multiplies the printed time ratio: the baseline's work over the subject's, for a ratio per unit of work.
    double perWork = 1.0;
};

class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // Repetitions of one benchmark share its name up to a "/repeats:" suffix.
            std::string name = run.benchmark_name();
            const std::size_t repeats = name.find("/repeats:");
            if (repeats != std::string::npos)
                name.erase(repeats);
            const double time = run.GetAdjustedRealTime();
            auto known = times.find(name);
            if (known == times.end() || time < known->second)
                times[name] = time;
        }
        benchmark::ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// For programs whose subjects differ by less than a shared machine drifts over a run: unless the command
// line sets repetitions, every benchmark runs `repetitions` times, interleaved in random order.
class InterleavedArguments
{
public:
    InterleavedArguments(int argc, char **argv, int repetitions)
        : m_repetitions("--benchmark_repetitions=" + std::to_string(repetitions))
        , m_interleaving("--benchmark_enable_random_interleaving=true")
        , m_args(argv, argv + argc)
    {
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0)
                return;
        }
        m_args.push_back(&m_repetitions[0]);
        m_args.push_back(&m_interleaving[0]);
    }
    int argc() const { return int(m_args.size()); }
    char **argv() { return m_args.data(); }

private:
    std::string m_repetitions;
    std::string m_interleaving;
    std::vector<char *> m_args;
};

inline int runWithRatios(int argc, char **argv, const std::vector<Ratio> &ratios)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Into the context of the JSON output, for the charts that say what they were measured with.
    benchmark::AddCustomContext("qt_version", qVersion());
#if defined(__clang__)
    benchmark::AddCustomContext("compiler", "Clang " __clang_version__);
#elif defined(__GNUC__)
    benchmark::AddCustomContext("compiler", "GCC " __VERSION__);
#endif
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nRatios (same process; > 1 means the subject is faster):\n");
    for (const Ratio &ratio : ratios) {
        auto s = reporter.times.find(ratio.subject);
        auto b = reporter.times.find(ratio.baseline);
        if (s == reporter.times.end() || b == reporter.times.end() || s->second <= 0.0)
            continue;
        std::printf("  %-60s %8.2fx  (%s)\n", ratio.subject.c_str(), ratio.perWork * b->second / s->second,
                    ratio.meaning.c_str());
    }
    return 0;
}
} // namespace lumivex_bench

#endif // LUMIVEX_BENCHRATIO_H
