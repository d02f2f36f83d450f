// The markerless tracking kit: start and reset tracking, and the room's ambient light estimate.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/device/device_system.h"

namespace rs {

class MarkerlessTracking : public Component {
  public:
    static void Reflect(TypeBuilder<MarkerlessTracking>& t);

    bool startOnAwake = false;

    void StartMarkerlessTracking();
    /// Stops tracking and forgets the estimate; tracking must be started again.
    void ResetMarkerlessTracking();
    bool IsTracking() const { return tracking_; }
    /// Updated every frame while tracking; the default (intensity 1, 6500 K) before the first frame.
    const LightEstimate& lightEstimate() const { return estimate_; }

    void Awake() override;
    void Update() override;

  private:
    bool tracking_ = false;
    LightEstimate estimate_;
};

}  // namespace rs
