// A nervous random yaw: every so often the object's local yaw jumps to a random angle within
// ± `rotAmount` of where it started.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class RotateBehaviour : public Component {
  public:
    static void Reflect(TypeBuilder<RotateBehaviour>& t);

    /// Delay before the first jump after the object starts or is enabled again.
    static constexpr float kFirstDelay = 0.5f;

    /// Seconds between jumps, uniform in this range.
    float minRotateTime = 0.5f;
    float maxRotateTime = 1.5f;
    /// Largest yaw away from the start, degrees.
    float rotAmount = 10.0f;
    /// Local Euler angles at start.
    Vector3 iniRot;

    /// Jumps to a random yaw and schedules the next jump.
    void RandomRotate();

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

  private:
    bool started_ = false;
};

}  // namespace rs
