// Frame cost (update, physics, animation) of the project's tower-defence scene with 50, 100, 200 and 400 live
// enemies while the helicopter fires, and the cost each enemy adds: the frame minus the same scene with no
// enemy, divided by the number of enemies. All five scenes stay alive and are stepped in turns (the benchmark
// runs interleaved), each run over many frames so that the physics steps (one frame in six or so) weigh in
// as they do in play. The goal is a cost per enemy at 400 within 1.2 times the one at 50.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "arstage/spawn_script.h"
#include "flight/player.h"
#include "modes/towerdefence/enemy_soldier.h"
#include "modes/towerdefence/enemy_vehicle.h"
#include "modes/towerdefence/gameplay.h"
#include "modes/towerdefence/health_bar.h"
#include "modes/towerdefence/tower.h"
#include "platform/core/content_library.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"
#include "platform/weapons/launcher.h"

namespace rs {
namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kFramesPerRun = 300;
constexpr int kEnemyCounts[] = {0, 50, 100, 200, 400};

void MakeUnbreakable(HealthBar* hb) {
    if (hb) hb->maxHealth = hb->currHealth = 1e9f;
}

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
    for (Transform* enemy : game->enemyHolder->transform().children()) {
        if (auto* soldier = enemy->gameObject().GetComponent<Enemy_Soldier>())
            MakeUnbreakable(soldier->hb.get());
        if (auto* vehicle = enemy->gameObject().GetComponent<Enemy_Vehicle>())
            MakeUnbreakable(vehicle->hb.get());
    }
    Player* player = world->FindObjectOfType<Player>();
    if (!player || player->launcherList.empty()) std::abort();
    player->shoot = true;
    world->StepSeconds(1.0f, kDt);  // the first bullets in the air
    int shots = 0;
    for (const Ref<Launcher>& launcher : player->launcherList)
        shots += launcher ? launcher->shotsFired() : 0;
    if (shots == 0) std::abort();
    return world;
}

/// Every scene, alive through the whole run.
std::map<int, std::unique_ptr<World>>& Scenes() {
    static std::map<int, std::unique_ptr<World>> scenes;
    return scenes;
}

void BM_TowerDefenceFrames(benchmark::State& state) {
    const int enemies = static_cast<int>(state.range(0));
    World& world = *Scenes().at(enemies);
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerRun; ++f)
            world.Step(kDt);
    }
    if (world.Instance<Gameplay>()->enemyHolder->transform().childCount() != enemies)
        state.SkipWithError("an enemy went away during the run");
}
BENCHMARK(BM_TowerDefenceFrames)
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15);

std::string Name(int enemies) {
    return "BM_TowerDefenceFrames/" + std::to_string(enemies);
}

/// Microseconds each enemy adds to a frame, repetition by repetition.
std::vector<double> PerEnemy(const bench::Samples& samples, int enemies) {
    return bench::PerRepetition(samples, {Name(enemies), Name(0)}, [&](const std::vector<double>& ms) {
        return (ms[0] - ms[1]) * 1000.0 / kFramesPerRun / enemies;
    });
}

void Report(const bench::Samples& samples) {
    std::printf(
        "\nTower-defence frame with live enemies, helicopter firing (min / median / max over the "
        "repetitions):\n");
    for (int n : kEnemyCounts) {
        std::vector<double> frame;
        for (double ms : samples.count(Name(n)) ? samples.at(Name(n)) : std::vector<double>{})
            frame.push_back(ms / kFramesPerRun);
        std::printf("  %3d enemies: frame %s", n, bench::Format(bench::SpreadOf(frame), 3, " ms").c_str());
        if (n > 0)
            std::printf(", per enemy %s",
                        bench::Format(bench::SpreadOf(PerEnemy(samples, n)), 2, " us").c_str());
        std::printf("\n");
    }
    const bench::Spread ratio = bench::SpreadOf(
        bench::PerRepetition(samples, {Name(400), Name(50), Name(0)}, [](const std::vector<double>& ms) {
            const double at400 = (ms[0] - ms[2]) / 400.0, at50 = (ms[1] - ms[2]) / 50.0;
            return at50 > 0 ? at400 / at50 : 0.0;
        }));
    std::printf("per-enemy cost at 400 / at 50: %s (goal <= 1.2x)\n", bench::Format(ratio).c_str());
}

}  // namespace
}  // namespace rs

// For a profiler: the frames of one scene, untimed, in a function of their own so that a tool can count only
// them (valgrind --tool=callgrind --collect-atstart=no --toggle-collect=ProfiledFrames).
extern "C" [[gnu::noinline]] void ProfiledFrames(rs::World& world, int frames) {
    for (int f = 0; f < frames; ++f)
        world.Step(rs::kDt);
}

int main(int argc, char** argv) {
    // --profile=N[,FRAMES]: only the scene with N enemies, stepped FRAMES (600) frames, nothing measured.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with("--profile=")) continue;
        int enemies = -1, frames = 600;
        if (std::sscanf(argv[i] + 10, "%d,%d", &enemies, &frames) < 1 || enemies < 0 || frames < 0) {
            std::fprintf(stderr, "bench_towerdefence: --profile=N[,FRAMES] wants N >= 0 enemies\n");
            return 2;
        }
        auto world = rs::PlayingScene(enemies);
        ProfiledFrames(*world, frames);
        return 0;
    }
    for (int n : rs::kEnemyCounts)
        rs::Scenes()[n] = rs::PlayingScene(n);
    const rs::bench::Samples samples = rs::bench::RunInterleaved(argc, argv);
    rs::Report(samples);
    rs::Scenes().clear();
    benchmark::Shutdown();
    return 0;
}
