// Runs the registered benchmarks with their repetitions interleaved in random order and keeps the time of
// every repetition, so that a benchmark compares itself with a reference measured in the same run: the k-th
// run of one is paired with the k-th run of the other, and load from other programs on the machine weighs on
// both sides alike. Figures are printed as min / median / max over the repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace rs::bench {

/// Adjusted real time of every repetition (in the benchmark's own time unit) in the order they ran, by name
/// ("BM_Function" or "BM_Function/arg").
using Samples = std::map<std::string, std::vector<double>>;

struct Spread {
    double min = 0, median = 0, max = 0;
};

/// Min, median and max of `values` (all zero when there are none).
inline Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    return {values.front(), median, values.back()};
}

/// Applies `f` to the k-th repetition of each of `names`, for every k they all have.
template <typename F>
std::vector<double> PerRepetition(const Samples& samples, const std::vector<std::string>& names, F f) {
    size_t count = names.empty() ? 0 : ~size_t{0};
    for (const std::string& name : names) {
        auto it = samples.find(name);
        count = std::min(count, it == samples.end() ? 0 : it->second.size());
    }
    std::vector<double> out;
    std::vector<double> row(names.size());
    for (size_t k = 0; k < count; ++k) {
        for (size_t i = 0; i < names.size(); ++i)
            row[i] = samples.at(names[i])[k];
        out.push_back(f(row));
    }
    return out;
}

/// Ratio of `measured` to `reference`, repetition by repetition.
inline Spread RatioSpread(const Samples& samples, const std::string& measured, const std::string& reference) {
    return SpreadOf(PerRepetition(samples, {measured, reference},
                                  [](const std::vector<double>& t) { return t[1] > 0 ? t[0] / t[1] : 0.0; }));
}

/// "min / median / max" with `decimals` decimals and `unit` after each figure.
inline std::string Format(Spread s, int decimals = 2, const char* unit = "x") {
    char text[128];
    std::snprintf(text, sizeof text, "%.*f%s / %.*f%s / %.*f%s", decimals, s.min, unit, decimals, s.median,
                  unit, decimals, s.max, unit);
    return text;
}

inline Samples RunInterleaved(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    struct SampleReporter : benchmark::ConsoleReporter {
        Samples samples;
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& r : runs) {
                if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
                std::string name = r.run_name.function_name;
                if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
                samples[name].push_back(r.GetAdjustedRealTime());
            }
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return reporter.samples;
}

}  // namespace rs::bench
