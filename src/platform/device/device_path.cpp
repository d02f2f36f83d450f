/*
 * Hands the scene's keys to DeviceSystem when the component starts and stops playback when it is
 * disabled.
 */
#include "platform/device/device_path.h"
#include "platform/core/type_builder.h"

namespace rs {

void DevicePath::Reflect(TypeBuilder<DevicePath>& t) {
    t.Field("keys", &DevicePath::keys)
        .Field("loop", &DevicePath::loop)
        .Field("playInWindow", &DevicePath::playInWindow);
}
RS_COMPONENT(DevicePath)

void DevicePath::Start() {
    DeviceSystem& device = world().System<DeviceSystem>();
    // A playing path sets the pose at each update and would override the window's mouse and keys.
    if (device.windowControls && !playInWindow) return;
    if (keys.empty()) {
        LogWarning("device path on '" + gameObject().Path() + "' has no keys");
        return;
    }
    device.PlayPath(keys, loop);
}

void DevicePath::OnDisable() {
    world().System<DeviceSystem>().StopPath();
}

}  // namespace rs
