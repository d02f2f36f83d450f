// Switches post-processing off for good when it makes the picture too dark: once a second, after its
// camera (one that draws into a texture) has drawn, the average colour of the texture is checked, and when
// its red, green and blue are all below one half the main camera's post-processing goes, and so does this
// camera's object.
#pragma once

#include <memory>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/render/camera.h"
#include "platform/render/render_texture.h"

namespace rs {

class BlackScreenFix : public Component, public CameraRenderHook {
  public:
    static void Reflect(TypeBuilder<BlackScreenFix>& t);

    /// Each channel of the average must be below this for the picture to count as too dark.
    static constexpr float kDarkChannel = 0.5f;

    /// Its camera and the texture that camera draws into; taken at start.
    Ref<Camera> cam;
    std::shared_ptr<RenderTexture> rendTex;
    /// Set once a second; the next drawn frame is checked.
    bool enableCheck = false;

    void EnableCheck() { enableCheck = true; }

    void Start() override;
    void OnPostRender(Camera& camera) override;
};

}  // namespace rs
