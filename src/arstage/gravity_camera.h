// A camera that orbits a target by the averaged gravity direction: tilting the device swings the view to
// match, within a horizontal and a vertical range. No tracking is needed.
#pragma once

#include <deque>

#include "platform/core/component.h"
#include "platform/core/quaternion.h"
#include "platform/core/scene_object.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class GravityCamera : public Component {
  public:
    static void Reflect(TypeBuilder<GravityCamera>& t);

    Ref<SceneObject> target;
    /// The pivot is the target's position plus this offset.
    Vector3 centerOffset;
    /// Kept for designers; the orbit does not use it.
    float sensitivity = 1000.0f;
    /// Limits of the swing, in degrees.
    float horizontalRange = 60.0f;
    float verticalRange = 30.0f;
    /// Acceleration samples in the moving average.
    int filterWindowSize = 5;
    /// The rest pose, taken at start.
    Vector3 initialPosition;
    Quaternion initialRotation;
    /// The last acceleration samples, oldest first.
    std::deque<Vector3> filter;

    void Start() override;
    void Update() override;
    void OnDisable() override;

  private:
    bool started_ = false;
    bool reportedNoTarget_ = false;
};

}  // namespace rs
