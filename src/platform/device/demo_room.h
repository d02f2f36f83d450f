// The demo room of the simulated device: a furnished room described by a few boxes, and the panorama
// photograph of it that the simulated camera looks into. The scene template "DemoRoom" places the same
// floor and table top as detected surfaces, so the camera image and the colliders agree.
#pragma once

#include "platform/core/vector3.h"
#include "platform/device/image.h"

namespace rs {

struct DemoRoomLayout {
    Vector3 roomMin{-3.0f, 0.0f, -3.0f};
    Vector3 roomMax{3.0f, 2.7f, 3.0f};
    /// The table's top slab; its upper face is the table-top surface.
    Vector3 tableMin{-0.8f, 0.70f, -0.45f};
    Vector3 tableMax{0.8f, 0.75f, 0.45f};
    /// Where the panorama was taken from (the device's usual standing point).
    Vector3 eye{0.0f, 1.45f, -1.3f};
};

/// The layout the content's "DemoRoom" template is built to.
inline constexpr DemoRoomLayout kDemoRoom{};

/// Renders an equirectangular panorama of the room seen from `layout.eye`: column 0 looks along yaw
/// -180 degrees, the middle column along +z (yaw 0); row 0 looks straight up, the last row straight down.
Image RenderDemoRoomPanorama(const DemoRoomLayout& layout, int width, int height);

/// The standard 2048 x 1024 panorama of kDemoRoom, made once per process and shared read-only.
const Image& DemoRoomPanorama();

}  // namespace rs
