// The tracking configuration: world tracking switched on, the markerless camera and kit removed, the
// surface controller on the stage root, one instance per world.
#include <gtest/gtest.h>

#include "arstage/check_gyroscope.h"
#include "platform/device/markerless_tracking.h"
#include "platform/device/surface_controller.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Loads a small AR scene into a fresh world and checks what CheckGyroscope does to it.
// TrackingScene writes the scene as JSON with the multiplayer flag spliced in as a bare true or
// false, and LoadTrackingWorld registers and loads it. The tests then look up the component
// through the world's Instance, once for how it rearranges the scene and once for how two worlds
// keep separate instances.
nlohmann::json TrackingScene(bool multiplayer) {
    return nlohmann::json::parse(R"({"objects": [
        {"name": "ARCamera"},
        {"name": "XRCamera", "active": false},
        {"name": "XRController", "active": false},
        {"name": "ARPlane", "components": [{"type": "MarkerlessTracking"}]},
        {"name": "Text_Gyroscope", "components": [{"type": "CheckGyroscope",
            "arCamera": {"ref": "ARCamera"}, "xrCamera": {"ref": "XRCamera"},
            "xrController": {"ref": "XRController"}, "arPlane": {"ref": "ARPlane"},
            "useMultiplayer": )" +
                                 std::string(multiplayer ? "true" : "false") + "}]}]}");
}

std::unique_ptr<World> LoadTrackingWorld(bool multiplayer) {
    auto content = std::make_shared<ContentLibrary>();
    content->AddScene("Tracking", TrackingScene(multiplayer));
    auto world = testing::MakeWorld(content);
    // EXPECT is used because ASSERT needs a function that returns void. The last log entry is read
    // only when loading fails.
    EXPECT_TRUE(world->LoadSceneNow("Tracking")) << world->log().Entries().back().message;
    return world;
}

TEST(CheckGyroscope, SwitchesTheSceneToWorldTracking) {
    auto world = LoadTrackingWorld(false);
    auto* cg = world->Instance<CheckGyroscope>();
    ASSERT_NE(cg, nullptr);
    EXPECT_TRUE(cg->useXR);
    EXPECT_FALSE(cg->useMultiplayer);
    // The instance and its flags are readable right after loading; the changes to the scene are
    // checked after one frame.
    world->StepFrames(1);
    EXPECT_EQ(world->Find("ARCamera"), nullptr);
    EXPECT_TRUE(world->Find("XRCamera") && world->Find("XRController"));
    SceneObject* stage = world->Find("ARPlane");
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->GetComponent<MarkerlessTracking>(), nullptr);
    auto* surface = stage->GetComponent<SurfaceController>();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->Enabled());
}

TEST(CheckGyroscope, EachWorldHasItsOwnInstance) {
    auto solo = LoadTrackingWorld(false);
    auto duel = LoadTrackingWorld(true);
    ASSERT_TRUE(solo->Instance<CheckGyroscope>() && duel->Instance<CheckGyroscope>());
    EXPECT_FALSE(solo->Instance<CheckGyroscope>()->useMultiplayer);
    EXPECT_TRUE(duel->Instance<CheckGyroscope>()->useMultiplayer);
    // No frame is stepped after this, so destroying the object must clear the instance at once,
    // and only in its own world.
    solo->Destroy(solo->Find("Text_Gyroscope"));
    EXPECT_EQ(solo->Instance<CheckGyroscope>(), nullptr);
    EXPECT_NE(duel->Instance<CheckGyroscope>(), nullptr);
}

}  // namespace
}  // namespace rs
