// A surface the simulated tracking kit has detected (the demo room's floor and table top). The surface is
// the top face of the object's unit box (local y = topHeight, |x| and |z| at most 0.5), seen from above.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/device/device_system.h"

namespace rs {

class DetectedSurface : public Component {
  public:
    static void Reflect(TypeBuilder<DetectedSurface>& t);

    /// Local height of the surface in the object's box: 0.5 for a cube, 0 for a plane.
    float topHeight = 0.5f;
    /// A designer label ("TableTop", "Floor").
    std::string kind = "Horizontal";

    /// Hit of a ray (unit `direction`) coming from above within `maxDistance`.
    bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, SurfaceHit& outHit);

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace rs
