// The world-tracking kit's controller: recentres the tracking origin on the device.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class WorldTrackingController : public Component {
  public:
    static void Reflect(TypeBuilder<WorldTrackingController>& t);

    /// Makes the device's current position and heading the tracking origin (DeviceSystem::Recenter).
    void Recenter();
};

}  // namespace rs
