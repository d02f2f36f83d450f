// The in-game settings panel: ambient occlusion on or off, brightness and contrast of the shared
// post-processing profile, the sound volume and full screen, quit to the menu and rate the game. The values
// are stored and applied again whenever the panel refreshes.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Slider;
class Toggle;
struct ColorGradingSettings;
struct AmbientOcclusionSettings;

class Panel_Settings : public Component {
  public:
    static void Reflect(TypeBuilder<Panel_Settings>& t);

    /// The scene QuitGame loads.
    std::string menuSceneName = "Menu";
    Ref<Toggle> ao;
    Ref<Slider> brightness;
    Ref<Slider> contrast;
    /// The sound volume (0 ... 1) and full screen; none where the panel has no such widgets.
    Ref<Slider> volume;
    Ref<Toggle> fullscreen;
    /// The hangar's lock overlay, hidden while the panel is open; none outside the hangar.
    Ref<SceneObject> lockPanel;
    /// Store pages RateApp opens on each phone platform (deployment settings; empty opens nothing).
    std::string androidStoreUrl;
    std::string iosStoreUrl;

    void Awake() override;
    void Update() override;

    /// Sets the widgets from the stored values and applies them.
    void RefreshVariables();
    /// Shows the hangar's lock overlay again, hides the panel and lets the game clock run.
    void ClosePanel();
    void QuitGame();
    void RateApp();
    /// Stores "AoOn" and switches the main camera's ambient occlusion to match the toggle.
    void ToggleAO();
    /// Post-exposure = slider + 1; stores "Brightness".
    void SetBrightness();
    /// Contrast = slider + 10, clamped to -100 ... 100; stores "Contrast".
    void SetContrast();
    /// The game's volume = slider; stores "Volume".
    void SetVolume();
    /// The window fills the screen while the toggle is on; stores "Fullscreen".
    void ToggleFullscreen();

    static constexpr float kBrightnessOffset = 1.0f;
    static constexpr float kContrastOffset = 10.0f;

  private:
    ColorGradingSettings* MainColorGrading() const;
    AmbientOcclusionSettings* MainAmbientOcclusion() const;

    bool warnedNoHangar_ = false;
};

}  // namespace rs
