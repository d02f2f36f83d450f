// Moves and turns the walkable grid with the stage: every frame the grid graph's centre is the target's
// position plus an offset and its rotation the target's Euler angles.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"
#include "platform/nav/grid_graph.h"

namespace rs {

class FixGridToObject : public Component {
  public:
    static void Reflect(TypeBuilder<FixGridToObject>& t);

    /// The grid graph; the one on the same object when not set.
    Ref<GridGraph> path;
    Ref<Transform> target;
    Vector3 positionOffset;

    void Awake() override;
    void Update() override;
};

}  // namespace rs
