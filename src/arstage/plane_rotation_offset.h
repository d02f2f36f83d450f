// Turns a plane half round about the vertical after every frame when the stage is not world-tracked;
// world tracking is always used (CheckGyroscope), so in our scenes it leaves the plane alone.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class PlaneRotationOffset : public Component {
  public:
    static void Reflect(TypeBuilder<PlaneRotationOffset>& t);

    bool offsetDone = false;

    void LateUpdate() override;
};

}  // namespace rs
