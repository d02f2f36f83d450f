// Runs the registered benchmarks with their repetitions interleaved and keeps the fastest time of each, so
// that a benchmark can compare itself with a reference measured in the same run: load from other programs on
// the machine then weighs on both sides alike.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace rs::bench {

/// Fastest adjusted real time of each benchmark function (in its own time unit), by function name.
using FastestTimes = std::map<std::string, double>;

inline FastestTimes RunInterleaved(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    struct FastestReporter : benchmark::ConsoleReporter {
        FastestTimes fastest;
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& r : runs) {
                if (r.run_type != Run::RT_Iteration) continue;
                const std::string& name = r.run_name.function_name;
                const double t = r.GetAdjustedRealTime();
                if (!fastest.count(name) || t < fastest[name]) fastest[name] = t;
            }
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return reporter.fastest;
}

}  // namespace rs::bench
