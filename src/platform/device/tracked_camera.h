// The camera of the world-tracking kit: every frame, before the updates, it takes the device's pose, so
// the view follows the phone. The first tracked camera to start also fixes where the device starts.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class TrackedCamera : public Component {
  public:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace rs
