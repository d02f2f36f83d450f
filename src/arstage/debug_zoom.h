// A debugging camera zoom: while the screen is held the camera moves along its own forward axis,
// backwards on the left half of the screen and forwards on the right; the main camera's post-processing
// uses `profile` with that profile's ambient occlusion off.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/render/post_process_layer.h"

namespace rs {

class Debug_Zoom : public Component {
  public:
    static void Reflect(TypeBuilder<Debug_Zoom>& t);

    /// Units per second.
    float zoomSpeed = 100.0f;
    /// Name of the post-processing profile the main camera uses.
    std::string profile;
    /// The main camera's post-processing, found when missing.
    Ref<PostProcessLayer> volume;

    void Update() override;
};

}  // namespace rs
