/*
 * Sets the plane's local rotation late in the frame, also when there is no CheckGyroscope at all.
 */
#include "arstage/plane_rotation_offset.h"

#include "arstage/check_gyroscope.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void PlaneRotationOffset::Reflect(TypeBuilder<PlaneRotationOffset>& t) {
    t.Field("offsetDone", &PlaneRotationOffset::offsetDone);
}
RS_COMPONENT(PlaneRotationOffset)

void PlaneRotationOffset::LateUpdate() {
    CheckGyroscope* tracking = world().Instance<CheckGyroscope>();
    if (tracking && tracking->useXR) return;
    // The angles are absolute, so repeating this does not spin the plane.
    transform().SetLocalEulerAngles({0, -180, 0});
    offsetDone = true;
}

}  // namespace rs
