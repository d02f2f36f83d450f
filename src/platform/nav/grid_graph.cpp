/*
 * Converts between node indices and world positions; both directions work in the graph's own
 * unturned space around `center`, so they must keep the same half-size offset and rotation.
 */
#include "platform/nav/grid_graph.h"

#include <cmath>
#include "platform/core/type_builder.h"

#include "platform/core/quaternion.h"

namespace rs {

void GridGraph::Reflect(TypeBuilder<GridGraph>& t) {
    t.Field("center", &GridGraph::center)
        .Field("rotation", &GridGraph::rotation)
        .Field("width", &GridGraph::width)
        .Field("depth", &GridGraph::depth)
        .Field("nodeSize", &GridGraph::nodeSize);
}
RS_COMPONENT(GridGraph)

Vector3 GridGraph::NodePosition(int x, int z) const {
    // The 0.5 aims at the middle of the square: with width 10 and nodeSize 1, x = 0 lies at -4.5
    // and x = 9 at 4.5.
    Vector3 local{(x + 0.5f - width * 0.5f) * nodeSize, 0.0f, (z + 0.5f - depth * 0.5f) * nodeSize};
    return center + Quaternion::Euler(rotation) * local;
}

bool GridGraph::NodeAt(Vector3 point, int& outX, int& outZ) const {
    if (nodeSize <= 0.0f) return false;
    Vector3 local = Quaternion::Inverse(Quaternion::Euler(rotation)) * (point - center);
    float fx = std::floor(local.x / nodeSize + width * 0.5f),
          fz = std::floor(local.z / nodeSize + depth * 0.5f);
    // Tested as floats before the casts, so a NaN or a huge coordinate is refused instead of being
    // converted. The height above the graph plays no part.
    if (!(fx >= 0 && fx < width && fz >= 0 && fz < depth)) return false;
    outX = static_cast<int>(fx);
    outZ = static_cast<int>(fz);
    return true;
}

}  // namespace rs
