// Frame loop cost over 10,000 objects with one trivial per-frame component each, against a plain loop of
// virtual Update calls over the same components; and the cost of starting a scene of 1,000 objects.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/core/content_library.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

// The lightest useful component: one clock lookup and one float addition per Update, so the time
// measured around it is mostly the cost of reaching each component.
class Spinner : public Component {
  public:
    float angle = 0;
    // BM_StartScene1000 sets this field by the name "angle" in its scene JSON, so the two strings
    // must change together.
    static void Reflect(TypeBuilder<Spinner>& t) { t.Field("angle", &Spinner::angle); }
    void Update() override { angle += world().time().deltaTime(); }
};
RS_COMPONENT(Spinner)

namespace {

// Both loops use this count, so their times divide directly; the summary printed by main spells
// out 10,000 in its text and has to follow a change here.
constexpr int kObjects = 10000;

void BM_PlainVirtualLoop(benchmark::State& state) {
    WorldOptions options;
    options.logToStderr = false;
    World world(options);
    std::vector<Component*> components;
    for (int i = 0; i < kObjects; ++i)
        components.push_back(&world.CreateObject("Spinner").AddComponent<Spinner>());
    // One untimed step, as in BM_WorldFrame, keeps first-frame work out of the reference and
    // leaves both benchmarks with the same starting state.
    world.Step(0.001f);
    for (auto _ : state) {
        for (Component* c : components)
            c->Update();
        // Makes the compiler treat the stored angles as read, so it cannot drop or merge the
        // updates of successive iterations.
        benchmark::ClobberMemory();
    }
}
// Iterations and repetitions match BM_WorldFrame, so each of the 15 runs has a partner when
// RatioSpread pairs them by index.
BENCHMARK(BM_PlainVirtualLoop)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(15);

void BM_WorldFrame(benchmark::State& state) {
    WorldOptions options;
    options.logToStderr = false;
    World world(options);
    for (int i = 0; i < kObjects; ++i)
        world.CreateObject("Spinner").AddComponent<Spinner>();
    world.Step(0.001f);  // Start everything
    for (auto _ : state) {
        world.Step(0.001f);  // shorter than a physics step, so only the update passes run
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(15);

// Builds 100 groups of one parent and nine children, 100 * (1 + 9) = 1,000 objects, of which the
// 900 children carry a Spinner. The JSON is prepared once, outside the timing.
void BM_StartScene1000(benchmark::State& state) {
    auto content = std::make_shared<ContentLibrary>();
    nlohmann::json objects = nlohmann::json::array();
    for (int i = 0; i < 100; ++i) {
        nlohmann::json children = nlohmann::json::array();
        for (int k = 0; k < 9; ++k) {
            children.push_back({{"name", "Prop" + std::to_string(k)},
                                {"position", {k, 0, i}},
                                {"components", {{{"type", "Spinner"}, {"angle", k}}}}});
        }
        objects.push_back({{"name", "Group" + std::to_string(i)}, {"children", children}});
    }
    content->AddScene("Big", {{"objects", objects}});
    WorldOptions options;
    options.logToStderr = false;
    options.content = content;
    for (auto _ : state) {
        // A new World per iteration makes every load a first load; its construction and
        // destruction fall inside the timed body as well.
        World world(options);
        world.LoadSceneNow("Big");
        world.Step(1.0f / 60.0f);
        benchmark::DoNotOptimize(world.Roots().size());
    }
}
BENCHMARK(BM_StartScene1000)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(15);

}  // namespace
}  // namespace rs

int main(int argc, char** argv) {
    using namespace rs::bench;
    const Samples samples = RunInterleaved(argc, argv);
    // The frame is the numerator: 60 us against 50 us for the plain loop prints 1.20x. If either
    // benchmark was filtered out there are no pairs and the figures are zero.
    std::printf(
        "frame loop / plain virtual loop over 10,000 objects (min / median / max): %s (goal <= 1.5x)\n",
        Format(RatioSpread(samples, "BM_WorldFrame", "BM_PlainVirtualLoop")).c_str());
    if (auto it = samples.find("BM_StartScene1000"); it != samples.end()) {
        std::printf("start a scene of 1,000 objects, load and first frame: %s (goal <= 50 ms)\n",
                    Format(SpreadOf(it->second), 2, " ms").c_str());
    }
    benchmark::Shutdown();
}
