// A steady spin of 100 degrees per second about the world vertical, keeping the other world angles the
// object started with.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class Rotate : public Component {
  public:
    static void Reflect(TypeBuilder<Rotate>& t);

    static constexpr float kDegreesPerSecond = 100.0f;

    /// The world Euler angles being set; taken at start.
    Vector3 angle;

    void Start() override;
    void Update() override;
};

}  // namespace rs
