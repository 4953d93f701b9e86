// Helpers shared by the benchmark programs: a reporter that keeps the time of
// every case of the run it shows, so that a program can print ratios of
// figures measured in that same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace velmark::bench {

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the fastest repetition of each case (see Fastest), or the one
    // run of a case without repetitions.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations <= 0) continue;
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!fastest && !single) continue;
            const double n = static_cast<double>(run.iterations);
            figures_[run.run_name.function_name] = {run.cpu_accumulated_time / n, run.real_accumulated_time / n};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds of processor time per iteration of the named case (the
    // figure the ratios use: on a shared machine it does not count the
    // time other processes held the processor); NaN when it did not run.
    double Seconds(const std::string& name) const {
        const auto it = figures_.find(name);
        return it == figures_.end() ? std::nan("") : it->second.cpu;
    }
    // Wall-clock seconds per iteration; NaN when it did not run.
    double WallSeconds(const std::string& name) const {
        const auto it = figures_.find(name);
        return it == figures_.end() ? std::nan("") : it->second.wall;
    }

private:
    struct Figures {
        double cpu, wall;
    };
    std::map<std::string, Figures> figures_;
};

// Repeats a case and reports only its fastest repetition: on a machine
// shared with other work, the least disturbed one.
inline benchmark::internal::Benchmark* Fastest(benchmark::internal::Benchmark* b, int repetitions) {
    return b->Repetitions(repetitions)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

// Runs the registered cases once (honouring the usual --benchmark_* flags)
// with `reporter` showing them. False when the flags were not understood.
// The repetitions of all cases are interleaved in random order, so that a
// spell of other work on a shared machine falls on every case alike
// instead of on the ratio's one side (--benchmark_enable_random_interleaving
// =false turns that off).
inline bool RunCases(int argc, char** argv, RecordingReporter& reporter) {
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

// Prints one ratio of two figures of the run and whether it meets its goal
// (value >= goal when atLeast, else value <= goal); n/a when a figure is
// missing.
inline void PrintRatio(const char* what, double numerator, double denominator, bool atLeast, double goal) {
    if (std::isnan(numerator) || std::isnan(denominator) || !(denominator > 0)) {
        std::printf("  %-52s n/a (a case did not run)\n", what);
        return;
    }
    const double value = numerator / denominator;
    const bool met = atLeast ? value >= goal : value <= goal;
    std::printf("  %-52s %8.3f   goal %s %.3g: %s\n", what, value, atLeast ? ">=" : "<=", goal,
                met ? "met" : "MISSED");
}

}  // namespace velmark::bench
