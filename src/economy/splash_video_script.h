// The splash screen: the video shows (its mesh renderer is switched on) once its first frame is ready, and
// the main menu (build index 1) is loaded when it ends, or at once on a press, Escape, Space or Return.
// Every frame the main camera's orthographic size is 2.6 on a portrait screen and 2.6 / aspect on a
// landscape one, so that a 5.2-unit wide picture fills a landscape screen's width.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class VideoPlayer;

class SplashVideoScript : public Component {
  public:
    static void Reflect(TypeBuilder<SplashVideoScript>& t);

    static constexpr float kPortraitSize = 2.6f;
    static constexpr int kMenuBuildIndex = 1;

    /// The orthographic size for a screen of this width / height.
    static float OrthographicSize(float aspect);

    void OnReady(VideoPlayer& evt);
    void OnEnd(VideoPlayer& evt);

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

  private:
    void LoadMenu();
    int readyListener_ = 0;
    int endListener_ = 0;
    bool menuLoading_ = false;
};

}  // namespace rs
