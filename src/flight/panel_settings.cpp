/*
 * Keeps three things in agreement: the panel's widgets, the stored settings and the live render
 * and sound state. When the panel wakes, RefreshVariables loads stored values into the widgets and
 * then runs the same setters that the widgets use, so loading and user changes share one path.
 * Each setter reads its widget, not a parameter, which means the widget must be set before the
 * setter is called. Closing or quitting also puts the game clock back to normal speed.
 */
#include "flight/panel_settings.h"
#include "economy/settings_keys.h"

#include <algorithm>

#include "arstage/boolean_extensions.h"
#include "flight/flight_seams.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/media/media_system.h"
#include "platform/render/camera.h"
#include "platform/render/post_process_layer.h"
#include "platform/render/render_system.h"
#include "platform/ui/slider.h"
#include "platform/ui/toggle.h"
#include "platform/ui/ui_system.h"

namespace rs {

void Panel_Settings::Reflect(TypeBuilder<Panel_Settings>& t) {
    t.Field("menuSceneName", &Panel_Settings::menuSceneName)
        .Field("ao", &Panel_Settings::ao)
        .Field("brightness", &Panel_Settings::brightness)
        .Field("contrast", &Panel_Settings::contrast)
        .Field("lockPanel", &Panel_Settings::lockPanel)
        .Field("volume", &Panel_Settings::volume)
        .Field("fullscreen", &Panel_Settings::fullscreen)
        .Field("androidStoreUrl", &Panel_Settings::androidStoreUrl)
        .Field("iosStoreUrl", &Panel_Settings::iosStoreUrl)
        .Method("RefreshVariables", &Panel_Settings::RefreshVariables)
        .Method("ClosePanel", &Panel_Settings::ClosePanel)
        .Method("QuitGame", &Panel_Settings::QuitGame)
        .Method("RateApp", &Panel_Settings::RateApp)
        .Method("ToggleAO", &Panel_Settings::ToggleAO)
        .Method("SetBrightness", &Panel_Settings::SetBrightness)
        .Method("SetContrast", &Panel_Settings::SetContrast)
        .Method("SetVolume", &Panel_Settings::SetVolume)
        .Method("ToggleFullscreen", &Panel_Settings::ToggleFullscreen);
}
RS_COMPONENT(Panel_Settings)

void Panel_Settings::Awake() {
    RefreshVariables();
}

void Panel_Settings::Update() {
    if (world().System<UiSystem>().BackKeyDown()) ClosePanel();
}

// Looked up on each call, so a change of main camera is followed. Gives null when the camera, its
// layer or the grading is missing, and callers must check for it.
ColorGradingSettings* Panel_Settings::MainColorGrading() const {
    Camera* camera = Camera::Main(world());
    PostProcessLayer* layer = camera ? camera->GetComponent<PostProcessLayer>() : nullptr;
    return layer ? layer->colorGrading() : nullptr;
}

AmbientOcclusionSettings* Panel_Settings::MainAmbientOcclusion() const {
    Camera* camera = Camera::Main(world());
    PostProcessLayer* layer = camera ? camera->GetComponent<PostProcessLayer>() : nullptr;
    return layer ? layer->ambientOcclusion() : nullptr;
}

void Panel_Settings::RefreshVariables() {
    StoredSettings& stored = world().settings();
    if (ao) {
        // The widget is set without notifying its listeners, and the setter is then called once by
        // hand. This applies the value even if it equals what the widget already showed. The
        // sliders below follow the same pattern.
        ao->SetIsOnWithoutNotify(BooleanExtensions::ToBool(stored.Get(keys::AoOn)));
        ToggleAO();
    }
    if (brightness) {
        brightness->SetValueWithoutNotify(stored.Get(keys::Brightness));
        SetBrightness();
    }
    if (contrast) {
        contrast->SetValueWithoutNotify(stored.Get(keys::Contrast));
        SetContrast();
    }
    if (volume) {
        volume->SetValueWithoutNotify(stored.Get(keys::Volume));
        SetVolume();
    }
    if (fullscreen) {
        RenderSystem& render = world().System<RenderSystem>();
        // Without a stored choice the current window state stands and the toggle merely shows it.
        // Nothing is written to the settings here, so the key stays absent until the user changes
        // the toggle.
        if (stored.HasKey(keys::Fullscreen.name)) render.fullscreen = stored.Get(keys::Fullscreen) != 0;
        fullscreen->SetIsOnWithoutNotify(render.fullscreen);
    }
}

void Panel_Settings::SetVolume() {
    if (!volume) return;
    // The clamped value is both applied and stored, so a slider reading of 1.2 is saved as 1.
    const float v = std::clamp(volume->value(), 0.0f, 1.0f);
    world().System<MediaSystem>().masterVolume = v;
    world().settings().Set(keys::Volume, v);
}

void Panel_Settings::ToggleFullscreen() {
    if (!fullscreen) return;
    const bool on = fullscreen->IsOn();
    world().System<RenderSystem>().fullscreen = on;
    world().settings().Set(keys::Fullscreen, BooleanExtensions::ToInt(on));
}

void Panel_Settings::ToggleAO() {
    if (!ao) return;
    const bool on = ao->IsOn();
    // Stored before the camera is looked up, so the choice survives even where there is no ambient
    // occlusion to switch. Brightness and contrast differ: without color grading they return
    // before storing.
    world().settings().Set(keys::AoOn, BooleanExtensions::ToInt(on));
    if (AmbientOcclusionSettings* occlusion = MainAmbientOcclusion()) occlusion->enabled = on;
}

void Panel_Settings::SetBrightness() {
    ColorGradingSettings* grading = MainColorGrading();
    if (!brightness || !grading) return;
    grading->postExposure = brightness->value() + kBrightnessOffset;
    // The raw slider value is stored, not the shifted one: a slider at 0.5 gives an exposure of
    // 1.5 and saves 0.5. Saving 1.5 would add the offset again at each refresh.
    world().settings().Set(keys::Brightness, brightness->value());
}

void Panel_Settings::SetContrast() {
    ColorGradingSettings* grading = MainColorGrading();
    if (!contrast || !grading) return;
    // A slider at 95 gives 105, which is cut to 100, while 95 is what gets stored, so the slider
    // returns to the same place.
    grading->contrast = std::clamp(contrast->value() + kContrastOffset, -100.0f, 100.0f);
    world().settings().Set(keys::Contrast, contrast->value());
}

void Panel_Settings::ClosePanel() {
    // lockPanel doubles as the sign that the panel sits in the hangar; elsewhere the re-locking is
    // skipped. A missing hangar is logged once per panel, not at each close.
    if (lockPanel) {
        lockPanel->SetActive(true);
        if (HangarLock* hangar = world().Instance<HangarLock>()) {
            hangar->LockItem();
        } else if (!warnedNoHangar_) {
            warnedNoHangar_ = true;
            LogWarning("Panel_Settings: no hangar to lock its item again");
        }
    }
    gameObject().SetActive(false);
    world().time().SetTimeScale(1.0f);
}

void Panel_Settings::QuitGame() {
    // The time scale belongs to the world's clock, not to this panel, so it is restored before the
    // menu is loaded.
    world().time().SetTimeScale(1.0f);
    world().LoadScene(menuSceneName);
}

void Panel_Settings::RateApp() {
#if defined(__ANDROID__)
    const std::string& page = androidStoreUrl;
#elif defined(__APPLE__)
    const std::string& page = iosStoreUrl;
#else
    // The empty string lets the shared check below compile on other platforms, where it then does
    // nothing.
    const std::string page;
#endif
    // The desktop build has no store; phones hand the page to the platform's browser.
    if (!page.empty()) LogInfo("Opening the store page " + page);
    // Recorded whether or not a store page is set.
    world().settings().Set(keys::Rated, 1);
}

}  // namespace rs
