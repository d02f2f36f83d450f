// A minimal mover for testing objects of the engine's own networking layer: on the device that has
// authority over the object, the arrow or WASD keys move it along its own x and y axes.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class EngineNetworkIdentity;

class PlayerMove : public Component {
  public:
    static void Reflect(TypeBuilder<PlayerMove>& t);

    /// Units per second per unit of input.
    float moveSpeed = 3.0f;
    /// The object's identity in the engine's networking layer, found on the same object.
    Ref<EngineNetworkIdentity> netIdentity;

    void Awake() override;
    void Update() override;

  private:
    bool reportedNoIdentity_ = false;
};

}  // namespace rs
