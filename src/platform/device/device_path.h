// A scripted path for the device, set in scene data: headless runs fly the phone along it (in the window
// the mouse and keys drive the device unless `playInWindow`).
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/device/device_system.h"

namespace rs {

class DevicePath : public Component {
  public:
    static void Reflect(TypeBuilder<DevicePath>& t);

    std::vector<DevicePathKey> keys;
    bool loop = false;
    bool playInWindow = false;

    void Start() override;
    void OnDisable() override;
};

}  // namespace rs
