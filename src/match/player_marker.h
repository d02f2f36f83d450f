// The ground marker under the own vehicle: a sprite that lies flat on the surface below its player object
// and shows only when that player is this device's own.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/physics/physics.h"

namespace rs {

class GenericNetworkIdentity;
class SpriteRenderer;

class PlayerMarker : public Component {
  public:
    static void Reflect(TypeBuilder<PlayerMarker>& t);

    /// How far below its player the marker looks for the surface: more than any flying height on the stage.
    static constexpr float kRayReach = 20.0f;

    /// Height of the marker above the hit surface.
    float heightOffset = 0.01f;
    /// The marker's sprite on the same object.
    Ref<SpriteRenderer> spr;
    /// The identity on the object or its ancestors.
    Ref<GenericNetworkIdentity> identity;
    /// The last downward hit.
    RaycastHit hit;

    void Awake() override;
    void Update() override;

  private:
    int rayMask_ = LayerMask::DefaultRaycastLayers;
};

}  // namespace rs
