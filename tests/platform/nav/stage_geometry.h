// A small tower-defence stage for navigation tests: a 20 x 20 floor with its top at y = 0, a 2 x 2 tower in
// the middle, a wall north of it, and a separate 4 x 4 island far to the east that no path reaches.
#pragma once

#include "platform/core/matrix4x4.h"
#include "platform/nav/nav_mesh.h"

namespace rs::testing {

struct StageBox {
    Vector3 center, size;
};

inline constexpr StageBox kFloor{{0, -0.1f, 0}, {20, 0.2f, 20}};
inline constexpr StageBox kTower{{0, 2, 0}, {2, 4, 2}};
inline constexpr StageBox kWall{{0, 1, 5}, {12, 2, 0.5f}};
inline constexpr StageBox kIsland{{40, -0.1f, 0}, {4, 0.2f, 4}};

inline NavMeshSourceGeometry StageGeometry() {
    NavMeshSourceGeometry g;
    for (const StageBox& b : {kFloor, kTower, kWall, kIsland})
        g.AddBox(Matrix4x4::identity(), b.center, b.size);
    return g;
}

/// Settings for units a little smaller than the default agent.
inline NavMeshBuildSettings StageSettings() {
    NavMeshBuildSettings s;
    s.agentRadius = 0.3f;
    s.agentHeight = 1.0f;
    s.agentClimb = 0.2f;
    s.minRegionArea = 3.0f;  // drops the tower top (1.4 x 1.4 once carved), keeps the island
    return s;
}

/// True when `p` lies inside the box grown by `margin` horizontally.
inline bool InsideFootprint(Vector3 p, const StageBox& b, float margin) {
    return std::fabs(p.x - b.center.x) < b.size.x * 0.5f + margin &&
           std::fabs(p.z - b.center.z) < b.size.z * 0.5f + margin;
}

}  // namespace rs::testing
