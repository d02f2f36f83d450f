/*
 * Switches the room's light estimate on and off: while the tracking flag is set, each Update takes
 * a fresh estimate from the world's DeviceSystem, and a reset restores the default.
 */
#include "platform/device/markerless_tracking.h"
#include "platform/core/type_builder.h"

namespace rs {

void MarkerlessTracking::Reflect(TypeBuilder<MarkerlessTracking>& t) {
    t.Field("startOnAwake", &MarkerlessTracking::startOnAwake)
        .Method("StartMarkerlessTracking", &MarkerlessTracking::StartMarkerlessTracking)
        .Method("ResetMarkerlessTracking", &MarkerlessTracking::ResetMarkerlessTracking);
}
RS_COMPONENT(MarkerlessTracking)

void MarkerlessTracking::Awake() {
    if (startOnAwake) StartMarkerlessTracking();
}

void MarkerlessTracking::StartMarkerlessTracking() {
    // Starting twice is harmless: a call after startOnAwake has done its work returns without
    // logging again.
    if (tracking_) return;
    tracking_ = true;
    LogInfo("Markerless tracking started");
}

void MarkerlessTracking::ResetMarkerlessTracking() {
    tracking_ = false;
    estimate_ = {};
    LogInfo("Markerless tracking reset");
}

void MarkerlessTracking::Update() {
    if (tracking_) estimate_ = world().System<DeviceSystem>().EstimateLight();
}

}  // namespace rs
