// The camera-feed view: plays the device camera and shows its image full-screen behind the stage
// (the renderer draws it first). It owns the camera texture that image-based controllers read.
#pragma once

#include <memory>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/device/camera_image_texture.h"

namespace rs {

class CameraBackground : public Component {
  public:
    static void Reflect(TypeBuilder<CameraBackground>& t);

    /// Size asked of the camera before any resolution factor.
    int requestedWidth = 640;
    int requestedHeight = 480;
    bool playOnStart = true;
    /// Drawn behind the stage when true.
    bool showBackground = true;

    /// Asks the camera for the requested size times `factor` (at least 1 x 1) and plays it; false with a
    /// logged warning when there is no camera.
    bool ChangeResolutionAndPlay(float factor);
    /// The camera texture; created on first use.
    CameraImageTexture& texture();

    void Start() override;
    void OnDisable() override;

  private:
    std::unique_ptr<CameraImageTexture> texture_;
};

}  // namespace rs
