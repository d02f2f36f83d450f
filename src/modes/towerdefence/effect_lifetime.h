// Removes a short-lived effect (an explosion, a muzzle flash) a fixed time after it appears, so that effects
// placed on every hit do not pile up on the stage.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class EffectLifetime : public Component {
  public:
    static void Reflect(TypeBuilder<EffectLifetime>& t);

    /// Seconds of game time the effect's object lives.
    float lifetime = 1.0f;

    void Awake() override;
};

}  // namespace rs
