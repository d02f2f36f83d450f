// A flapping motion (rotor blades): a half-flap turn by `rotationB` at start, then every `flapTime` a
// turn by `rotationA` and, half a flap later, one by `rotationB` again, each over half a flap.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class FlapBehaviour : public Component {
  public:
    static void Reflect(TypeBuilder<FlapBehaviour>& t);

    /// Euler angles added by the first and the second half of a flap.
    Vector3 rotationA;
    Vector3 rotationB;
    /// Seconds per flap.
    float flapTime = 0.5f;

    /// One flap: a turn by `rotationA`, then one by `rotationB`.
    TimedRoutine Flap();

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

  private:
    bool started_ = false;
};

}  // namespace rs
