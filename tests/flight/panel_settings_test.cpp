// The settings panel against the shared post-processing profile: brightness and contrast with the
// contrast clamp, stored values applied on refresh, the widgets' bindings, closing and quitting.
#include <gtest/gtest.h>

#include "flight/flight_seams.h"
#include "flight/panel_settings.h"
#include "platform/core/type_builder.h"
#include "platform/media/media_system.h"
#include "platform/render/post_process_profile.h"
#include "platform/render/render_system.h"
#include "platform/ui/slider.h"
#include "platform/ui/toggle.h"
#include "platform/ui/ui_system.h"
#include "testing/test_world.h"

namespace rs::testing {

/// Stands in for the hangar controller: counts the lock refreshes the settings panel asks for.
class TestHangar : public Component, public HangarLock {
  public:
    // Raised by each LockItem call, so a test can tell a single request from a repeated one.
    int locks = 0;
    // The panel is given no reference to this object in the scene; it can reach the hangar through
    // the instance registered here, and OnDestroy takes that registration back.
    void Awake() override { world().SetInstance<HangarLock>(this); }
    void OnDestroy() override { world().ClearInstance<HangarLock>(this); }
    void LockItem() override { ++locks; }
};
RS_COMPONENT(TestHangar)

namespace {

// Builds the content for one world: the shared profile, an empty menu scene and the settings
// scene. Passing false leaves colour grading out of the profile altogether, which is different
// from having it with zero values.
std::shared_ptr<ContentLibrary> SettingsContent(bool withColorGrading = true) {
    auto content = std::make_shared<ContentLibrary>();
    nlohmann::json profile = {{"ambientOcclusion", {{"enabled", false}}}};
    if (withColorGrading) profile["colorGrading"] = {{"postExposure", 0}, {"contrast", 0}};
    content->AddDocument("postprocessing/Shared", profile);
    // Needs no objects; it exists so that quitting has a scene to load.
    content->AddScene("Menu", {{"objects", nlohmann::json::array()}});
    // Each widget calls its panel method through onValueChanged, so moving a widget in a test runs
    // the same binding as a user's input. LockPanel starts inactive and is not wired to the panel,
    // which leaves the panel without a lock until a test assigns one.
    content->AddScene("Settings", nlohmann::json::parse(R"({"objects": [
      {"name": "Main Camera", "tag": "MainCamera", "components": [
        {"type": "Camera"}, {"type": "PostProcessLayer", "profile": "Shared"}]},
      {"name": "Panel_Top", "components": [{"type": "TestHangar"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "LockPanel", "active": false},
        {"name": "Panel_Settings", "components": [
          {"type": "Panel_Settings", "ao": {"ref": "Canvas/Panel_Settings/AO"},
           "brightness": {"ref": "Canvas/Panel_Settings/Brightness"},
           "contrast": {"ref": "Canvas/Panel_Settings/Contrast"},
           "volume": {"ref": "Canvas/Panel_Settings/Volume"},
           "fullscreen": {"ref": "Canvas/Panel_Settings/Fullscreen"}}],
         "children": [
          {"name": "AO", "components": [{"type": "Toggle", "isOn": false, "onValueChanged": [
            {"target": {"ref": "Canvas/Panel_Settings"}, "method": "ToggleAO"}]}]},
          {"name": "Brightness", "components": [{"type": "Slider", "minValue": -1, "maxValue": 1,
            "onValueChanged": [{"target": {"ref": "Canvas/Panel_Settings"}, "method": "SetBrightness"}]}]},
          {"name": "Contrast", "components": [{"type": "Slider", "minValue": -150, "maxValue": 150,
            "onValueChanged": [{"target": {"ref": "Canvas/Panel_Settings"}, "method": "SetContrast"}]}]},
          {"name": "Volume", "components": [{"type": "Slider", "minValue": 0, "maxValue": 1, "value": 1,
            "onValueChanged": [{"target": {"ref": "Canvas/Panel_Settings"}, "method": "SetVolume"}]}]},
          {"name": "Fullscreen", "components": [{"type": "Toggle", "isOn": false, "onValueChanged": [
            {"target": {"ref": "Canvas/Panel_Settings"}, "method": "ToggleFullscreen"}]}]}
        ]}
      ]}
    ]})"));
    return content;
}

class PanelSettingsTest : public ::testing::Test {
  protected:
    // Only the world is made here. The scene waits for Load, so a test can put values into the
    // settings before the panel exists.
    explicit PanelSettingsTest(bool withColorGrading = true)
        : world(MakeWorld(SettingsContent(withColorGrading))) {}

    // Has to run before Profile or SliderAt is of use, as it fills in the panel pointers that stay
    // null until then.
    void Load() {
        ASSERT_TRUE(world->LoadSceneNow("Settings"));
        panelObject = world->Find("Canvas/Panel_Settings");
        panel = panelObject->GetComponent<Panel_Settings>();
    }
    PostProcessProfile& Profile() { return world->System<RenderSystem>().Profile("Shared"); }
    // The name must be that of a child of the panel that carries a Slider, since neither lookup is
    // checked for null.
    Slider& SliderAt(const char* name) {
        return *panelObject->transform().Find(name)->gameObject().GetComponent<Slider>();
    }

    std::unique_ptr<World> world;
    SceneObject* panelObject = nullptr;
    Panel_Settings* panel = nullptr;
};

TEST_F(PanelSettingsTest, ContrastIsTheSliderPlusTenClampedAndTheSliderValueIsStored) {
    Load();
    struct Case {
        float slider;
        float contrast;
    };
    // The applied contrast is the slider plus 10, held between -100 and 100. 95 gives 105 and is
    // cut to 100, -120 gives -110 and is raised to -100, while 90 and -110 land exactly on the
    // limits and -109 stays just inside at -99.
    for (Case c : {Case{95, 100}, Case{-120, -100}, Case{0, 10}, Case{50, 60}, Case{90, 100}, Case{-109, -99},
                   Case{-110, -100}}) {
        SCOPED_TRACE(c.slider);
        SliderAt("Contrast").SetValue(c.slider);
        EXPECT_FLOAT_EQ(Profile().colorGrading->contrast, c.contrast);
        // The setting keeps the raw slider value, so 95 is stored although 100 is applied; storing
        // the result would shift the slider on each refresh. The default of -1000 lies outside the
        // slider's range and would expose a missing key.
        EXPECT_FLOAT_EQ(world->settings().GetFloat("Contrast", -1000), c.slider);
    }
}

TEST_F(PanelSettingsTest, BrightnessIsTheSliderPlusOneStop) {
    Load();
    EXPECT_FLOAT_EQ(Profile().colorGrading->postExposure, 1.0f) << "slider at 0";
    SliderAt("Brightness").SetValue(0.5f);
    EXPECT_FLOAT_EQ(Profile().colorGrading->postExposure, 1.5f);
    EXPECT_FLOAT_EQ(world->settings().GetFloat("Brightness", -1000), 0.5f);
    // The lowest slider value gives -1 + 1 = 0, so the slider cannot take the exposure below zero.
    SliderAt("Brightness").SetValue(-1.0f);
    EXPECT_FLOAT_EQ(Profile().colorGrading->postExposure, 0.0f);
}

TEST_F(PanelSettingsTest, StoredValuesAreAppliedWhenThePanelIsCreated) {
    // Any value but 0 should count as on, and 7 shows that the panel does not compare with 1. The
    // three settings are written before Load because they are read when the panel is created.
    world->settings().SetInt("AoOn", 7);
    world->settings().SetFloat("Brightness", 0.25f);
    world->settings().SetFloat("Contrast", -30.0f);
    Load();
    EXPECT_TRUE(panelObject->transform().Find("AO")->gameObject().GetComponent<Toggle>()->IsOn());
    EXPECT_TRUE(Profile().ambientOcclusion->enabled);
    EXPECT_EQ(world->settings().GetInt("AoOn"), 1) << "stored back as 0 or 1";
    EXPECT_FLOAT_EQ(SliderAt("Brightness").value(), 0.25f);
    EXPECT_FLOAT_EQ(Profile().colorGrading->postExposure, 1.25f);
    // The offset is applied to stored values too: -30 + 10 = -20.
    EXPECT_FLOAT_EQ(Profile().colorGrading->contrast, -20.0f);

    panelObject->transform().Find("AO")->gameObject().GetComponent<Toggle>()->SetIsOn(false);
    EXPECT_FALSE(Profile().ambientOcclusion->enabled);
    // The default of -1 tells a stored 0 from a key that was never written.
    EXPECT_EQ(world->settings().GetInt("AoOn", -1), 0);

    // Values changed elsewhere come back with the next refresh.
    world->settings().SetFloat("Contrast", 95.0f);
    // Writing the setting does not touch the widget; the refresh moves the slider to 95 and
    // applies the contrast, here cut to 100.
    panel->RefreshVariables();
    EXPECT_FLOAT_EQ(SliderAt("Contrast").value(), 95.0f);
    EXPECT_FLOAT_EQ(Profile().colorGrading->contrast, 100.0f);
}

TEST_F(PanelSettingsTest, VolumeAndFullScreenAreAppliedStoredAndRestored) {
    Load();
    EXPECT_FLOAT_EQ(world->System<MediaSystem>().masterVolume, 1.0f) << "full volume by default";
    EXPECT_FALSE(world->settings().HasKey("Fullscreen")) << "a window stays as it was started";
    SliderAt("Volume").SetValue(0.3f);
    EXPECT_FLOAT_EQ(world->System<MediaSystem>().masterVolume, 0.3f);
    auto* full = panelObject->transform().Find("Fullscreen")->gameObject().GetComponent<Toggle>();
    full->SetIsOn(true);
    EXPECT_TRUE(world->System<RenderSystem>().fullscreen);

    // A second world stands for the next start of the program. Only the two stored values are
    // carried over, so whatever it restores must have come from the settings.
    auto next = MakeWorld(SettingsContent());
    // The default of -1 would travel into the new world and fail the volume check if the slider
    // had stored nothing.
    next->settings().SetFloat("Volume", world->settings().GetFloat("Volume", -1));
    next->settings().SetInt("Fullscreen", world->settings().GetInt("Fullscreen", -1));
    ASSERT_TRUE(next->LoadSceneNow("Settings"));
    EXPECT_FLOAT_EQ(next->System<MediaSystem>().masterVolume, 0.3f);
    EXPECT_TRUE(next->System<RenderSystem>().fullscreen);
    EXPECT_TRUE(next->Find("Canvas/Panel_Settings/Fullscreen")->GetComponent<Toggle>()->IsOn());
}

TEST_F(PanelSettingsTest, ClosingHidesThePanelShowsTheLockAndRestoresTheClock) {
    Load();
    panel->ClosePanel();
    EXPECT_FALSE(panelObject->ActiveSelf());
    EXPECT_FLOAT_EQ(world->time().timeScale(), 1.0f) << "also when it was opened without pausing";
    auto* hangar = world->Find("Panel_Top")->GetComponent<TestHangar>();
    EXPECT_EQ(hangar->locks, 0) << "no lock panel: no hangar call";

    SceneObject* lock = nullptr;
    // The lock panel is inactive in the scene, so the listing has to include inactive objects.
    for (SceneObject* o : world->AllObjects(true)) {
        if (o->name == "LockPanel") lock = o;
    }
    ASSERT_NE(lock, nullptr);
    panel->lockPanel = lock;
    // The first close hid the panel, so it is opened again, this time with the clock stopped as in
    // a paused game.
    panelObject->SetActive(true);
    world->time().SetTimeScale(0.0f);
    panel->ClosePanel();
    EXPECT_TRUE(lock->ActiveSelf());
    EXPECT_EQ(hangar->locks, 1);
    EXPECT_FLOAT_EQ(world->time().timeScale(), 1.0f);
}

TEST_F(PanelSettingsTest, ClosingWithoutAHangarShowsTheLockAndSaysSoOnce) {
    Load();
    SceneObject& top = *world->Find("Panel_Top");
    world->Destroy(top.GetComponent<TestHangar>());
    // The step completes the removal of the hangar component, whose OnDestroy withdraws the
    // registered instance, before the panel asks for it.
    world->Step(0.02f);
    SceneObject& lock = world->CreateObject("LockPanel");
    lock.SetActive(false);
    panel->lockPanel = &lock;
    // Closing twice shows that the warning is given once and not per close, while the lock panel
    // is shown both times.
    for (int i = 0; i < 2; ++i) {
        panelObject->SetActive(true);
        panel->ClosePanel();
        EXPECT_TRUE(lock.ActiveSelf());
    }
    EXPECT_EQ(world->log().Count(LogLevel::Warning, "Panel_Settings: no hangar to lock its item again"), 1u);
}

TEST_F(PanelSettingsTest, TheBackKeyClosesTheOpenPanel) {
    Load();
    // The clock is stopped first, because the back key has to work while the game is paused.
    world->time().SetTimeScale(0.0f);
    // A step without the key shows that the panel does not close by itself.
    world->Step(0.02f);
    EXPECT_TRUE(panelObject->ActiveSelf());
    world->System<UiSystem>().KeyDown(KeyCode::Escape);
    world->Step(0.02f);
    EXPECT_FALSE(panelObject->ActiveSelf());
    EXPECT_FLOAT_EQ(world->time().timeScale(), 1.0f);
}

TEST_F(PanelSettingsTest, QuitLoadsTheMenuAtNormalSpeedAndRatingIsRemembered) {
    Load();
    panel->RateApp();
    EXPECT_EQ(world->settings().GetInt("Rated", 0), 1);
    world->time().SetTimeScale(0.0f);
    panel->QuitGame();
    // The clock runs again as soon as QuitGame returns; the menu is only checked after a further
    // step, which carries out the scene change.
    EXPECT_FLOAT_EQ(world->time().timeScale(), 1.0f);
    world->Step(0.02f);
    EXPECT_EQ(world->activeSceneName(), "Menu");
}

class PanelSettingsWithoutGrading : public PanelSettingsTest {
  protected:
    // The flag has to go through the base constructor, since that is where the world and its
    // content are made.
    PanelSettingsWithoutGrading() : PanelSettingsTest(false) {}
};

TEST_F(PanelSettingsWithoutGrading, SliderChangesAreNeitherAppliedNorStored) {
    Load();
    SliderAt("Contrast").SetValue(40.0f);
    SliderAt("Brightness").SetValue(0.5f);
    // The keys must be missing altogether, so neither loading the panel nor moving the sliders may
    // have written them.
    EXPECT_FALSE(world->settings().HasKey("Contrast"));
    EXPECT_FALSE(world->settings().HasKey("Brightness"));
    EXPECT_FALSE(Profile().colorGrading.has_value());
}

}  // namespace
}  // namespace rs::testing
