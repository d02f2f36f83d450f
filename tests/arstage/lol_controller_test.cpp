// The image-steered camera rig: its settings, the rig it builds, the shift step, which way it turns for a
// device turn, how the yaw decays when the picture is still, and its tuning overlay.
#include "arstage/lol_controller.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/mathf.h"
#include "platform/device/camera_image_texture.h"
#include "platform/device/device_system.h"
#include "platform/physics/character_controller.h"
#include "platform/ui/ui_system.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Runs the image-steered rig in a world with a floor and one camera, feeding it simulated device
// poses and accelerations and reading back its yaw, scores, settings and overlay. The beforeStart
// hook runs after the world exists but before the scene loads, which is the moment to store
// settings the rig reads on starting. The scene holds no Controller object; the rig builds it
// around the camera, so Rig and RigYaw may be called only once that has happened. Frames advance
// only through StepFrames, so each input must be set before the step that should see it.
std::unique_ptr<World> RigWorld(const std::function<void(World&)>& beforeStart = {}) {
    auto content = std::make_shared<ContentLibrary>();
    content->AddScene("Rig", nlohmann::json::parse(R"({"objects": [
        {"name": "Floor", "position": [0, -0.5, 0], "scale": [200, 1, 200], "components": [{"type": "BoxCollider"}]},
        {"name": "Camera", "components": [{"type": "LolController"}]}]})"));
    auto world = testing::MakeWorld(content);
    if (beforeStart) beforeStart(*world);
    EXPECT_TRUE(world->LoadSceneNow("Rig"));
    return world;
}

LolController& Rig(World& world) {
    return *world.Find("Controller/Camera")->GetComponent<LolController>();
}

// Maps the angle to the range around zero, so that a left turn read as 350 degrees becomes -10 and
// its sign can be tested.
float RigYaw(World& world) {
    return Mathf::DeltaAngle(0.0f, world.Find("Controller")->transform().eulerAngles().y);
}

TEST(LolController, ShiftStepIsTheWholeSixtyFourthsOfTheDivisor) {
    struct Case {
        float sensorsens;
        int step;
    };
    // The quotient is cut, not rounded: 64 / 42 = 1.52 gives 1 and 64 / 20 = 3.2 gives 3. A
    // divisor of 0 gives the full 64, and a negative one still gives a step of 1.
    for (const Case c :
         {Case{42, 1}, Case{20, 3}, Case{2, 32}, Case{64, 1}, Case{30, 2}, Case{0, 64}, Case{-5, 1}})
        EXPECT_EQ(LolController::ShiftStep(c.sensorsens), c.step) << c.sensorsens;
}

TEST(LolController, SettingsAreReadOnlyWhenTheResolutionIsStored) {
    struct Case {
        std::vector<std::pair<const char*, float>> stored;
        float quality, sens, turn;
    };
    // The resolution key decides for all three. Without it, stored values for the others are
    // ignored and the defaults 64, 42 and 45 stand; with it alone, the missing two read as 0 and
    // not as their defaults.
    const Case cases[] = {
        {{}, 64, 42, 45},
        {{{"sensorsens", 10}, {"yawspeed", 90}}, 64, 42, 45},
        {{{"resolution", 128}}, 128, 0, 0},
        {{{"resolution", 32}, {"sensorsens", 16}, {"yawspeed", 120}}, 32, 16, 120},
    };
    for (const Case& c : cases) {
        auto world = RigWorld([&](World& w) {
            for (const auto& [key, value] : c.stored)
                w.settings().SetFloat(key, value);
        });
        world->StepFrames(1);
        LolController& rig = Rig(*world);
        EXPECT_EQ(rig.webcamQuality, c.quality);
        EXPECT_EQ(rig.sensorsens, c.sens);
        EXPECT_EQ(rig.turnpower, c.turn);
    }
}

TEST(LolController, BuildsItsRigAndWalksItOverTheFloor) {
    auto world = RigWorld();
    world->System<DeviceSystem>().SetAcceleration({0, -1, 0});
    world->StepFrames(1);
    SceneObject* rig = world->Find("Controller");
    ASSERT_NE(rig, nullptr);
    EXPECT_NE(rig->GetComponent<CharacterController>(), nullptr);
    SceneObject* camera = world->Find("Camera");
    ASSERT_EQ(camera->transform().parent(), &rig->transform());
    EXPECT_EQ(camera->transform().localPosition(), Vector3(0, 0.5f, 0));
    EXPECT_NEAR(rig->transform().position().x, 0.0f, 1e-4f);
    EXPECT_NEAR(rig->transform().position().z, -3.0f, 1e-4f);
    EXPECT_EQ(Rig(*world).background->width(), 640);  // half the 1280 × 720 screen
    // A sideways tilt walks the rig to its right; gravity keeps it on the floor.
    world->System<DeviceSystem>().SetAcceleration({-0.0001f, -1, 0});
    // A tilt of only 0.0001 must carry the rig more than half a unit in 60 frames. A height above
    // -0.1 shows that it did not fall through the floor.
    world->StepFrames(60);
    EXPECT_GT(rig->transform().position().x, 0.5f);
    EXPECT_GT(rig->transform().position().y, -0.1f);
}

TEST(LolController, TurnsTheRigTheWayTheDeviceTurns) {
    struct Case {
        float degreesPerFrame;
        int sign;
    };
    for (const Case c : {Case{1.0f, 1}, Case{-1.0f, -1}, Case{2.5f, 1}}) {
        auto world = RigWorld();
        DeviceSystem& device = world->System<DeviceSystem>();
        device.SetAcceleration({0, -1, 0});
        // Frame 0 shows the unturned pose, so the turn starts from a known picture. At 1 degree a
        // frame the device ends at 40 degrees.
        for (int frame = 0; frame <= 40; ++frame) {
            device.SetPose({0, 1.2f, 0}, Quaternion::Euler(10, c.degreesPerFrame * frame, 0));
            world->StepFrames(1);
        }
        // Multiplying by the sign lets one check serve both directions: a yaw of -5 with sign -1
        // gives 5, which passes, while a turn the wrong way gives a negative number.
        EXPECT_GT(RigYaw(*world) * static_cast<float>(c.sign), 3.0f) << c.degreesPerFrame;
    }
}

TEST(LolController, AStillPictureLetsTheYawDecay) {
    auto world = RigWorld();
    DeviceSystem& device = world->System<DeviceSystem>();
    device.SetAcceleration({0, -1, 0});
    for (int frame = 0; frame <= 20; ++frame) {
        device.SetPose({0, 1.2f, 0}, Quaternion::Euler(10, 1.5f * frame, 0));
        world->StepFrames(1);
    }
    LolController& rig = Rig(*world);
    ASSERT_GT(rig.smoothTP, 0.3f);
    // These frames pass before the starting value is taken, so that the last change of pose does
    // not disturb the strict decrease checked below.
    world->StepFrames(2);
    float previous = rig.smoothTP;
    for (int frame = 0; frame < 30; ++frame) {
        world->StepFrames(1);
        EXPECT_LT(rig.smoothTP, previous);
        previous = rig.smoothTP;
    }
    EXPECT_LT(rig.smoothTP, 0.01f);
    // The 49 scores lie in one array with the horizontal candidate first, seven vertical ones to
    // each. Index 3 is the middle of 0 to 6, the candidate for no shift.
    EXPECT_EQ(rig.diffs[rig.bestX * 7 + rig.bestY], 0);
    EXPECT_EQ(rig.bestX, 3);
}

TEST(LolController, OverlayTunesShowsTheScoreTableAndSaves) {
    auto world = RigWorld();
    UiSystem& ui = world->System<UiSystem>();
    world->StepFrames(2);
    ASSERT_NE(ui.overlay().FindButton("Config"), nullptr);
    EXPECT_EQ(ui.overlay().FindSlider(0), nullptr);
    ui.ClickOverlayButton("Config");
    world->StepFrames(2);
    auto hasLabel = [&ui](const std::string& text) {
        for (const auto& item : ui.overlay().items())
            if (item.kind == UiOverlay::Kind::Label && item.text == text) return true;
        return false;
    };
    EXPECT_TRUE(hasLabel("Yaw Speed 45"));
    EXPECT_TRUE(hasLabel("CameraSensor64"));
    EXPECT_TRUE(hasLabel("Sensor Speed 42"));
    EXPECT_TRUE(hasLabel("Row Skip 8"));
    // Sliders are addressed by position: number 0 sets the yaw speed and number 3 the row skip,
    // which is raised from 0 to 1.
    ui.SetOverlaySlider(0, 120.0f);
    ui.SetOverlaySlider(3, 0.0f);  // kept within 1 … 64
    world->StepFrames(1);
    LolController& rig = Rig(*world);
    EXPECT_EQ(rig.turnpower, 120.0f);
    EXPECT_EQ(rig.rowSkip, 1);
    ui.ClickOverlayButton("Save settings");
    world->StepFrames(1);
    EXPECT_EQ(world->settings().GetFloat("yawspeed"), 120.0f);
    // Saving must write the resolution too, because the other two settings are ignored at the next
    // start without it.
    EXPECT_EQ(world->settings().GetFloat("resolution"), 64.0f);
    EXPECT_EQ(world->settings().GetFloat("sensorsens"), 42.0f);

    ui.ClickOverlayButton("Show Log");
    world->StepFrames(2);
    EXPECT_FALSE(rig.showConfig);
    EXPECT_TRUE(rig.showLog);
    int cells = 0, best = 0;
    for (const auto& item : ui.overlay().items()) {
        // Cells of the score table are the labels ending in a tab. The empty check comes first
        // because back() on an empty string is undefined.
        if (item.kind != UiOverlay::Kind::Label || item.text.empty() || item.text.back() != '\t') continue;
        ++cells;
        best += item.text == "@\t";
    }
    // Seven horizontal by seven vertical shifts make 49 cells, and just one of them shows the mark
    // for the best match instead of a density glyph.
    EXPECT_EQ(cells, 49);
    EXPECT_EQ(best, 1);
}

TEST(LolController, DensityGlyphsHaveSixLevels) {
    struct Case {
        std::int64_t score;
        const char* glyph;
    };
    // Each pair straddles a limit, and the limit itself belongs to the lower level: 501 gives a
    // dot, 500 a comma. Lower scores mean closer matches and get the heavier glyphs.
    for (const Case c :
         {Case{501, "."}, Case{500, ","}, Case{251, ","}, Case{250, "-"}, Case{126, "-"}, Case{125, "+"},
          Case{63, "+"}, Case{62, "o"}, Case{33, "o"}, Case{32, "O"}, Case{0, "O"}})
        EXPECT_STREQ(LolController::DensityGlyph(c.score), c.glyph) << c.score;
}

}  // namespace
}  // namespace rs
