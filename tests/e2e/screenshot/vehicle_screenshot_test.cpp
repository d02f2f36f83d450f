// A helicopter over the table in the game's window under Xvfb: its shadow lies on the table top under it,
// and its rotor blades are drawn in their flapped pose, where the same scene run headless puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/device/image.h"
#include "platform/render/camera.h"
#include "platform/render/render_system.h"
#include "screenshot_support.h"
#include "testing/test_world.h"

namespace rs {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 20;  // a third of a second: the blades have flapped up and the first flap is not due

/// The room with a camera close to the table and a hovering Wrenlet, 0.3 above the table top.
constexpr const char* kScene = R"({"objects": [
    {"name": "DemoRoom", "template": "DemoRoom"},
    {"name": "Camera", "tag": "MainCamera", "position": [0, 1.25, -0.55], "rotation": [36, 0, 0], "components": [
        {"type": "Camera", "fieldOfView": 60, "nearClipPlane": 0.02, "farClipPlane": 50,
         "clearFlags": "SolidColor", "backgroundColor": [0.8, 0.8, 0.8, 1]}]},
    {"template": "Wrenlet", "name": "Wrenlet", "position": [0, 1.05, 0]}]})";

float Luminance(const Image& img, Vector3 screen) {
    float sum = 0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            const std::uint8_t* p = img.Pixel(std::clamp(static_cast<int>(screen.x) + x, 0, img.width - 1),
                                              std::clamp(static_cast<int>(screen.y) + y, 0, img.height - 1));
            sum += 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2];
        }
    return sum / 9;
}

TEST(VehicleScreenshot, ShadowOnTheTableUnderTheHelicopterAndFlappedBlades) {
    Xvfb& xvfb = SharedXvfb();
    if (!xvfb.installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(xvfb.IsRunning()) << "Xvfb did not start";
    testing::TempDir dir;
    fs::copy(RS_CONTENT_DIR, dir.path() + "/content", fs::copy_options::recursive);
    std::ofstream(dir.path() + "/content/scenes/HoverShot.json") << kScene;

    // Where things must be: the same scene and frames, headless.
    auto world = testing::MakeWorld(std::make_shared<ContentLibrary>(dir.path() + "/content"));
    world->System<RenderSystem>().SetScreenSize({1280, 720});
    if (!world->LoadSceneNow("HoverShot")) {
        for (const LogEntry& e : world->log().Entries())
            ADD_FAILURE() << e.message;
        return;
    }
    world->StepFrames(kFrames);
    Camera* cam = Camera::Main(*world);
    ASSERT_NE(cam, nullptr);
    SceneObject* shadow = world->Find("Wrenlet/Shadow");
    ASSERT_NE(shadow, nullptr);
    Vector3 shadowAt = shadow->transform().position();
    EXPECT_NEAR(shadowAt.y, 0.76f, 1e-3f);
    EXPECT_NEAR(shadowAt.x, 0.0f, 1e-3f);
    EXPECT_NEAR(shadowAt.z, 0.0f, 1e-3f);
    Vector3 shadowScreen = cam->WorldToScreenPoint(shadowAt);
    Vector3 openTable = cam->WorldToScreenPoint({0.25f, 0.76f, 0});
    // The tip of blade 1 as flapped, and where it would be without the flap.
    Transform& blade = world->Find("Wrenlet/Mesh/Rotor/Blade 1")->transform();
    float flap = blade.localEulerAngles().z;
    flap = flap > 180 ? flap - 360 : flap;
    ASSERT_NEAR(flap, 8.0f, 0.5f) << "the blade is not in its flapped pose";
    Vector3 tip = blade.TransformPoint({0.45f, 0, 0});
    Vector3 restTip = blade.parent()->TransformPoint(Quaternion::Euler(0, blade.localEulerAngles().y, 0) *
                                                     Vector3::Scale(blade.localScale(), {0.45f, 0, 0}));
    Vector3 tipScreen = cam->WorldToScreenPoint(tip), restScreen = cam->WorldToScreenPoint(restTip);
    ASSERT_GT(std::abs(tipScreen.y - restScreen.y) + std::abs(tipScreen.x - restScreen.x), 6.0f)
        << "the flap does not move the tip far enough on screen to be seen";

    std::string shot = dir.path() + "/hover.png";
    testing::CommandResult run = testing::RunCommand(
        "DISPLAY=:" + std::to_string(xvfb.display()) + " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
        RS_ROTORSTAGE + " --scene HoverShot --frames " + std::to_string(kFrames) +
        " --width 1280 --height 720 --screenshot " + shot + " --profile " + dir.path() +
        "/profile --content " + dir.path() + "/content");
    ASSERT_EQ(run.status, 0) << run.output;
    Image img;
    std::string error;
    ASSERT_TRUE(LoadImageFile(shot, img, error)) << error;

    float shadowLum = Luminance(img, shadowScreen), tableLum = Luminance(img, openTable);
    EXPECT_LT(shadowLum, tableLum * 0.75f) << "shadow " << shadowLum << ", table " << tableLum;
    float tipLum = Luminance(img, tipScreen), restLum = Luminance(img, restScreen);
    EXPECT_LT(tipLum, 70.0f) << "no blade at the flapped tip";
    EXPECT_GT(restLum, tipLum + 30.0f) << "a blade where the unflapped tip would be";
    if (::testing::Test::HasFailure() || std::getenv("RS_KEEP_SHOTS"))
        fs::copy_file(shot, fs::temp_directory_path() / "hover.png", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace rs
