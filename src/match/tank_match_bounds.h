// An arena wall of the combat duel: a vehicle that runs into it is put back into the arena along the wall's
// right axis, and every other peer sees the same pose at once.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class TankMatch_Bounds : public Component {
  public:
    static void Reflect(TypeBuilder<TankMatch_Bounds>& t);

    /// How far a vehicle is pushed back, in stage units, along the wall's right axis (which points inward).
    float offset = 1.5f;

    void OnCollisionEnter(const Collision& collision) override;
};

}  // namespace rs
