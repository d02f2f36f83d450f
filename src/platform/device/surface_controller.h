// The world-tracking kit's surface controller on the stage root: puts the stage on a detected surface.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/device/device_system.h"

namespace rs {

class SurfaceController : public Component {
  public:
    /// Places the stage root on the detected surface under `point` (searched 0.25 above to 0.25 below);
    /// false, and the root put on `point` itself, when no surface is there.
    bool PlaceAt(Vector3 point);
    /// The surface the stage stands on, or null.
    DetectedSurface* surface() const { return surface_; }

    void OnDisable() override { surface_ = nullptr; }

  private:
    DetectedSurface* surface_ = nullptr;
};

}  // namespace rs
