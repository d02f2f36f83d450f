// NavMeshSurface: the navigation mesh built from a stage's colliders, and rebuilt when the stage is placed.
#include "platform/nav/nav_mesh_surface.h"

#include <gtest/gtest.h>

#include "platform/nav/nav_mesh_agent.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/mesh_collider.h"
#include "platform/physics/rigidbody.h"
#include "testing/test_world.h"

namespace rs {
namespace {

constexpr float kDt = 1.0f / 60.0f;

class SurfaceStage : public ::testing::Test {
  protected:
    void SetUp() override {
        surface.agentRadius = 0.3f;
        surface.agentHeight = 1.0f;
        surface.agentClimb = 0.2f;
        surface.minRegionArea = 1.0f;
        // The floor is a unit box scaled by its object.
        SceneObject& floor = Child("Floor", {0, -0.1f, 0});
        floor.transform().SetLocalScale({20, 0.2f, 20});
        floor.AddComponent<BoxCollider>();
        Child("Tower", {0, 2, 0}).AddComponent<BoxCollider>().size = {2, 4, 2};
        // None of these shape the mesh: a trigger, a dynamic crate, a box on a layer left out.
        auto& zone = Child("Zone", {5, 1, 0}).AddComponent<BoxCollider>();
        zone.size = {2, 2, 2};
        zone.isTrigger = true;
        SceneObject& crate = Child("Crate", {-5, 0.5f, 0});
        crate.AddComponent<BoxCollider>().size = {2, 1, 2};
        crate.AddComponent<Rigidbody>();
        SceneObject& marker = Child("Marker", {0, 1, -5});
        marker.layer = 12;
        marker.AddComponent<BoxCollider>().size = {2, 2, 2};
        surface.layerMask = ~(1 << 12);
        // A raised platform as a mesh collider, wound clockwise seen from above.
        auto& platform = Child("Platform", {6, 1.5f, 6}).AddComponent<MeshCollider>();
        platform.SetMesh({{-2, 0, -2}, {-2, 0, 2}, {2, 0, 2}, {2, 0, -2}}, {0, 1, 2, 0, 2, 3});
        // Outside the stage: only a surface that collects everything sees it.
        SceneObject& outside = world->CreateObject("Outside");
        outside.transform().SetPosition({30, -0.1f, 0});
        outside.AddComponent<BoxCollider>().size = {4, 0.2f, 4};
    }

    SceneObject& Child(const char* name, Vector3 localPosition) {
        SceneObject& o = world->CreateObject(name, &stage.transform());
        o.transform().SetLocalPosition(localPosition);
        return o;
    }

    bool Walkable(Vector3 p, float reach = 0.3f) {
        NavMeshHit hit;
        return nav.SamplePosition(p, hit, reach);
    }

    std::unique_ptr<World> world = testing::MakeWorld();
    NavMesh& nav = world->System<NavMesh>();
    SceneObject& stage = world->CreateObject("Stage");
    NavMeshSurface& surface = stage.AddComponent<NavMeshSurface>();
};

TEST_F(SurfaceStage, BuildsOnStartFromTheStagesStaticColliders) {
    EXPECT_FALSE(nav.HasMesh());
    world->Step(kDt);
    ASSERT_TRUE(nav.HasMesh());
    EXPECT_TRUE(Walkable({-8, 0.1f, -8}));
    EXPECT_FALSE(Walkable({0, 0.1f, 0}, 0.5f));  // under the tower
    EXPECT_TRUE(Walkable({5, 0.1f, 0}));         // in the trigger volume
    EXPECT_TRUE(Walkable({-5, 0.1f, 0}));        // under the dynamic crate
    EXPECT_TRUE(Walkable({0, 0.1f, -5}));        // under the box on a layer left out
    NavMeshHit hit;
    ASSERT_TRUE(nav.SamplePosition({6, 1.8f, 6}, hit, 0.5f));  // on the mesh collider platform
    EXPECT_NEAR(hit.position.y, 1.5f, 0.15f);
    EXPECT_FALSE(Walkable({30, 0.1f, 0}));  // not part of the stage
}

TEST_F(SurfaceStage, CollectingEverythingTakesObjectsOutsideTheStage) {
    surface.collectObjects = NavMeshCollectObjects::All;
    world->Step(kDt);
    EXPECT_TRUE(Walkable({30, 0.1f, 0}));
    EXPECT_TRUE(Walkable({-8, 0.1f, -8}));
}

TEST_F(SurfaceStage, PlacingTheStageRebuildsTheMeshWhereItNowIs) {
    world->Step(kDt);
    SceneObject& unit = world->CreateObject("Unit", &stage.transform());
    unit.transform().SetLocalPosition({-6, 0, -6});
    auto& agent = unit.AddComponent<NavMeshAgent>();
    agent.radius = 0.3f;
    agent.height = 1.0f;
    ASSERT_TRUE(agent.IsOnNavMesh());

    // Placed on a table top: far above the old floor, so the unit must go with the mesh, not fall off it.
    stage.transform().SetPosition({10, 3, 0});
    world->Step(kDt);
    EXPECT_TRUE(Walkable({2, 3.1f, -8}));         // the floor's new west end
    EXPECT_FALSE(Walkable({10, 3.1f, 0}, 0.5f));  // the tower's new place
    EXPECT_FALSE(Walkable({-8, 0.1f, -8}));       // the old floor is gone
    EXPECT_TRUE(agent.IsOnNavMesh());
    const Vector3 p = unit.transform().position();
    EXPECT_NEAR(p.x, 4, 0.05f);
    EXPECT_NEAR(p.y, 3, 0.15f);
    EXPECT_NEAR(p.z, -6, 0.05f);
    EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
    ASSERT_TRUE(agent.SetDestination({16, 3, -6}));
    world->StepSeconds(6.0f, kDt);
    EXPECT_NEAR(unit.transform().position().x, 16, 0.1f);
}

TEST_F(SurfaceStage, BuildsByNameWhenNotOnStart) {
    surface.buildOnStart = false;
    world->Step(kDt);
    EXPECT_FALSE(nav.HasMesh());
    stage.SendMessage("BuildNavMesh");
    EXPECT_TRUE(nav.HasMesh());
}

TEST(SurfaceWithoutGround, LogsOnceAndDoesNotRetryEveryFrame) {
    auto world = testing::MakeWorld();
    SceneObject& stage = world->CreateObject("Stage");
    stage.AddComponent<NavMeshSurface>();
    world->StepFrames(10, kDt);
    EXPECT_EQ(world->log().Count(LogLevel::Error, "NavMesh build: no triangles to build from"), 1u);
}

}  // namespace
}  // namespace rs
