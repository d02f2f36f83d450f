// A walkable grid of square nodes laid on a plane: `width` × `depth` nodes of `nodeSize` around `center`,
// turned by `rotation` (Euler degrees). Moving or turning the graph moves every node with it.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class GridGraph : public Component {
  public:
    static void Reflect(TypeBuilder<GridGraph>& t);

    Vector3 center;
    /// Euler degrees.
    Vector3 rotation;
    int width = 10;
    int depth = 10;
    float nodeSize = 1.0f;

    /// World position of node (x, z), x across the width and z along the depth, from the corner at
    /// the graph's local (-width/2, -depth/2).
    Vector3 NodePosition(int x, int z) const;
    /// The node whose square holds the point seen from above the graph; false outside the grid.
    bool NodeAt(Vector3 point, int& outX, int& outZ) const;
};

}  // namespace rs
