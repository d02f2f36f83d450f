// Follows another object: every frame it takes the target's world position (plus an offset), its world
// rotation and its local scale.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class FixToTarget : public Component {
  public:
    static void Reflect(TypeBuilder<FixToTarget>& t);

    Ref<Transform> target;
    /// Added to the target's world position.
    Vector3 positionOffset;

    void Update() override;
};

}  // namespace rs
