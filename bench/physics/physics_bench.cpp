// The physics layer against raw Bullet doing the same work in the same run: stepping 1,000 boxes that fall
// onto a floor, 100,000 raycasts against a stage of 500 colliders, and 1,000 raycasts each after moving one
// of the stage's props (what a physics step with moving bullets and targets asks for).
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>
#include "bench_ratio.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/physics/box_collider.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/sphere_collider.h"

namespace rs {
namespace {

// Each comparison runs the same workload twice: once through Bullet objects held by RawWorld, once
// through components in a World. BoxStart, Stage, Rays and MovedTo are deterministic, so both
// sides get identical input, and a change to one side's setup needs the same change on the other.
// Setup stays outside the measured loops or between PauseTiming and ResumeTiming. The main
// function runs everything interleaved and looks the times up by benchmark name to print the
// ratios, so renaming a benchmark function means changing the strings there too.
constexpr float kStep = 0.02f;
}  // namespace
// The label printed by main spells out 150 steps, so it has to follow a change here.
constexpr int kStepsPerRun = 150;  // 3 s: the boxes fall, land and pile up
constexpr int kRays = 100000;
// Must not exceed kRays, because the moved-prop loops index the ray list with 0 to kMovedRays - 1.
constexpr int kMovedRays = 1000;
namespace {

// ---------------------------------------------------------------- 1,000 boxes

Vector3 BoxStart(int i) {
    // Ten by ten boxes per layer, ten layers. Odd layers are shifted by 0.4 so that boxes land off
    // centre on those below. Box 357 has x = 7, z = 5, y = 3 and starts at (3.9, 4.6, 0.9).
    const int x = i % 10, z = (i / 10) % 10, y = i / 100;
    return {x * 1.5f + (y % 2) * 0.4f - 7.0f, 1.0f + y * 1.2f, z * 1.5f + (y % 2) * 0.4f - 7.0f};
}

// Member order matters: the world is built from pointers to the four parts above it and is
// destroyed before them. Bullet keeps only raw pointers to shapes and objects, so the two vectors
// own them.
struct RawWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    // The vectors are destroyed before the world, as they are declared after it. Taking every
    // object out here, while all are alive, keeps the world's own destructor from reaching freed
    // objects.
    ~RawWorld() {
        for (auto& o : objects) {
            if (btRigidBody* rb = btRigidBody::upcast(o.get()))
                world.removeRigidBody(rb);
            else
                world.removeCollisionObject(o.get());
        }
    }
    // Adds an immovable object and takes over its shape. The transform is set before
    // addCollisionObject, which computes the bounding box from it. Objects are appended in call
    // order, which BM_MovedRays_RawBullet relies on to find a prop by index.
    void AddStatic(std::unique_ptr<btCollisionShape> shape, const btVector3& at) {
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(shape.get());
        o->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
        world.addCollisionObject(o.get());
        shapes.push_back(std::move(shape));
        objects.push_back(std::move(o));
    }
};

void BM_Boxes_RawBullet(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto raw = std::make_unique<RawWorld>();
        raw->world.setGravity(btVector3(0, -9.81f, 0));
        raw->world.getSolverInfo().m_splitImpulse = 1;
        // Bullet takes half extents: this is a 100 x 1 x 100 floor centred at -0.5, so its top
        // lies at y = 0, like the layer's floor.
        raw->AddStatic(std::make_unique<btBoxShape>(btVector3(50, 0.5f, 50)), btVector3(0, -0.5f, 0));
        raw->objects.back()->setFriction(0.6f);
        auto box = std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
        btVector3 inertia;
        box->calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < 1000; ++i) {
            const Vector3 p = BoxStart(i);
            // All 1,000 bodies share one shape and one inertia. With no motion state, the start
            // position comes from m_startWorldTransform.
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, box.get(), inertia);
            info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
            auto body = std::make_unique<btRigidBody>(info);
            body->setSleepingThresholds(0.02f, 0.02f);  // as the layer's bodies and colliders
            body->setFriction(0.6f);
            raw->world.addRigidBody(body.get());
            raw->objects.push_back(std::move(body));
        }
        // Moving the pointer leaves the shape at its address, so the bodies' references to it stay
        // valid until RawWorld goes.
        raw->shapes.push_back(std::move(box));
        state.ResumeTiming();
        // Zero substeps makes Bullet advance by exactly the time passed in, one step per call,
        // without its own accumulator or interpolation.
        for (int s = 0; s < kStepsPerRun; ++s)
            raw->world.stepSimulation(kStep, 0, kStep);
        state.PauseTiming();
        // Torn down while the clock is paused; left to the end of the scope, the destruction would
        // be timed.
        raw.reset();
        state.ResumeTiming();
    }
}
// One iteration per repetition, so each sample is a complete fall from a fresh start.
BENCHMARK(BM_Boxes_RawBullet)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9);

std::unique_ptr<World> QuietWorld() {
    WorldOptions options;
    options.logToStderr = false;
    return std::make_unique<World>(std::move(options));
}

void BM_Boxes_OurLayer(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = QuietWorld();
        SceneObject& floor = world->CreateObject("Floor");
        floor.transform().SetPosition({0, -0.5f, 0});
        // Full extents here, against half extents on the raw side.
        floor.AddComponent<BoxCollider>().size = {100, 1, 100};
        for (int i = 0; i < 1000; ++i) {
            SceneObject& o = world->CreateObject("Box");
            o.transform().SetPosition(BoxStart(i));
            o.AddComponent<BoxCollider>();
            o.AddComponent<Rigidbody>();
        }
        world->System<PhysicsWorld>().SyncTransforms();  // bodies are built before the clock starts
        state.ResumeTiming();
        for (int s = 0; s < kStepsPerRun; ++s)
            world->Step(kStep);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Boxes_OurLayer)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9);

// ---------------------------------------------------------------- 100,000 raycasts, 500 colliders

struct StageItem {
    int kind;  // 0 box, 1 sphere, 2 capsule
    Vector3 at;
    // Read differently per kind: a box uses all three as full extents, a sphere takes x as its
    // diameter, and a capsule takes x as its diameter and y as the length between its caps.
    Vector3 size;
};

// The fixed seed gives every caller the same 500 items: 167 boxes, 167 spheres and 166 capsules.
std::vector<StageItem> Stage() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-25.0f, 25.0f), height(0.0f, 5.0f), extent(0.3f, 2.0f);
    std::vector<StageItem> items;
    // Braced lists are evaluated left to right, so the order of the random draws is fixed.
    // Reordering them would change the stage.
    for (int i = 0; i < 500; ++i)
        items.push_back({i % 3, {pos(rng), height(rng), pos(rng)}, {extent(rng), extent(rng), extent(rng)}});
    return items;
}

struct Ray {
    Vector3 origin, direction;
};

// Rays start at y = 10, above the highest possible top of an item (5 + 2 = 7), and point down.
// They cover 30 units each way against the stage's 25, so some can miss everything.
std::vector<Ray> Rays() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-30.0f, 30.0f), tilt(-0.6f, 0.6f);
    std::vector<Ray> rays;
    rays.reserve(kRays);
    for (int i = 0; i < kRays; ++i)
        rays.push_back({{pos(rng), 10.0f, pos(rng)}, Vector3{tilt(rng), -1.0f, tilt(rng)}.normalized()});
    return rays;
}

// Long enough to pass the whole stage: even the flattest ray, with tilt 0.6 on both axes, drops
// about 76 units over this length.
constexpr float kRayLength = 100.0f;

void BM_Rays_RawBullet(benchmark::State& state) {
    RawWorld raw;
    for (const StageItem& s : Stage()) {
        std::unique_ptr<btCollisionShape> shape;
        if (s.kind == 0)
            shape = std::make_unique<btBoxShape>(btVector3(s.size.x, s.size.y, s.size.z) * 0.5f);
        else if (s.kind == 1)
            shape = std::make_unique<btSphereShape>(s.size.x * 0.5f);
        else
            shape = std::make_unique<btCapsuleShape>(s.size.x * 0.5f, s.size.y);
        raw.AddStatic(std::move(shape), btVector3(s.at.x, s.at.y, s.at.z));
    }
    // Bounding boxes are brought up to date before the loop, which then times ray tests alone.
    raw.world.updateAabbs();
    const std::vector<Ray> rays = Rays();
    int hits = 0;
    for (auto _ : state) {
        for (const Ray& r : rays) {
            const btVector3 from(r.origin.x, r.origin.y, r.origin.z);
            const btVector3 to = from + btVector3(r.direction.x, r.direction.y, r.direction.z) * kRayLength;
            // The callback remembers the closest hit so far, so each ray needs a new one.
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            raw.world.rayTest(from, to, cb);
            hits += cb.hasHit();
        }
    }
    // Average hits per pass over the rays. Comparing this counter with the layer's shows whether
    // both sides see the same stage.
    state.counters["hits"] = hits / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Rays_RawBullet)->Unit(benchmark::kMillisecond)->Repetitions(9);

void BM_Rays_OurLayer(benchmark::State& state) {
    auto world = QuietWorld();
    for (const StageItem& s : Stage()) {
        SceneObject& o = world->CreateObject("Prop");
        o.transform().SetPosition(s.at);
        if (s.kind == 0) {
            o.AddComponent<BoxCollider>().size = s.size;
        } else if (s.kind == 1) {
            o.AddComponent<SphereCollider>().radius = s.size.x * 0.5f;
        } else {
            auto& c = o.AddComponent<CapsuleCollider>();
            c.radius = s.size.x * 0.5f;
            // btCapsuleShape takes the length without the caps, while this height includes them.
            // For size x = 1, y = 2 both capsules have radius 0.5 and are 3 long.
            c.height = s.size.y + s.size.x;
        }
    }
    // Done before the loop, so that building the colliders is not charged to the first rays.
    world->System<PhysicsWorld>().SyncTransforms();
    const std::vector<Ray> rays = Rays();
    int hits = 0;
    for (auto _ : state) {
        for (const Ray& r : rays) {
            RaycastHit hit;
            hits += Physics::Raycast(*world, r.origin, r.direction, hit, kRayLength);
        }
    }
    state.counters["hits"] = hits / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Rays_OurLayer)->Unit(benchmark::kMillisecond)->Repetitions(9);

// ---------------------------------------------------------------- 1,000 raycasts, a prop moved before each

/// Where the k-th move puts prop k % 500: a little way from its place, different every time.
Vector3 MovedTo(const std::vector<StageItem>& stage, int k) {
    // The offset has length 1 and is added to the original place, so props never drift away. Prop
    // 0 is moved by (0, 0, 1) at k = 0 and by about (0.35, 0, -0.94) at k = 500.
    const float phase = static_cast<float>(k) * 0.37f;
    return stage[static_cast<size_t>(k) % stage.size()].at + Vector3{std::sin(phase), 0.0f, std::cos(phase)};
}

void BM_MovedRays_RawBullet(benchmark::State& state) {
    RawWorld raw;
    const std::vector<StageItem> stage = Stage();
    for (const StageItem& s : stage) {
        std::unique_ptr<btCollisionShape> shape;
        if (s.kind == 0)
            shape = std::make_unique<btBoxShape>(btVector3(s.size.x, s.size.y, s.size.z) * 0.5f);
        else if (s.kind == 1)
            shape = std::make_unique<btSphereShape>(s.size.x * 0.5f);
        else
            shape = std::make_unique<btCapsuleShape>(s.size.x * 0.5f, s.size.y);
        raw.AddStatic(std::move(shape), btVector3(s.at.x, s.at.y, s.at.z));
    }
    raw.world.updateAabbs();
    const std::vector<Ray> rays = Rays();
    // k runs on across iterations, so the props keep getting new places, while the rays restart at
    // 0 each time.
    int hits = 0, k = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMovedRays; ++i, ++k) {
            btCollisionObject& prop = *raw.objects[static_cast<size_t>(k) % raw.objects.size()];
            const Vector3 at = MovedTo(stage, k);
            prop.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
            // Refreshes only the moved prop's bounds. Without it the ray test would look for the
            // prop at its old place.
            raw.world.updateSingleAabb(&prop);
            const Ray& r = rays[static_cast<size_t>(i)];
            const btVector3 from(r.origin.x, r.origin.y, r.origin.z);
            const btVector3 to = from + btVector3(r.direction.x, r.direction.y, r.direction.z) * kRayLength;
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            raw.world.rayTest(from, to, cb);
            hits += cb.hasHit();
        }
    }
    state.counters["hits"] = hits / static_cast<double>(state.iterations());
}
// A fixed count makes both sides go through the same 50,000 moves, so their hit averages cover the
// same prop positions.
BENCHMARK(BM_MovedRays_RawBullet)->Unit(benchmark::kMicrosecond)->Iterations(50)->Repetitions(15);

void BM_MovedRays_OurLayer(benchmark::State& state) {
    auto world = QuietWorld();
    const std::vector<StageItem> stage = Stage();
    std::vector<Transform*> props;
    for (const StageItem& s : stage) {
        SceneObject& o = world->CreateObject("Prop");
        o.transform().SetPosition(s.at);
        // Kept in stage order, because MovedTo picks the stage item by the same index.
        props.push_back(&o.transform());
        if (s.kind == 0) {
            o.AddComponent<BoxCollider>().size = s.size;
        } else if (s.kind == 1) {
            o.AddComponent<SphereCollider>().radius = s.size.x * 0.5f;
        } else {
            auto& c = o.AddComponent<CapsuleCollider>();
            c.radius = s.size.x * 0.5f;
            c.height = s.size.y + s.size.x;
        }
    }
    world->System<PhysicsWorld>().SyncTransforms();
    const std::vector<Ray> rays = Rays();
    int hits = 0, k = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMovedRays; ++i, ++k) {
            // No explicit sync follows, so whatever the layer does to take in the move counts
            // towards its time.
            props[static_cast<size_t>(k) % props.size()]->SetPosition(MovedTo(stage, k));
            const Ray& r = rays[static_cast<size_t>(i)];
            RaycastHit hit;
            hits += Physics::Raycast(*world, r.origin, r.direction, hit, kRayLength);
        }
    }
    state.counters["hits"] = hits / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MovedRays_OurLayer)->Unit(benchmark::kMicrosecond)->Iterations(50)->Repetitions(15);

}  // namespace
}  // namespace rs

int main(int argc, char** argv) {
    using namespace rs::bench;
    const Samples samples = RunInterleaved(argc, argv);
    // Takes our benchmark's name first and the raw one second; swapped, the ratio would be
    // inverted.
    auto ratio = [&](const char* what, const char* ours, const char* raw) {
        std::printf("%s: our layer / raw Bullet (min / median / max) = %s (goal <= 1.2x)\n", what,
                    Format(RatioSpread(samples, ours, raw)).c_str());
    };
    ratio("1,000 boxes on a floor, 150 physics steps", "BM_Boxes_OurLayer", "BM_Boxes_RawBullet");
    ratio("100,000 raycasts against 500 colliders", "BM_Rays_OurLayer", "BM_Rays_RawBullet");
    ratio("1,000 raycasts, one prop moved before each", "BM_MovedRays_OurLayer", "BM_MovedRays_RawBullet");
    benchmark::Shutdown();
}
