// Building the navigation mesh, nearest-point sampling and paths on a small tower-defence stage.
#include "platform/nav/nav_mesh.h"

#include <gtest/gtest.h>

#include <cmath>

#include "stage_geometry.h"
#include "testing/test_world.h"

namespace rs {
namespace {

using testing::kFloor;
using testing::kIsland;
using testing::kTower;
using testing::kWall;

// Fixture for the tests that query one ready mesh. Each test gets a fresh world and a mesh built
// from the shared stage, so nothing carries over between them. A fatal failure in SetUp keeps the
// test body from running, so no query is made on a stage that failed to build. `world` has to stay
// declared before `nav`: members initialise in declaration order, and `nav` refers into the world.
class NavMeshStage : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(nav.Build(testing::StageGeometry(), testing::StageSettings())); }
    std::unique_ptr<World> world = testing::MakeWorld();
    NavMesh& nav = world->System<NavMesh>();
};

TEST_F(NavMeshStage, FloorIsWalkableButNotTheTowerOrTheWallTops) {
    EXPECT_GT(nav.PolygonCount(), 0);
    NavMeshHit hit;
    ASSERT_TRUE(nav.SamplePosition({3, 0.5f, -3}, hit, 1.0f));
    EXPECT_NEAR(hit.position.x, 3, 1e-3f);
    EXPECT_NEAR(hit.position.z, -3, 1e-3f);
    // Recast rounds heights to voxels, so y gets a far wider tolerance than x and z.
    EXPECT_NEAR(hit.position.y, 0, 0.15f);
    EXPECT_NEAR(hit.distance, Vector3::Distance({3, 0.5f, -3}, hit.position), 1e-4f);
    // The tower top is flat, but too small an island once carved by the agent radius: dropped.
    ASSERT_TRUE(nav.SamplePosition({0, 4.2f, 0}, hit, 100.0f));
    // The tower top at y = 4 is just 0.2 below the query point, so a polygon left there would win
    // over the floor. A low y shows that there is none.
    EXPECT_LT(hit.position.y, 0.5f);
    EXPECT_FALSE(nav.SamplePosition({0, 0.1f, 0}, hit, 0.5f));  // inside the tower
    // The floor is carved around the tower by the agent radius.
    ASSERT_TRUE(nav.SamplePosition({0, 0, 0}, hit, 100.0f));
    // The tower reaches 1 from its centre and the agent radius adds 0.3, so the hit belongs near
    // 1.3. The two margins bracket that between 1.25 and 1.6, with room for voxel rounding.
    EXPECT_FALSE(testing::InsideFootprint(hit.position, kTower, 0.25f));
    EXPECT_TRUE(testing::InsideFootprint(hit.position, kTower, 0.6f));
}

TEST_F(NavMeshStage, NearestPointAnswersWithinItsDistanceOrReportsNone) {
    struct Case {
        const char* what;
        Vector3 source;
        float maxDistance;
        bool found;
    };
    // Reaches sit clearly on one side of the true distance. From (0, 0, 100) the floor's edge is
    // about 90 away, between 50 and 500. From (0, 1, 0) the nearest floor is about 1.3 sideways
    // and 1 down, roughly 1.64, between 0.5 and 3.
    const Case cases[] = {
        {"right above the floor", {-6, 0.3f, -6}, 0.5f, true},
        {"above the floor, out of reach", {-6, 3.0f, -6}, 0.5f, false},
        {"far off the stage", {0, 0, 100}, 50.0f, false},
        {"far off the stage, long reach", {0, 0, 100}, 500.0f, true},
        {"inside the tower, short reach", {0, 1, 0}, 0.5f, false},
        {"inside the tower, long reach", {0, 1, 0}, 3.0f, true},
        {"over the island", {40, 1, 1}, 1.5f, true},
        {"zero reach on the surface's level", {-6, 10, -6}, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NavMeshHit hit;
        const bool found = nav.SamplePosition(c.source, hit, c.maxDistance);
        EXPECT_EQ(found, c.found);
        // The flag in the hit has to agree with the return value on a miss too, so a caller may
        // test either one.
        EXPECT_EQ(hit.hit, c.found);
        if (found) {
            EXPECT_LE(hit.distance, c.maxDistance);
            EXPECT_NEAR(hit.distance, Vector3::Distance(c.source, hit.position), 1e-3f);
        }
    }
}

TEST_F(NavMeshStage, ReachIsASphereNotABox) {
    // For points all around the stage, the nearest point found with a long reach is found again with a reach
    // just above its distance and not with one just below it. A box-shaped search would find corner points
    // beyond the reach.
    int checked = 0;
    // The grid covers the floor, the gap and the island, with points off the edges as well. The
    // height rises with x, from 0.3 at x = -14 to about 5.9 at the last column, so vertical and
    // sideways distances mix in different proportions.
    for (float x = -14; x <= 44; x += 3.7f) {
        for (float z = -13; z <= 13; z += 3.3f) {
            const Vector3 p{x, 1.7f + 0.1f * x, z};
            NavMeshHit far;
            ASSERT_TRUE(nav.SamplePosition(p, far, 500.0f));
            NavMeshHit justAbove, justBelow;
            // The margin is one percent plus a millimetre, so it stays above float error for near
            // and far points alike. A distance of 10 is tried with 10.101 here and 9.899 below.
            EXPECT_TRUE(nav.SamplePosition(p, justAbove, far.distance * 1.01f + 1e-3f)) << x << "," << z;
            EXPECT_NEAR(justAbove.distance, far.distance, 1e-3f);
            EXPECT_FALSE(nav.SamplePosition(p, justBelow, far.distance * 0.99f - 1e-3f)) << x << "," << z;
            ++checked;
        }
    }
    // Guards against a changed range or step that leaves the loop with little to check: 16 columns
    // by 8 rows give 128 points.
    EXPECT_GT(checked, 100);
}

TEST_F(NavMeshStage, AreaMaskWithoutTheWalkableAreaFindsNothing) {
    NavMeshHit hit;
    EXPECT_FALSE(nav.SamplePosition({-6, 0.3f, -6}, hit, 1.0f, 0));
    // Every area bit but the lowest. The built floor answers to bit 0 alone, as the last query
    // shows with the same point and reach.
    EXPECT_FALSE(nav.SamplePosition({-6, 0.3f, -6}, hit, 1.0f, ~1));
    EXPECT_TRUE(nav.SamplePosition({-6, 0.3f, -6}, hit, 1.0f, 1));
}

TEST_F(NavMeshStage, PathGoesAroundTheTowerAndTheWall) {
    NavMeshPath path;
    ASSERT_TRUE(nav.CalculatePath({-5, 0, 0}, {5, 0, 0}, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::Complete);
    // Start, at least one bend and end: the straight line, 10 long, runs through the tower.
    ASSERT_GE(path.corners.size(), 3u);
    EXPECT_GT(path.Length(), 10.0f);
    for (std::size_t i = 1; i < path.corners.size(); ++i) {
        // Corners can be clear while the line between them cuts the tower, so each segment is
        // sampled in steps of a twentieth. The margin of 0.2 is less than the agent radius of 0.3,
        // which leaves room for voxel rounding.
        for (float t = 0; t <= 1.0f; t += 0.05f) {
            const Vector3 p = Vector3::Lerp(path.corners[i - 1], path.corners[i], t);
            EXPECT_FALSE(testing::InsideFootprint(p, kTower, 0.2f)) << p.x << "," << p.z;
        }
    }
    // Behind the wall: the path has to walk round one of its ends.
    ASSERT_TRUE(nav.CalculatePath({0, 0, 3}, {0, 0, 7}, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::Complete);
    // The ends are 4 apart, but the wall runs from x = -6 to 6. Walking out to an end and back
    // takes 12 in x alone.
    EXPECT_GT(path.Length(), 12.0f);
}

TEST_F(NavMeshStage, PathToTheIslandIsPartialAndEndsOnTheStage) {
    NavMeshPath path;
    ASSERT_TRUE(nav.CalculatePath({-5, 0, -5}, {40, 0, 0}, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::Partial);
    ASSERT_FALSE(path.corners.empty());
    // The floor ends at x = 10 and the island begins at 38, so the last corner shows which of them
    // the path stopped on.
    EXPECT_LT(path.corners.back().x, kFloor.size.x * 0.5f + 0.01f);
    EXPECT_FALSE(nav.CalculatePath({-5, 0, -5}, {0, 0, 100}, path));
    // The same path object still held Partial from the call before, so a failed call must
    // overwrite the status.
    EXPECT_EQ(path.status, NavMeshPathStatus::Invalid);
}

// Each unusable input must fail with its own message and leave the earlier mesh in place and
// answering queries.
TEST(NavMeshBuild, UnusableInputIsLoggedAndKeepsTheOldMesh) {
    auto world = testing::MakeWorld();
    NavMesh& nav = world->System<NavMesh>();
    ASSERT_TRUE(nav.Build(testing::StageGeometry(), testing::StageSettings()));
    const int polygons = nav.PolygonCount();

    NavMeshSourceGeometry badIndex = testing::StageGeometry();
    badIndex.indices.back() = 100000;
    NavMeshSourceGeometry notFinite = testing::StageGeometry();
    notFinite.vertices[4].y = std::nanf("");
    NavMeshSourceGeometry wallsOnly;
    // An upright triangle in the plane x = 0: valid input, but far too steep to stand on.
    wallsOnly.AddTriangle({0, 0, 0}, {0, 2, 0}, {0, 2, 2});
    NavMeshBuildSettings tooFine = testing::StageSettings();
    // The stage spans about 52 by 20 units, so voxels of 0.001 would need over a billion columns.
    tooFine.voxelSize = 0.001f;
    NavMeshBuildSettings badSlope = testing::StageSettings();
    badSlope.agentSlope = 90.0f;

    struct Case {
        const char* what;
        NavMeshSourceGeometry geometry;
        NavMeshBuildSettings settings;
        const char* logged;
    };
    const Case cases[] = {
        {"nothing", {}, testing::StageSettings(), "NavMesh build: no triangles to build from"},
        {"index out of range", badIndex, testing::StageSettings(), "a triangle names vertex 100000"},
        {"not finite", notFinite, testing::StageSettings(), "NavMesh build: a vertex is not a finite number"},
        {"nothing walkable", wallsOnly, testing::StageSettings(),
         "NavMesh build: nothing walkable in 1 triangles"},
        {"voxels too fine", testing::StageGeometry(), tooFine,
         "is too fine for this stage; raise the voxel size"},
        {"slope out of range", testing::StageGeometry(), badSlope,
         "NavMesh build: the agent settings are out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, an error logged by an earlier case could satisfy the check below.
        world->log().Clear();
        EXPECT_FALSE(nav.Build(c.geometry, c.settings));
        EXPECT_TRUE(world->log().Contains(LogLevel::Error, c.logged));
        EXPECT_EQ(nav.PolygonCount(), polygons);
        NavMeshHit hit;
        EXPECT_TRUE(nav.SamplePosition({-6, 0.3f, -6}, hit, 1.0f));
    }
}

TEST(NavMeshBuild, TransformedAndMirroredBoxesStayWalkableOnTop) {
    // A floor turned by 30 degrees and raised, and one mirrored in x: both tops must still face up.
    auto world = testing::MakeWorld();
    NavMesh& nav = world->System<NavMesh>();
    // A scale of -1 on one axis reverses the winding of triangles. Unless AddBox allows for it,
    // the top would face down and the build would find nothing to walk on.
    for (Vector3 scale : {Vector3{1, 1, 1}, Vector3{-1, 1, 1}}) {
        SCOPED_TRACE(scale.x);
        NavMeshSourceGeometry g;
        // The box spans y from -0.2 to 0 locally and is raised by 1, so its top lies at y = 1.
        g.AddBox(Matrix4x4::TRS({2, 1, 0}, Quaternion::Euler(0, 30, 0), scale), {0, -0.1f, 0}, {8, 0.2f, 8});
        ASSERT_TRUE(nav.Build(g, testing::StageSettings()));
        NavMeshHit hit;
        ASSERT_TRUE(nav.SamplePosition({2, 1.5f, 0}, hit, 1.0f));
        EXPECT_NEAR(hit.position.y, 1.0f, 0.15f);
    }
}

TEST(NavMeshBuild, BoxesAreSolidNotHollowShells) {
    // A hall taller than an agent on the floor: the floor inside it must not be walkable, turned or not.
    // The same faces given as a bare mesh enclose a walkable room, as Recast sees surfaces only.
    auto world = testing::MakeWorld();
    NavMesh& nav = world->System<NavMesh>();
    for (float yaw : {0.0f, 45.0f}) {
        SCOPED_TRACE(yaw);
        NavMeshSourceGeometry g;
        g.AddBox(Matrix4x4::identity(), kFloor.center, kFloor.size);
        const Matrix4x4 hall = Matrix4x4::TRS({3, 1.5f, 3}, Quaternion::Euler(0, yaw, 0), {1, 1, 1});
        g.AddBox(hall, {}, {6, 3, 6});
        ASSERT_TRUE(nav.Build(g, testing::StageSettings()));
        NavMeshHit hit;
        // The hall's walls are 3 away and its roof is 2.9 above, so with a reach of 1 nothing but
        // floor inside the hall could answer.
        EXPECT_FALSE(nav.SamplePosition({3, 0.1f, 3}, hit, 1.0f));
        EXPECT_TRUE(nav.SamplePosition({-6, 0.1f, -6}, hit, 1.0f));

        NavMeshSourceGeometry shell;
        shell.AddBox(Matrix4x4::identity(), kFloor.center, kFloor.size);
        // AddBox serves here just to produce the faces. Passed on as plain vertices and indices,
        // they no longer count as a solid.
        NavMeshSourceGeometry faces;
        faces.AddBox(hall, {}, {6, 3, 6});
        shell.AddMesh(Matrix4x4::identity(), faces.vertices, faces.indices);
        ASSERT_TRUE(nav.Build(shell, testing::StageSettings()));
        EXPECT_TRUE(nav.SamplePosition({3, 0.1f, 3}, hit, 1.0f));
    }
}

TEST(NavMeshBuild, MeshTrianglesFollowTheirWinding) {
    auto world = testing::MakeWorld();
    NavMesh& nav = world->System<NavMesh>();
    const std::vector<Vector3> quad{{-4, 0, -4}, {-4, 0, 4}, {4, 0, 4}, {4, 0, -4}};
    NavMeshSourceGeometry up;
    // AddMesh drops a triangle with a bad index and keeps the rest, whereas a bad index written
    // straight into the geometry makes Build fail.
    up.AddMesh(Matrix4x4::identity(), quad, {0, 1, 2, 0, 2, 3, 0, 1, 99});
    EXPECT_EQ(up.triangleCount(), 2);  // the triangle naming vertex 99 is skipped
    EXPECT_TRUE(nav.Build(up, testing::StageSettings()));
    NavMeshSourceGeometry down;
    // The same quad with two corners of each triangle swapped, so both face down and nothing is
    // walkable.
    down.AddMesh(Matrix4x4::identity(), quad, {0, 2, 1, 0, 3, 2});
    EXPECT_FALSE(nav.Build(down, testing::StageSettings()));
}

TEST(NavMeshBuild, WorldsKeepTheirOwnMeshes) {
    auto a = testing::MakeWorld();
    auto b = testing::MakeWorld();
    ASSERT_TRUE(a->System<NavMesh>().Build(testing::StageGeometry(), testing::StageSettings()));
    NavMeshHit hit;
    EXPECT_TRUE(a->System<NavMesh>().SamplePosition({0, 0, -5}, hit, 1.0f));
    // The point lies on open floor in world a, so a hit here would mean that the mesh is shared.
    EXPECT_FALSE(b->System<NavMesh>().SamplePosition({0, 0, -5}, hit, 1.0f));
    EXPECT_FALSE(b->System<NavMesh>().HasMesh());
}

}  // namespace
}  // namespace rs
