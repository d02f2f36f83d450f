// The main menu: what starting it stores, the missions panel's highlight, the timed game mode kept open,
// the code console's codes (typed through the real input field), the splash screen's camera and its way
// to the menu.
#include <gtest/gtest.h>

#include "economy/cheat_codes.h"
#include "economy/menu_buttons.h"
#include "economy/settings_keys.h"
#include "economy/splash_video_script.h"
#include "economy/time_counter.h"
#include "platform/media/video_player.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/render_system.h"
#include "platform/ui/button.h"
#include "platform/ui/input_field.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_system.h"
#include "testing/test_world.h"

namespace rs::testing {
namespace {

std::shared_ptr<ContentLibrary> MenuContent() {
    auto content = std::make_shared<ContentLibrary>();
    // The order gives the build indices: Splash is 0, Menu 1 and Missions 2. The end of the splash
    // screen relies on Menu being at 1.
    content->SetSceneList({"Splash", "Menu", "Missions"});
    // Several objects start in the opposite state to the one the tests expect. GameMode is not
    // interactable and Unlock is visible, so the menu itself has to change them. The mission panel
    // and both console widgets start hidden.
    content->AddScene("Menu", nlohmann::json::parse(R"({"objects": [
      {"name": "TimeCounter", "components": [{"type": "TimeCounter"}]},
      {"name": "MenuButtons", "components": [{"type": "MenuButtons",
        "missionPanel": {"ref": "Canvas/Missions"}, "panelMissionListGrid": {"ref": "Canvas/Missions/Grid"},
        "colorUnselected": [0.2, 0.2, 0.2, 1], "colorSelected": [1, 0.8, 0, 1],
        "gameModeButton": {"ref": "Canvas/GameMode"}, "unlockGameModeButton": {"ref": "Canvas/Unlock"}}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Coins", "components": [{"type": "Text"}]},
        {"name": "GameMode", "components": [{"type": "UiImage"}, {"type": "Button", "interactable": false}]},
        {"name": "Unlock", "components": [{"type": "UiImage"}, {"type": "Button"}]},
        {"name": "Missions", "active": false, "children": [{"name": "Grid", "children": [
          {"name": "A", "components": [{"type": "UiImage"}]}, {"name": "B", "components": [{"type": "UiImage"}]},
          {"name": "C", "components": [{"type": "UiImage"}]}]}]},
        {"name": "Console", "components": [{"type": "CheatCodes", "input": {"ref": "Canvas/Console/Input"},
          "buttonEnter": {"ref": "Canvas/Console/Enter"}, "currCoinsText": {"ref": "Canvas/Coins"},
          "mb": {"ref": "MenuButtons"}}],
         "children": [
          {"name": "Input", "active": false, "components": [{"type": "UiImage"}, {"type": "InputField"}]},
          {"name": "Enter", "active": false, "components": [{"type": "UiImage"}, {"type": "Button", "onClick": [
            {"target": {"ref": "Canvas/Console"}, "method": "ApplyCheat"}]}]}]}
      ]}
    ]})"));
    content->AddScene("Missions", {{"objects", nlohmann::json::array()}});
    // One second at 10 frames per second, so the splash test can place one check before the end of
    // the clip and one after it.
    content->AddDocument("videos/Intro",
                         {{"duration", 1.0}, {"frameRate", 10}, {"colors", {{0, 0, 0}, {1, 1, 1}}}});
    content->AddScene("Splash", nlohmann::json::parse(R"({"objects": [
      {"name": "Main Camera", "tag": "MainCamera", "components": [{"type": "Camera", "orthographic": true}]},
      {"name": "Video", "components": [{"type": "MeshFilter", "mesh": "Quad"}, {"type": "MeshRenderer"},
        {"type": "VideoPlayer", "clip": "Intro"}, {"type": "SplashVideoScript"}]}]})"));
    return content;
}

class MenuTest : public ::testing::Test {
  protected:
    MenuTest() : world(MakeWorld(MenuContent())) {}
    // May be called repeatedly in one test: each call loads the scene afresh in the same world and
    // looks the menu up again, while the stored settings carry over. The frame lets the menu do
    // its starting work before a test looks at it.
    void StartMenu() {
        ASSERT_TRUE(world->LoadSceneNow("Menu"));
        world->Step(0.02f);
        menu = world->FindObjectOfType<MenuButtons>();
    }
    // The panel must be open, because Find does not return hidden objects and the result is used
    // unchecked.
    Color EntryColor(const char* name) {
        return world->Find(std::string("Canvas/Missions/Grid/") + name)->GetComponent<UiImage>()->color;
    }
    /// Opens the console if it is hidden, types the text into the field and presses enter.
    void Enter(const std::string& code) {
        UiSystem& ui = world->System<UiSystem>();
        // ToggleConsole would close a console that is already open, so it is called just when the
        // field cannot be found.
        if (!world->Find("Canvas/Console/Input")) world->FindObjectOfType<CheatCodes>()->ToggleConsole();
        // Clears what an earlier call left behind, so that two codes in a row cannot run together.
        world->Find("Canvas/Console/Input")->GetComponent<InputField>()->SetText("");
        ui.TypeInto("Canvas/Console/Input", code);
        world->Step(0.02f);
        // The click reaches ApplyCheat through the onClick entry in the scene, so the wiring of
        // the button is tested along with the code. The frame before it lets the typed text
        // arrive, and the one after it lets the result settle.
        ui.ClickWidget("Canvas/Console/Enter");
        world->Step(0.02f);
    }
    int Coins() { return world->settings().Get(keys::CurrentCoins); }

    std::unique_ptr<World> world;
    MenuButtons* menu = nullptr;
};

TEST_F(MenuTest, StartingTheMenuStoresHardAndClearsOpenMissions) {
    for (int open : {0, 1}) {
        // Set back in each round, otherwise the Hard stored by the first round would satisfy the
        // second. Both 0 and 1 are tried for OpenMissions, since the result must not depend on
        // what was there.
        world->settings().Set(keys::Difficulty, "Easy");
        world->settings().Set(keys::OpenMissions, open);
        StartMenu();
        EXPECT_EQ(world->settings().Get(keys::Difficulty), "Hard");
        EXPECT_EQ(world->settings().Get(keys::OpenMissions), 0);
    }
}

TEST_F(MenuTest, TheMissionsPanelHighlightsTheStoredMission) {
    StartMenu();
    menu->ShowMissionsPanel();
    EXPECT_TRUE(world->Find("Canvas/Missions"));
    EXPECT_EQ(EntryColor("A"), menu->colorSelected) << "the first entry on a fresh install";
    EXPECT_EQ(EntryColor("B"), menu->colorUnselected);

    // The colours are checked without reopening the panel, so selecting has to repaint the old
    // entry as well as the new one.
    menu->SelectMission(2);
    EXPECT_EQ(world->settings().Get(keys::CurrMission), 2);
    EXPECT_EQ(EntryColor("A"), menu->colorUnselected);
    EXPECT_EQ(EntryColor("C"), menu->colorSelected);
    menu->HideMissionsPanel();
    EXPECT_FALSE(world->Find("Canvas/Missions"));
    // Reopening paints the highlight again, and it must still follow the stored index 2, not fall
    // back to the first entry.
    menu->ShowMissionsPanel();
    EXPECT_EQ(EntryColor("C"), menu->colorSelected);

    menu->SelectMission(5);  // beyond the entries: none is highlighted, the index is still stored
    EXPECT_EQ(world->settings().Get(keys::CurrMission), 5);
    for (const char* entry : {"A", "B", "C"})
        EXPECT_EQ(EntryColor(entry), menu->colorUnselected) << entry;
}

TEST_F(MenuTest, TheTimedGameModeIsAlwaysOpenFromTheMenu) {
    StartMenu();
    // The scene sets interactable to false and leaves Unlock active, so both results are the
    // menu's own doing.
    EXPECT_TRUE(world->Find("Canvas/GameMode")->GetComponent<Button>()->interactable);
    EXPECT_FALSE(world->Find("Canvas/Unlock"));
    menu->LoadScene("Missions");
    // The scene change is looked for after a frame, not straight after the call.
    world->Step(0.02f);
    EXPECT_EQ(world->activeSceneName(), "Missions");
}

TEST_F(MenuTest, TheVorteCodeAddsTenThousandCoinsEachTimeAndNothingWithATrailingBlank) {
    StartMenu();
    Enter("vorte");
    Enter("vorte");
    // Two entries of 10000 each, which shows that the code can be used again.
    EXPECT_EQ(Coins(), 20000);
    EXPECT_EQ(world->Find("Canvas/Coins")->GetComponent<Text>()->text, "20000");
    // The text has to match as a whole: a blank on either side, another letter case, an empty
    // field and a longer word beginning with the code all leave the balance at 20000.
    for (const char* other : {"vorte ", "Vorte", " vorte", "", "vortex"}) {
        Enter(other);
        EXPECT_EQ(Coins(), 20000) << "'" << other << "'";
    }
}

TEST_F(MenuTest, TheOptionCodesSwitchTheirStoredKeys) {
    StartMenu();
    struct Case {
        const char* code;
        const IntSetting& key;
        int value;
    };
    for (const Case& c :
         {Case{"qedu", keys::ForceXR, 1}, Case{"qedax", keys::ForceXR, 0}, Case{"tamsina", keys::DebugOn, 1},
          Case{"tamsinox", keys::DebugOn, 0}, Case{"welk", keys::AoOn, 1}, Case{"welkz", keys::AoOn, 0}}) {
        // Stores the opposite value first, for example 0 before a code that must give 1. Without
        // this, a code that switches a key off could pass just because the key was already 0.
        world->settings().Set(c.key, 1 - c.value);
        Enter(c.code);
        EXPECT_EQ(world->settings().Get(c.key), c.value) << c.code;
    }
    // This code acts on the running TimeCounter and not on a stored key, so it needs a nonzero
    // time to clear and is tested outside the table.
    world->FindObjectOfType<TimeCounter>()->s_currGameModeTime = 500;
    Enter("lantrix");
    EXPECT_EQ(world->FindObjectOfType<TimeCounter>()->s_currGameModeTime, 0);
}

TEST_F(MenuTest, TheHiddenControlShowsAndHidesTheConsole) {
    StartMenu();
    auto* console = world->FindObjectOfType<CheatCodes>();
    console->ToggleConsole();
    // Both widgets start inactive, and Find returns nothing for a hidden object, so it serves as
    // the visibility check here.
    EXPECT_TRUE(world->Find("Canvas/Console/Input"));
    EXPECT_TRUE(world->Find("Canvas/Console/Enter"));
    console->ToggleConsole();
    EXPECT_FALSE(world->Find("Canvas/Console/Input"));
    EXPECT_FALSE(world->Find("Canvas/Console/Enter"));
}

TEST_F(MenuTest, TheSplashCameraKeepsThePictureOnScreenAndTheEndOpensTheMenu) {
    // An orthographic size is half the visible height. At 16:9, 1.4625 gives a half width of
    // 1.4625 * 16 / 9 = 2.6, and at 9:16 the half height itself is 2.6. The longer half of the
    // view is thus 2.6 both ways.
    EXPECT_FLOAT_EQ(SplashVideoScript::OrthographicSize(16.0f / 9.0f), 1.4625f);
    EXPECT_FLOAT_EQ(SplashVideoScript::OrthographicSize(9.0f / 16.0f), 2.6f);

    // Set before the scene loads, so that the camera is fitted to 16:9 and ends up at the 1.4625
    // worked out above.
    world->System<RenderSystem>().SetScreenSize({1920, 1080});
    ASSERT_TRUE(world->LoadSceneNow("Splash"));
    auto* renderer = world->Find("Video")->GetComponent<MeshRenderer>();
    EXPECT_FALSE(renderer->Enabled()) << "hidden until the first frame is ready";
    world->Step(0.05f);
    world->Step(0.05f);
    EXPECT_FLOAT_EQ(Camera::Main(*world)->orthographicSize, 1.4625f);
    EXPECT_TRUE(renderer->Enabled());
    // Adds up to 0.9 seconds with the two frames before, still inside the one-second clip. The 0.5
    // seconds after that bring it to 1.4, well past the end.
    world->StepSeconds(0.8f, 0.05f);
    EXPECT_EQ(world->activeSceneName(), "Splash");
    world->StepSeconds(0.5f, 0.05f);
    EXPECT_EQ(world->activeSceneName(), "Menu") << "build index 1";
}

}  // namespace
}  // namespace rs::testing
