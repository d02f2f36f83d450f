// A drop shadow that sticks to the ground under its owner: every frame it moves to the point a ray from
// `target` along the target's down axis meets, a hair above it.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/physics/physics.h"

namespace rs {

class Shadow : public Component {
  public:
    static void Reflect(TypeBuilder<Shadow>& t);

    /// Height above the ground the shadow floats at, so that it does not flicker with the surface.
    static constexpr float kLift = 0.01f;

    /// Where the shadow goes.
    Vector3 basePos;
    /// The latest ground hit; kept when a ray meets nothing.
    RaycastHit hit;
    /// Whose shadow this is.
    Ref<Transform> target;
    /// Layers the shadow can fall on; a template leaves out the layer its rounds fly on, so that the shadow
    /// stays on the ground under a round passing below its target.
    int groundLayers = LayerMask::DefaultRaycastLayers;

    void Start() override;
    void Update() override;

  private:
    /// Casts a ray (trigger volumes are not ground); false when it met nothing.
    bool CastDown(Vector3 origin, Vector3 direction);
    bool grounded_ = false;  // some ray has met the ground
};

}  // namespace rs
