/*
 * Snaps the component's object to a detected surface found by a short ray cast straight down.
 */
#include "platform/device/surface_controller.h"
#include "platform/core/type_builder.h"

namespace rs {

RS_COMPONENT(SurfaceController)

bool SurfaceController::PlaceAt(Vector3 point) {
    SurfaceHit hit;
    // For a point at height 1 the ray runs from 1.25 down to 0.75.
    bool found = world().System<DeviceSystem>().RaycastSurfaces(point + Vector3::up() * 0.25f,
                                                                Vector3::down(), 0.5f, hit);
    transform().SetPosition(found ? hit.point : point);
    surface_ = found ? hit.surface : nullptr;
    return found;
}

}  // namespace rs
