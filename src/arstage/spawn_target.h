// The placement reticle of the AR stage, on the world-tracking camera: every frame it follows the point
// where the camera's view ray meets a collider and floats its sprite just above it. The stage is placed at
// its latest hit point.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/physics/physics.h"

namespace rs {

class SpawnTarget : public Component {
  public:
    static void Reflect(TypeBuilder<SpawnTarget>& t);

    /// How far above the hit point the sprite floats.
    static constexpr float kSpriteLift = 0.02f;

    /// The latest hit of the reticle ray; a miss leaves it as it was (the origin before any hit).
    RaycastHit hit;
    /// The reticle sprite.
    Ref<Transform> spawnSprite;
    /// Not read by any operation; kept for the designer.
    Ref<Transform> groundPlane;

    void Update() override;
};

}  // namespace rs
