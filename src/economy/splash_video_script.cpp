/*
 * Plays the splash video and then opens the menu scene. The video's end, a pointer press, the back
 * key, Space or Return all lead to LoadMenu, as does a missing video player. Each Update also
 * refits the main camera to the current screen shape.
 */
#include "economy/splash_video_script.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/media/video_player.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/render_system.h"
#include "platform/ui/ui_system.h"

namespace rs {

void SplashVideoScript::Reflect(TypeBuilder<SplashVideoScript>&) {}
RS_COMPONENT(SplashVideoScript)

float SplashVideoScript::OrthographicSize(float aspect) {
    // From aspect 1 upwards, size times aspect stays at `kPortraitSize`: aspect 2 halves the size.
    // The negated test also catches NaN.
    return aspect < 1.0f || !(aspect > 0.0f) ? kPortraitSize : kPortraitSize / aspect;
}

void SplashVideoScript::Awake() {
    // Hidden until OnReady, so the surface does not show before the video is prepared.
    if (MeshRenderer* renderer = GetComponent<MeshRenderer>()) renderer->SetEnabled(false);
    VideoPlayer* player = GetComponent<VideoPlayer>();
    if (!player) {
        LogError("SplashVideoScript: no video player on '" + gameObject().name + "'; the menu opens now");
        LoadMenu();
        return;
    }
    readyListener_ = player->prepareCompleted.AddListener([this](VideoPlayer& evt) { OnReady(evt); });
    endListener_ = player->loopPointReached.AddListener([this](VideoPlayer& evt) { OnEnd(evt); });
}

void SplashVideoScript::OnDestroy() {
    if (VideoPlayer* player = GetComponent<VideoPlayer>()) {
        player->prepareCompleted.RemoveListener(readyListener_);
        player->loopPointReached.RemoveListener(endListener_);
    }
}

void SplashVideoScript::OnReady(VideoPlayer&) {
    if (MeshRenderer* renderer = GetComponent<MeshRenderer>()) renderer->SetEnabled(true);
}

void SplashVideoScript::OnEnd(VideoPlayer&) {
    LoadMenu();
}

void SplashVideoScript::LoadMenu() {
    // The video can end after a key has already skipped it; the flag lets only the first call load
    // the scene.
    if (menuLoading_) return;
    menuLoading_ = true;
    world().LoadScene(kMenuBuildIndex);
}

void SplashVideoScript::Update() {
    const UiSystem& ui = world().System<UiSystem>();
    if (ui.pressedPointerCount() > 0 || ui.BackKeyDown() || ui.GetKeyDown(KeyCode::Space) ||
        ui.GetKeyDown(KeyCode::Return))
        LoadMenu();
    Camera* camera = Camera::Main(world());
    if (!camera) return;
    const Vector2 screen = world().System<RenderSystem>().screenSize();
    // A screen height of 0 passes aspect 0, which avoids the division and gives the portrait size.
    camera->orthographicSize = OrthographicSize(screen.y > 0.0f ? screen.x / screen.y : 0.0f);
}

}  // namespace rs
