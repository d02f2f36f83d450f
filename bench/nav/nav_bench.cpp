// Nearest-point queries on a tower-defence stage: NavMesh::SamplePosition against Detour's own
// nearest-polygon query on the same mesh, with the same reach test.
#include <benchmark/benchmark.h>
#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include "bench_ratio.h"

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "platform/core/world.h"
#include "platform/nav/nav_mesh.h"

namespace rs {
namespace {

constexpr int kQueries = 4096;
// Used both as Detour's box half-extent and as the greatest accepted distance, so both benchmarks
// apply the same limit.
constexpr float kReach = 2.0f;

/// A 30 x 30 floor around a tower, a ring of walls with gaps, scattered crates and a raised deck.
NavMeshSourceGeometry TowerDefenceStage() {
    NavMeshSourceGeometry g;
    const Matrix4x4 id = Matrix4x4::identity();
    // Centre, then full size: 0.2 thick around y = -0.1, so the floor's top lies at y = 0 and the
    // boxes below stand on it.
    g.AddBox(id, {0, -0.1f, 0}, {30, 0.2f, 30});
    g.AddBox(id, {0, 2, 0}, {2, 4, 2});
    // Eight walls, 45 degrees apart and 7 from the centre. An octagon at that distance has sides
    // of about 5.8, so walls 4 long leave gaps of about 1.8 between them.
    for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * 45.0f;
        g.AddBox(Matrix4x4::TRS({0, 0.5f, 0}, Quaternion::Euler(0, a, 0), {1, 1, 1}), {0, 0, 7},
                 {4, 1, 0.4f});
    }
    // The fixed seed puts the crates in the same places on every run, so timings from different
    // runs are for the same mesh.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> where(-13.0f, 13.0f);
    for (int i = 0; i < 40; ++i)
        g.AddBox(id, {where(rng), 0.25f, where(rng)}, {0.8f, 0.5f, 0.8f});
    // Covers 7 to 13 in x and z with its top at 0.3, above the agent's climb of 0.2, so the deck
    // cannot be stepped onto from the floor.
    g.AddBox(id, {10, 0.15f, 10}, {6, 0.3f, 6});
    return g;
}

struct Stage {
    Stage() {
        WorldOptions options;
        options.logToStderr = false;
        world = std::make_unique<World>(options);
        NavMeshBuildSettings s;
        s.agentRadius = 0.3f;
        s.agentHeight = 1.0f;
        s.agentClimb = 0.2f;
        s.minRegionArea = 1.0f;
        // Without a mesh there is nothing to compare, so a failed build ends the program at once.
        if (!world->System<NavMesh>().Build(TowerDefenceStage(), s)) std::abort();
        std::mt19937 rng(11);
        // The points reach 1 beyond the floor's edge at 15 and up to 3 above it, further than
        // kReach, so the mix contains misses as well as hits.
        std::uniform_real_distribution<float> xz(-16.0f, 16.0f), y(-0.5f, 3.0f);
        for (int i = 0; i < kQueries; ++i)
            points.push_back({xz(rng), y(rng), xz(rng)});
    }
    std::unique_ptr<World> world;
    std::vector<Vector3> points;
};

Stage& TheStage() {
    static Stage stage;
    return stage;
}

void BM_DetourNearestPoly(benchmark::State& state) {
    Stage& stage = TheStage();
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    // The query object and its pool of 2048 nodes are set up before the timed loop, so only the
    // searches are measured.
    query->init(stage.world->System<NavMesh>().DetourMesh(), 2048);
    dtQueryFilter filter;
    const float extents[3] = {kReach, kReach, kReach};
    int found = 0;
    for (auto _ : state) {
        for (const Vector3& p : stage.points) {
            const float c[3] = {p.x, p.y, p.z};
            dtPolyRef ref = 0;
            float nearest[3];
            // Detour searches a box whose corners lie about 3.46 from the centre, so the squared
            // distance check trims it to a sphere of radius 2. A search can succeed without
            // finding a polygon, leaving ref at 0, hence the separate test.
            if (dtStatusSucceed(query->findNearestPoly(c, extents, &filter, &ref, nearest)) && ref &&
                dtVdistSqr(c, nearest) <= kReach * kReach)
                ++found;
        }
        // Keeps the count observable, so the compiler cannot discard the queries.
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
    dtFreeNavMeshQuery(query);
}
// A fixed 200 iterations gives both benchmarks equal work: 200 * 4096 = 819,200 queries in each
// repetition.
BENCHMARK(BM_DetourNearestPoly)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(15);

void BM_SamplePosition(benchmark::State& state) {
    Stage& stage = TheStage();
    const NavMesh& nav = stage.world->System<NavMesh>();
    int found = 0;
    for (auto _ : state) {
        for (const Vector3& p : stage.points) {
            NavMeshHit hit;
            // The reach goes in as an argument, so no distance check is needed here, unlike in the
            // Detour loop.
            if (nav.SamplePosition(p, hit, kReach)) ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_SamplePosition)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(15);

}  // namespace
}  // namespace rs

int main(int argc, char** argv) {
    using namespace rs::bench;
    rs::TheStage();  // built before the clock starts
    const Samples samples = RunInterleaved(argc, argv);
    // SamplePosition's time is the numerator: 1.2x means it takes a fifth longer than Detour, and
    // below 1 it is faster.
    std::printf(
        "SamplePosition / raw Detour nearest-polygon query, tower-defence stage (min / median / max): %s "
        "(goal <= 1.2x)\n",
        Format(RatioSpread(samples, "BM_SamplePosition", "BM_DetourNearestPoly")).c_str());
    benchmark::Shutdown();
}
