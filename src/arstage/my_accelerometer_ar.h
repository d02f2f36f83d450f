// A view steered by tilt alone: a steady tilt keeps turning the view (roll and pitch) and moving it forward
// or back, smoothed.
#pragma once

#include "platform/core/component.h"
#include "platform/core/quaternion.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class MyAccelerometerAR : public Component {
  public:
    static void Reflect(TypeBuilder<MyAccelerometerAR>& t);

    /// Forward speed factor.
    float speed = 10.0f;
    /// This frame's normalised acceleration.
    Vector3 value;
    /// Smoothing accumulators (roll, pitch, unused, forward position).
    float smoothEAZ = 0.0f;
    float smoothEAX = 0.0f;
    float smoothEAY = 0.0f;
    float smoothTZ = 0.0f;

    void Update() override;
};

}  // namespace rs
