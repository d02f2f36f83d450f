/*
 * Each Update first applies the profile to the main camera's post-processing and then moves this
 * object by the first pressed pointer.
 */
#include "arstage/debug_zoom.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/ui/ui_system.h"

namespace rs {

void Debug_Zoom::Reflect(TypeBuilder<Debug_Zoom>& t) {
    t.Field("zoomSpeed", &Debug_Zoom::zoomSpeed).Field("profile", &Debug_Zoom::profile);
}
RS_COMPONENT(Debug_Zoom)

void Debug_Zoom::Update() {
    if (!volume) {
        if (Camera* main = Camera::Main(world())) volume = main->GetComponent<PostProcessLayer>();
    }
    // Written again every frame, so while a profile is named, changes made elsewhere to the name
    // or to ambient occlusion do not last.
    if (volume && !profile.empty()) {
        volume->profileName = profile;
        if (AmbientOcclusionSettings* ao = volume->ambientOcclusion()) ao->enabled = false;
    }
    const UiSystem& ui = world().System<UiSystem>();
    for (const UiSystem::Pointer& p : ui.pointers()) {
        if (!p.pressed) continue;
        // On a screen 1000 wide, x = 499 moves back and x = 500 forward; at speed 100 a frame of
        // 0.02 s moves 2 units.
        const float direction = p.position.x < ui.screenSize().x * 0.5f ? -1.0f : 1.0f;
        transform().SetPosition(transform().position() +
                                transform().forward() * (direction * world().time().deltaTime() * zoomSpeed));
        break;
    }
}

}  // namespace rs
