/*
 * Sets the texture repeat once at start, while the scale follows the screen size on each update.
 */
#include "arstage/scale_plane_to_screen.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/render_system.h"

namespace rs {

RS_COMPONENT(ScalePlaneToScreen)

void ScalePlaneToScreen::Start() {
    Vector2 screen = world().System<RenderSystem>().screenSize();
    const int width = static_cast<int>(screen.x), height = static_cast<int>(screen.y);
    // Integer division drops the fraction: 2400 by 1080 gives 2 repeats, 1920 by 1080 gives 1. A
    // height of 0 cannot be divided by.
    if (auto* renderer = GetComponent<MeshRenderer>(); renderer && height > 0)
        renderer->material.SetTextureScale("_MainTex", {static_cast<float>(width / height), 1.0f});
}

void ScalePlaneToScreen::Update() {
    Vector2 screen = world().System<RenderSystem>().screenSize();
    transform().SetLocalScale({screen.x, -screen.y, 1.0f});
}

}  // namespace rs
