// Follows the room's light: every frame the light's intensity is the markerless kit's ambient estimate
// plus a base.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/device/markerless_tracking.h"

namespace rs {

class EnvironmentalLight : public Component {
  public:
    static void Reflect(TypeBuilder<EnvironmentalLight>& t);

    /// The latest ambient estimate.
    float intensity = 1.0f;
    float baseIntensityLight = 0.5f;

    void Update() override;

  private:
    Ref<MarkerlessTracking> kit_;  // found on first use
};

}  // namespace rs
