// The grid graph: node positions around its centre, turned with it, and the node under a point.
#include <gtest/gtest.h>

#include "platform/nav/grid_graph.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Places nodes on a 4 by 2 grid of 0.5 unit cells and maps points back to them, with and without a
// turn about the vertical axis.
TEST(GridGraph, NodesFollowTheCentreAndRotationAndPointsFindTheirNode) {
    auto world = testing::MakeWorld();
    auto& grid = world->CreateObject("Grid").AddComponent<GridGraph>();
    grid.width = 4;
    grid.depth = 2;
    grid.nodeSize = 0.5f;
    grid.center = {10, 1, -2};
    struct Case {
        float yaw;
        int x, z;
        Vector3 position;
    };
    // Node 0,0 lies (0.5 - 2) * 0.5 = -0.75 in x and -0.25 in z from the centre. A yaw of 90 turns
    // that offset into -0.25 and +0.75.
    for (Case c : {Case{0, 0, 0, {9.25f, 1, -2.25f}}, Case{0, 3, 1, {10.75f, 1, -1.75f}},
                   Case{90, 0, 0, {9.75f, 1, -1.25f}}, Case{90, 3, 1, {10.25f, 1, -2.75f}}}) {
        grid.rotation = {0, c.yaw, 0};
        Vector3 p = grid.NodePosition(c.x, c.z);
        EXPECT_NEAR(p.x, c.position.x, 1e-5f) << c.yaw << " " << c.x << "," << c.z;
        EXPECT_NEAR(p.y, c.position.y, 1e-5f);
        EXPECT_NEAR(p.z, c.position.z, 1e-5f);
        int x = -1, z = -1;
        // An offset of 0.2 stays inside the half cell of 0.25, and height is ignored.
        ASSERT_TRUE(grid.NodeAt(p + Vector3{0.2f, 3, -0.2f}, x, z));
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(z, c.z);
    }
    int x = -1, z = -1;
    grid.rotation = {};
    // Unturned, the grid covers x 9 to 11 and z -2.5 to -1.5.
    EXPECT_FALSE(grid.NodeAt({11.01f, 1, -2}, x, z));
    EXPECT_FALSE(grid.NodeAt({10, 1, -2.51f}, x, z));
    EXPECT_TRUE(grid.NodeAt({10.99f, 1, -1.51f}, x, z));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(z, 1);
}

}  // namespace
}  // namespace rs
