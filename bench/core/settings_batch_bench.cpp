// A save of six stored settings (what a pause writes) as six durable writes, against the same six keys in one
// batch, on a settings file in the temporary folder.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_ratio.h"
#include "platform/core/stored_settings.h"

namespace rs {
namespace {

constexpr const char* kKeys[] = {"CurrentCoins", "CurrGiftTime", "VideoCoinTime",
                                 "currPlayer",   "AoOn",         "Rated"};

// The process id keeps simultaneous runs apart, while every call within one process yields the
// same path, which is how main finds the file to delete.
std::string BenchFile() {
    return (std::filesystem::temp_directory_path() /
            ("rs_settings_bench_" + std::to_string(getpid()) + ".sqlite"))
        .string();
}

// Shared by both benchmarks, so the batch around the calls is the only difference between them.
void WriteKeys(StoredSettings& s, int value) {
    for (const char* key : kKeys)
        s.SetInt(key, value);
}

void BM_SixSeparateWrites(benchmark::State& state) {
    StoredSettings s(BenchFile());
    int value = 0;
    for (auto _ : state)
        WriteKeys(s, ++value);
}
BENCHMARK(BM_SixSeparateWrites)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_SixWritesInOneBatch(benchmark::State& state) {
    StoredSettings s(BenchFile());
    int value = 0;
    for (auto _ : state) {
        // Declared before the writes and destroyed at the end of each iteration, so opening and
        // closing the batch are both part of the measured time.
        StoredSettings::Batch batch(s);
        WriteKeys(s, ++value);
    }
}
BENCHMARK(BM_SixWritesInOneBatch)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace
}  // namespace rs

int main(int argc, char** argv) {
    using namespace rs::bench;
    const Samples samples = RunInterleaved(argc, argv);
    const std::string file = rs::BenchFile();
    // By now the benchmark functions have returned and their settings objects are gone. SQLite may
    // leave the -wal and -shm files beside the database; removing a name that does not exist is
    // not an error.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(file + suffix);
    if (samples.count("BM_SixSeparateWrites") && samples.count("BM_SixWritesInOneBatch")) {
        // Above 1 means the batch is faster: 30 ms separately against 6 ms in one batch prints
        // 5.0x.
        std::printf(
            "six settings written separately / in one batch (min / median / max): %s\n",
            Format(RatioSpread(samples, "BM_SixSeparateWrites", "BM_SixWritesInOneBatch"), 1).c_str());
    }
    benchmark::Shutdown();
}
