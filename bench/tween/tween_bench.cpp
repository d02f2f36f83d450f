// One frame of 1,000 running move tweens through the tween library, against a hand-written loop that does
// the same interpolations (elapsed time, ease, lerp, world position write) over the same transforms. Many
// short repetitions (a few milliseconds each), so that most pairs fall between the machine's other work.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdio>
#include <vector>

#include "platform/core/world.h"
#include "platform/tween/tween.h"

namespace rs {
namespace {

constexpr int kTweens = 1000;
// One benchmark iteration covers this many frames, so main divides by it to get the time of a
// single frame.
constexpr int kFramesPerRun = 100;
constexpr float kDt = 1.0f / 60.0f;

std::unique_ptr<World> MakeBenchWorld() {
    WorldOptions options;
    options.logToStderr = false;
    return std::make_unique<World>(options);
}

// Gives the tweens differing directions and distances without random numbers, so both benchmarks
// use the same goals: tween 40 goes to (3, 7, 40).
Vector3 Goal(int i) {
    return {static_cast<float>(i % 37), static_cast<float>(i % 11), static_cast<float>(i)};
}

void BM_Tweens_Library(benchmark::State& state) {
    auto world = MakeBenchWorld();
    for (int i = 0; i < kTweens; ++i) {
        SceneObject& o = world->CreateObject("Mover");
        // Long enough never to finish inside the benchmark.
        Tween::MoveTo(o, {{"position", Goal(i)}, {"time", 1.0e6f}, {"easetype", EaseType::EaseInOutQuad}});
    }
    // One frame runs untimed, so that work done on the tweens' first step stays out of the
    // measurement.
    world->Step(kDt);
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerRun; ++f)
            world->Step(kDt);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Tweens_Library)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(31);

float InOutQuad(float t) {
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t;
    t -= 1.0f;
    return -0.5f * (t * (t - 2.0f) - 1.0f);
}

void BM_Tweens_HandLoop(benchmark::State& state) {
    auto world = MakeBenchWorld();
    struct Hand {
        Transform* t;
        Vector3 from, to;
        float elapsed = 0.0f;
    };
    std::vector<Hand> hands;
    for (int i = 0; i < kTweens; ++i) {
        SceneObject& o = world->CreateObject("Mover");
        // The start position is read once, because the loop overwrites it and every frame
        // interpolates from the original. The pointer is good as long as the world lives.
        hands.push_back({&o.transform(), o.transform().position(), Goal(i)});
    }
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerRun; ++f) {
            // The world is stepped here as well, with as many objects but no tweens, so the cost
            // of a plain frame is on both sides of the ratio.
            world->Step(kDt);
            for (Hand& h : hands) {
                h.elapsed += kDt;
                const float e = InOutQuad(h.elapsed / 1.0e6f);
                h.t->SetPosition(h.from + (h.to - h.from) * e);
            }
        }
        // Makes the compiler treat the written positions as observed, so it cannot drop the
        // writes.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Tweens_HandLoop)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(31);

}  // namespace
}  // namespace rs

int main(int argc, char** argv) {
    using namespace rs::bench;
    const Samples samples = RunInterleaved(argc, argv);
    std::printf(
        "1,000 move tweens, one frame: tween library / hand-written loop (min / median / max): %s "
        "(goal <= 1.5x)\n",
        Format(RatioSpread(samples, "BM_Tweens_Library", "BM_Tweens_HandLoop")).c_str());
    // Turns milliseconds per iteration into microseconds per frame: 5 ms become 5 * 1000 / 100 =
    // 50 us. A benchmark missing from the samples yields an empty list instead of an exception
    // from at().
    auto perFrame = [&](const char* name) {
        std::vector<double> us;
        for (double ms : samples.count(name) ? samples.at(name) : std::vector<double>{})
            us.push_back(ms * 1000.0 / rs::kFramesPerRun);
        return Format(SpreadOf(us), 1, " us");
    };
    std::printf("  per frame through the library: %s\n", perFrame("BM_Tweens_Library").c_str());
    std::printf("  per frame by hand:             %s\n", perFrame("BM_Tweens_HandLoop").c_str());
    benchmark::Shutdown();
}
