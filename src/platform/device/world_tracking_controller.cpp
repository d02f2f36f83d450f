/*
 * Offers recentring by name through reflection and passes the call to the world's DeviceSystem,
 * holding no state of its own.
 */
#include "platform/device/world_tracking_controller.h"

#include "platform/core/type_builder.h"
#include "platform/device/device_system.h"

namespace rs {

void WorldTrackingController::Reflect(TypeBuilder<WorldTrackingController>& t) {
    t.Method("Recenter", &WorldTrackingController::Recenter);
}
RS_COMPONENT(WorldTrackingController)

void WorldTrackingController::Recenter() {
    world().System<DeviceSystem>().Recenter();
}

}  // namespace rs
