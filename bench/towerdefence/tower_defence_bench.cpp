// Frame cost (update, physics, animation) of the project's tower-defence scene with 50, 100, 200 and 400 live
// enemies, and the cost each enemy adds: the frame minus the same scene with no enemy (measured in the same
// run), divided by the number of enemies. The goal is a cost per enemy at 400 within 1.3 times the one at 50.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "arstage/spawn_script.h"
#include "modes/towerdefence/gameplay.h"
#include "modes/towerdefence/health_bar.h"
#include "modes/towerdefence/tower.h"
#include "platform/core/content_library.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace rs {
namespace {

constexpr float kDt = 1.0f / 60.0f;

/// Fastest mean frame time seen per enemy count, in microseconds.
std::map<int, double>& FrameTimes() {
    static std::map<int, double> times;
    return times;
}

/// The scene as played: the stage placed with the spawn button, the helicopter idle on it, and one wave of
/// `enemies` (two soldiers to one vehicle) running about the tower and shooting at it. The tower does not
/// fall and nothing shoots the enemies, so all of them stay alive.
std::unique_ptr<World> PlayingScene(int enemies) {
    WorldOptions options;
    options.content = std::make_shared<ContentLibrary>(RS_CONTENT_DIR);
    options.logToStderr = false;
    options.seed = 5;
    auto world = std::make_unique<World>(options);
    if (!world->LoadSceneNow("TowerDefence")) std::abort();
    world->StepSeconds(1.0f, kDt);
    Gameplay* game = world->Instance<Gameplay>();
    const int vehicles = enemies / 3;
    game->levelList = {{enemies - vehicles, vehicles}};
    world->System<UiSystem>().ClickWidget("Canvas/Button_Spawn");
    world->Step(kDt);
    HealthBar* towerHealth = game->tower->GetComponent<Tower>()->hb.get();
    towerHealth->maxHealth = towerHealth->currHealth = 1e9f;
    // The banner, then a few seconds for the wave to spread out and its shots to fill the air.
    world->StepSeconds(6.0f, kDt);
    if (game->enemyHolder->transform().childCount() != enemies) std::abort();
    return world;
}

void BM_TowerDefenceFrame(benchmark::State& state) {
    const int enemies = static_cast<int>(state.range(0));
    auto world = PlayingScene(enemies);
    std::int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        world->Step(kDt);
        ++frames;
    }
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    const double perFrame = us / static_cast<double>(frames);
    auto [it, inserted] = FrameTimes().emplace(enemies, perFrame);
    if (!inserted && perFrame < it->second) it->second = perFrame;
    if (world->Instance<Gameplay>()->enemyHolder->transform().childCount() != enemies)
        state.SkipWithError("an enemy went away during the run");
    state.counters["enemies"] = enemies;
}
BENCHMARK(BM_TowerDefenceFrame)
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void Report() {
    const auto& times = FrameTimes();
    const auto base = times.find(0);
    if (base == times.end()) return;
    std::printf("\nTower-defence frame with live enemies (fastest of the repetitions):\n");
    std::printf("  %8s  %12s  %18s\n", "enemies", "frame (ms)", "per enemy (us)");
    std::printf("  %8d  %12.3f  %18s\n", 0, base->second / 1000.0, "(reference)");
    double at50 = 0.0;
    for (const auto& [n, us] : times) {
        if (n == 0) continue;
        const double perEnemy = (us - base->second) / n;
        if (n == 50) at50 = perEnemy;
        std::printf("  %8d  %12.3f  %18.2f", n, us / 1000.0, perEnemy);
        if (at50 > 0.0) std::printf("   %.2fx the figure at 50", perEnemy / at50);
        std::printf("\n");
    }
}

}  // namespace
}  // namespace rs

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rs::Report();
    return 0;
}
