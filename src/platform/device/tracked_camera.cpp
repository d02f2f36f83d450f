/*
 * Registers the camera with the world's DeviceSystem while it is enabled and withdraws it when it
 * is disabled.
 */
#include "platform/device/tracked_camera.h"

#include "platform/core/type_builder.h"
#include "platform/device/device_system.h"

namespace rs {

RS_COMPONENT(TrackedCamera)

void TrackedCamera::OnEnable() {
    world().System<DeviceSystem>().AddCamera(*this);
}

void TrackedCamera::OnDisable() {
    world().System<DeviceSystem>().RemoveCamera(*this);
}

}  // namespace rs
