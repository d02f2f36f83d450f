// NavMeshAgent on the tower-defence stage: reaching points, stopping, partial paths, warps, enable/disable.
#include "platform/nav/nav_mesh_agent.h"

#include <gtest/gtest.h>

#include "platform/nav/nav_mesh.h"
#include "stage_geometry.h"
#include "testing/test_world.h"

namespace rs {
namespace {

using testing::kTower;

constexpr float kDt = 1.0f / 60.0f;

// Each test starts with a fresh world whose navigation mesh is already built from the shared stage
// geometry. Agents join the mesh as they are created and then move only when the world is stepped.
class AgentOnStage : public ::testing::Test {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a missing mesh.
    void SetUp() override { ASSERT_TRUE(nav.Build(testing::StageGeometry(), testing::StageSettings())); }

    // The position is set before the component is added, because the agent looks for the mesh at
    // that moment.
    NavMeshAgent& MakeAgent(Vector3 at, const char* name = "Soldier") {
        SceneObject& o = world->CreateObject(name);
        o.transform().SetPosition(at);
        auto& agent = o.AddComponent<NavMeshAgent>();
        agent.radius = 0.3f;
        agent.height = 1.0f;
        agent.speed = 3.0f;
        agent.acceleration = 20.0f;
        return agent;
    }

    /// Steps until the agent has arrived (has a path, nothing left to walk) or `seconds` ran out.
    bool WalkUntilArrived(NavMeshAgent& agent, float seconds) {
        for (int i = 0; i < static_cast<int>(seconds / kDt); ++i) {
            world->Step(kDt);
            // Low speed alone would also fit an agent that has not set off, so the remaining
            // distance must be small too. It is measured against the stopping distance, where the
            // agent is meant to halt.
            if (!agent.PathPending() && agent.HasPath() && agent.velocity().magnitude() < 0.01f &&
                agent.remainingDistance() <= agent.stoppingDistance + 0.05f)
                return true;
        }
        return false;
    }

    // Leaves height out, as the mesh surface may lie slightly off the ground.
    static float FlatDistance(Vector3 a, Vector3 b) {
        return Vector3::Distance({a.x, 0, a.z}, {b.x, 0, b.z});
    }

    // The world must be declared before the reference to its NavMesh, which is taken from it.
    std::unique_ptr<World> world = testing::MakeWorld();
    NavMesh& nav = world->System<NavMesh>();
};

TEST_F(AgentOnStage, ReachesAReachablePointWalkingAroundTheTower) {
    NavMeshAgent& agent = MakeAgent({-5, 0, 0});
    ASSERT_TRUE(agent.IsOnNavMesh());
    const Vector3 goal{5, 0, 0};
    ASSERT_TRUE(agent.SetDestination(goal));
    // The path is there at once, before any step.
    EXPECT_TRUE(agent.HasPath());
    Vector3 last = agent.transform().position();
    float fastest = 0.0f;
    int frames = 0;
    // Checks every frame of at most 10 s, so even a short cut through a corner of the tower is
    // caught.
    for (; frames < 600; ++frames) {
        world->Step(kDt);
        const Vector3 p = agent.transform().position();
        ASSERT_FALSE(testing::InsideFootprint(p, kTower, 0.1f))
            << "walked through the tower at " << p.x << "," << p.z;
        // Speed is worked out from the distance really moved, not from what the agent reports; 5%
        // is allowed for rounding.
        fastest = std::max(fastest, Vector3::Distance(p, last) / kDt);
        last = p;
        if (FlatDistance(p, goal) < 0.02f && agent.velocity().magnitude() < 0.01f) break;
    }
    // The loop only reaches 600 when it never broke off on arrival.
    EXPECT_LT(frames, 600) << "did not arrive";
    EXPECT_LE(fastest, agent.speed * 1.05f);
    // Ten units straight would take 3.3 s at full speed; around the tower is longer.
    EXPECT_GT(frames * kDt, 10.0f / agent.speed);
    EXPECT_NEAR(agent.remainingDistance(), 0.0f, 0.05f);
    // Arriving does not drop the path.
    EXPECT_TRUE(agent.HasPath());
    EXPECT_FALSE(agent.PathPartial());
}

TEST_F(AgentOnStage, StopsAtItsStoppingDistance) {
    NavMeshAgent& agent = MakeAgent({-6, 0, -6});
    agent.stoppingDistance = 1.5f;
    ASSERT_TRUE(agent.SetDestination({2, 0, -6}));
    ASSERT_TRUE(WalkUntilArrived(agent, 8.0f));
    // Half a second more shows that the agent neither creeps on nor drifts back.
    world->StepFrames(30, kDt);
    const float left = FlatDistance(agent.transform().position(), {2, 0, -6});
    EXPECT_NEAR(left, 1.5f, 0.15f);
    // The remaining distance is measured to the destination itself, so it reads about 1.5 here,
    // not 0.
    EXPECT_NEAR(agent.remainingDistance(), left, 0.05f);
}

TEST_F(AgentOnStage, RemainingDistanceFollowsThePathAndShrinks) {
    NavMeshAgent& agent = MakeAgent({0, 0, 3});
    ASSERT_TRUE(agent.SetDestination({0, 0, 7}));  // behind the wall
    world->Step(kDt);
    const float first = agent.remainingDistance();
    EXPECT_GT(first, 12.0f);  // round the end of the wall, not the 4 units straight across
    world->StepSeconds(1.0f, kDt);
    // At 20 units/s² full speed takes 0.15 s, so one second covers nearly 3 units; 2 leaves a
    // margin.
    EXPECT_LT(agent.remainingDistance(), first - 2.0f);
}

TEST_F(AgentOnStage, UnreachableDestinationEndsAtTheNearestReachablePoint) {
    NavMeshAgent& agent = MakeAgent({5, 0, 0});
    // Accepted, because the point is near some part of the mesh, even though no path leads there.
    ASSERT_TRUE(agent.SetDestination({40, 0, 0}));  // on the island
    world->StepFrames(3, kDt);
    EXPECT_TRUE(agent.PathPartial());
    ASSERT_TRUE(WalkUntilArrived(agent, 8.0f));
    const Vector3 p = agent.transform().position();
    // The agent walks to the edge of its own part of the mesh, just short of x = 10.
    EXPECT_GT(p.x, 9.0f);
    EXPECT_LT(p.x, 10.0f);
    // Still partial after arrival, so a caller can tell this end from reaching the destination.
    EXPECT_TRUE(agent.PathPartial());
}

TEST_F(AgentOnStage, DestinationFarFromTheMeshIsRefused) {
    NavMeshAgent& agent = MakeAgent({5, 0, 0});
    // Unlike the island, this point has no mesh nearby, so the call fails and leaves no path.
    EXPECT_FALSE(agent.SetDestination({0, 0, 100}));
    EXPECT_FALSE(agent.HasPath());
    EXPECT_EQ(agent.remainingDistance(), 0.0f);
}

TEST_F(AgentOnStage, AgentOffTheMeshIsLoggedAndCannotMove) {
    NavMeshAgent& agent = MakeAgent({0, 0, 100}, "Lost");
    EXPECT_FALSE(agent.IsOnNavMesh());
    // Logged as soon as the agent is created, before any step.
    EXPECT_TRUE(world->log().Contains(LogLevel::Error,
                                      "Lost: NavMeshAgent is not close enough to the navigation mesh"));
    EXPECT_FALSE(agent.SetDestination({0, 0, -5}));
    EXPECT_TRUE(
        world->log().Contains(LogLevel::Error, "Lost: NavMeshAgent.SetDestination needs an enabled agent"));
    world->StepFrames(10, kDt);
    // Compared exactly: an agent off the mesh must leave its transform alone.
    EXPECT_EQ(agent.transform().position(), (Vector3{0, 0, 100}));
}

TEST_F(AgentOnStage, WarpTeleportsOntoTheMeshAndKeepsTheDestination) {
    NavMeshAgent& agent = MakeAgent({-5, 0, -5});
    ASSERT_TRUE(agent.SetDestination({5, 0, -5}));
    world->StepFrames(10, kDt);
    // Given 0.4 above the ground, the agent is set down on the mesh surface.
    ASSERT_TRUE(agent.Warp({-5, 0.4f, -8}));
    const Vector3 p = agent.transform().position();
    EXPECT_NEAR(p.x, -5, 1e-3f);
    EXPECT_NEAR(p.z, -8, 1e-3f);
    EXPECT_NEAR(p.y, 0, 0.15f);
    // Out of reach of the mesh: nothing moves.
    EXPECT_FALSE(agent.Warp({0, 0, 100}));
    EXPECT_EQ(agent.transform().position(), p);
    // Neither the warp nor the refused one cleared the destination, so it walks there without a
    // new call.
    ASSERT_TRUE(WalkUntilArrived(agent, 8.0f));
    EXPECT_LT(FlatDistance(agent.transform().position(), {5, 0, -5}), 0.05f);
}

TEST_F(AgentOnStage, MovingTheTransformFromOutsideTeleports) {
    NavMeshAgent& agent = MakeAgent({-5, 0, -5});
    ASSERT_TRUE(agent.SetDestination({5, 0, -5}));
    world->StepFrames(10, kDt);
    agent.transform().SetPosition({-8, 0, -8});
    world->Step(kDt);
    // One step at 3 units/s moves 0.05 at most, so the agent is still near its new place and was
    // not pulled back to the old one.
    EXPECT_LT(FlatDistance(agent.transform().position(), {-8, 0, -8}), 0.1f);
    ASSERT_TRUE(WalkUntilArrived(agent, 8.0f));
    EXPECT_LT(FlatDistance(agent.transform().position(), {5, 0, -5}), 0.05f);
}

TEST_F(AgentOnStage, DisabledAgentStandsStillAndForgetsItsPath) {
    NavMeshAgent& agent = MakeAgent({-5, 0, -5});
    ASSERT_TRUE(agent.SetDestination({5, 0, -5}));
    world->StepFrames(10, kDt);
    agent.SetEnabled(false);
    EXPECT_FALSE(agent.IsOnNavMesh());
    const Vector3 held = agent.transform().position();
    world->StepFrames(30, kDt);
    // Exact, since a disabled agent does not write to its transform.
    EXPECT_EQ(agent.transform().position(), held);
    EXPECT_FALSE(agent.SetDestination({5, 0, -5}));
    agent.SetEnabled(true);
    EXPECT_TRUE(agent.IsOnNavMesh());
    // Enabling puts the agent back on the mesh, but the destination has to be set again.
    EXPECT_FALSE(agent.HasPath());
    world->StepFrames(30, kDt);
    EXPECT_LT(Vector3::Distance(agent.transform().position(), held), 0.05f);
}

TEST_F(AgentOnStage, StoppedAgentHoldsAndResumes) {
    NavMeshAgent& agent = MakeAgent({-5, 0, -5});
    ASSERT_TRUE(agent.SetDestination({5, 0, -5}));
    world->StepFrames(20, kDt);
    agent.isStopped = true;
    // Braking from 3 units/s at 20 units/s² takes 0.15 s, 9 frames, so 20 are enough to stand
    // still.
    world->StepFrames(20, kDt);  // brakes
    const Vector3 held = agent.transform().position();
    world->StepFrames(30, kDt);
    EXPECT_LT(Vector3::Distance(agent.transform().position(), held), 1e-3f);
    // Unlike disabling, isStopped keeps the path, and clearing the flag is enough to walk on.
    EXPECT_TRUE(agent.HasPath());
    EXPECT_GT(agent.remainingDistance(), 5.0f);
    agent.isStopped = false;
    ASSERT_TRUE(WalkUntilArrived(agent, 8.0f));
    EXPECT_LT(FlatDistance(agent.transform().position(), {5, 0, -5}), 0.05f);
}

TEST_F(AgentOnStage, RestartFromTheSampledHomePoint) {
    // A unit that sends itself home: nearest mesh point to its start, teleport, off for a frame, back on.
    NavMeshAgent& agent = MakeAgent({-5, 0, -5});
    const Vector3 home{0, 4.5f, 0};  // on top of the tower, which is not part of the mesh
    NavMeshHit hit;
    // The wide search of 500 units is needed as the home point itself is off the mesh.
    ASSERT_TRUE(nav.SamplePosition(home, hit, 500.0f));
    ASSERT_TRUE(agent.Warp(hit.position));
    agent.SetEnabled(false);
    EXPECT_TRUE(agent.Warp(hit.position));  // a disabled agent is moved to be placed there when enabled
    world->Step(kDt);
    agent.SetEnabled(true);
    EXPECT_TRUE(agent.IsOnNavMesh());
    // The agent comes back exactly where the second Warp put it.
    EXPECT_LT(Vector3::Distance(agent.transform().position(), hit.position), 1e-3f);
}

TEST_F(AgentOnStage, FacesWhereItWalks) {
    NavMeshAgent& agent = MakeAgent({-8, 0, -8});
    agent.angularSpeed = 720.0f;
    ASSERT_TRUE(agent.SetDestination({8, 0, -8}));
    // At 720 degrees a second even a half turn takes 0.25 s, so the agent has long faced +x.
    world->StepSeconds(1.0f, kDt);
    const Vector3 f = agent.transform().forward();
    EXPECT_GT(f.x, 0.95f);
}

TEST_F(AgentOnStage, NothingMovesWhileTimeStands) {
    NavMeshAgent& agent = MakeAgent({-5, 0, -5});
    ASSERT_TRUE(agent.SetDestination({5, 0, -5}));
    // Agents move by scaled game time, so a scale of 0 freezes them although frames go on.
    world->time().SetTimeScale(0.0f);
    const Vector3 p = agent.transform().position();
    world->StepFrames(30, kDt);
    EXPECT_EQ(agent.transform().position(), p);
}

TEST_F(AgentOnStage, TwoAgentsSwapPlacesWithoutOverlapping) {
    // Both walk the same line towards each other and would meet in the middle if neither gave way.
    NavMeshAgent& a = MakeAgent({-6, 0, -6}, "A");
    NavMeshAgent& b = MakeAgent({6, 0, -6}, "B");
    ASSERT_TRUE(a.SetDestination({6, 0, -6}));
    ASSERT_TRUE(b.SetDestination({-6, 0, -6}));
    // Starts above any distance the two can have.
    float closest = 100.0f;
    // Swapping 12 units takes 4 s at full speed; 10 s leaves time to step aside and to settle.
    for (int i = 0; i < 600; ++i) {
        world->Step(kDt);
        closest = std::min(closest, FlatDistance(a.transform().position(), b.transform().position()));
    }
    // The radii add up to 0.6, and 20% of overlap is tolerated, so the limit is 0.48.
    EXPECT_GT(closest, (a.radius + b.radius) * 0.8f);
    EXPECT_LT(FlatDistance(a.transform().position(), {6, 0, -6}), 0.1f);
    EXPECT_LT(FlatDistance(b.transform().position(), {-6, 0, -6}), 0.1f);
}

TEST_F(AgentOnStage, ClearingTheMeshTakesAgentsOffUntilTheNextBuild) {
    NavMeshAgent& agent = MakeAgent({-5, 0, -5});
    ASSERT_TRUE(agent.SetDestination({5, 0, -5}));
    // Takes the mesh from under an agent that stays enabled.
    nav.Clear();
    EXPECT_FALSE(nav.HasMesh());
    EXPECT_FALSE(agent.IsOnNavMesh());
    const Vector3 p = agent.transform().position();
    world->StepFrames(10, kDt);
    EXPECT_EQ(agent.transform().position(), p);
    ASSERT_TRUE(nav.Build(testing::StageGeometry(), testing::StageSettings()));
    // Build places waiting agents itself, without a step.
    EXPECT_TRUE(agent.IsOnNavMesh());
    ASSERT_TRUE(WalkUntilArrived(agent, 8.0f));  // the destination survived the rebuild
    EXPECT_LT(FlatDistance(agent.transform().position(), {5, 0, -5}), 0.05f);
}

TEST(AgentBeforeMesh, IsPlacedWhenTheMeshIsBuilt) {
    auto world = testing::MakeWorld();
    SceneObject& o = world->CreateObject("Early");
    o.transform().SetPosition({-5, 0, -5});
    auto& agent = o.AddComponent<NavMeshAgent>();
    EXPECT_FALSE(agent.IsOnNavMesh());
    // Having no mesh yet is not an error, unlike standing too far from one that exists.
    EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
    ASSERT_TRUE(world->System<NavMesh>().Build(testing::StageGeometry(), testing::StageSettings()));
    EXPECT_TRUE(agent.IsOnNavMesh());
    EXPECT_TRUE(agent.SetDestination({-5, 0, 5}));
}

TEST_F(AgentOnStage, ManyAgentsAllGetPlacedAndWalk) {
    // More agents than the crowd's first capacity, and some of them destroyed on the way.
    std::vector<NavMeshAgent*> agents;
    for (int i = 0; i < 80; ++i) {
        // Ten columns 0.9 apart and eight rows 0.7 apart; both exceed the 0.6 width of an agent,
        // so none start out overlapping.
        const float x = -9.0f + static_cast<float>(i % 10) * 0.9f;
        const float z = -9.0f + static_cast<float>(i / 10) * 0.7f;
        agents.push_back(&MakeAgent({x, 0, z}));
    }
    for (NavMeshAgent* a : agents) {
        ASSERT_TRUE(a->IsOnNavMesh());
        ASSERT_TRUE(a->SetDestination(a->transform().position() + Vector3{6, 0, 0}));
    }
    world->StepFrames(30, kDt);
    // Destroys every fourth agent, 20 of the 80, while all are under way. Their pointers stay in
    // the list and must not be used again.
    for (int i = 0; i < 80; i += 4)
        world->Destroy(&agents[static_cast<size_t>(i)]->gameObject());
    world->StepSeconds(4.0f, kDt);
    int moved = 0;
    for (int i = 0; i < 80; ++i) {
        // Skips the destroyed agents, using the same step of four as above.
        if (i % 4 == 0) continue;
        // Start x plus 3, so an agent counts once it has covered half of its 6 units, which leaves
        // room for crowding at the goals.
        if (agents[static_cast<size_t>(i)]->transform().position().x >
            -9.0f + static_cast<float>(i % 10) * 0.9f + 3.0f)
            ++moved;
    }
    EXPECT_EQ(moved, 60);
}

}  // namespace
}  // namespace rs
