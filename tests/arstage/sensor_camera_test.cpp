// The sensor-driven cameras: the gravity orbit, the tilt-steered view, the accelerometer camera with its two
// yaw sources, and the menu that stores the source.
#include <gtest/gtest.h>

#include "arstage/accelerometer_camera_control.h"
#include "arstage/accelerometer_tracking_menu_control.h"
#include "arstage/gravity_camera.h"
#include "arstage/my_accelerometer_ar.h"
#include "platform/core/mathf.h"
#include "platform/device/camera_background.h"
#include "platform/device/device_system.h"
#include "platform/ui/ui_system.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Drives the sensor cameras with fixed accelerations and device poses, steps frames, and compares
// the resulting transforms with angles worked out by hand. Each test builds its scene from JSON
// through LoadScene, which adds it to a new content library or to one the caller has already
// filled with further scenes. Acceleration, camera availability and stored settings belong to the
// world, so they are set after loading and before the first step that should use them. The menu
// test at the end follows the stored yaw source and the scene changes in both directions.
std::unique_ptr<World> LoadScene(const std::string& json, std::shared_ptr<ContentLibrary> content = nullptr) {
    if (!content) content = std::make_shared<ContentLibrary>();
    content->AddScene("Sensors", nlohmann::json::parse(json));
    auto world = testing::MakeWorld(content);
    EXPECT_TRUE(world->LoadSceneNow("Sensors"));
    return world;
}

// Gives a signed yaw, so that 330 degrees reads as -30 and can be compared with a negative target.
float Yaw(const Transform& t) {
    return Mathf::DeltaAngle(0.0f, t.localEulerAngles().y);
}

// ---------------------------------------------------------------- GravityCamera

std::unique_ptr<World> GravityWorld(int window) {
    // The offset puts the pivot at (0, 1, 0), level with the camera and 5 units in front of it, so
    // the resting view needs no rotation. The window is the number of samples averaged.
    return LoadScene(R"({"objects": [
        {"name": "Target", "position": [0, 0, 0]},
        {"name": "Camera", "position": [0, 1, -5], "components": [{"type": "GravityCamera",
            "target": {"ref": "Target"}, "centerOffset": [0, 1, 0], "filterWindowSize": )" +
                     std::to_string(window) + "}]}]}");
}

TEST(GravityCamera, VerticalSwingFollowsTheAveragedGravityWithinItsRange) {
    struct Case {
        float avgY;
        float vertical;
    };
    // The expected angle is (avgY + 0.5) × 60, held within ±30: -0.6 gives -6, while 0.2 would
    // give 42 and is cut to 30.
    for (const Case c :
         {Case{-0.5f, 0.0f}, Case{0.0f, 30.0f}, Case{0.2f, 30.0f}, Case{-0.6f, -6.0f}, Case{-1.0f, -30.0f}}) {
        auto world = GravityWorld(5);
        world->System<DeviceSystem>().SetAcceleration({0.0f, c.avgY, 0.0f});
        // Every sample is the same, so the average is already exact after three frames although
        // the window of five is not yet full.
        world->StepFrames(3);
        Transform& camera = world->Find("Camera")->transform();
        const Vector3 pivot{0, 1, 0};
        const Quaternion turn = Quaternion::AngleAxis(c.vertical, {1, 0, 0});
        // Swings the resting offset (0, 0, -5) around the pivot. At 30 degrees it becomes about
        // (0, 2.5, -4.33), which puts the camera at (0, 3.5, -4.33).
        const Vector3 expected = pivot + turn * (Vector3{0, 1, -5} - pivot);
        EXPECT_NEAR((camera.position() - expected).magnitude(), 0.0f, 1e-4f) << "avgY " << c.avgY;
        EXPECT_NEAR(Quaternion::Angle(camera.rotation(), turn), 0.0f, 0.05f) << "avgY " << c.avgY;
    }
}

TEST(GravityCamera, AveragesWhatTheQueueHoldsAndForgetsTheOldest) {
    auto world = GravityWorld(2);
    DeviceSystem& device = world->System<DeviceSystem>();
    Transform& camera = world->Find("Camera")->transform();
    // avgY -0.5 keeps the vertical angle at 0, so the swing is the horizontal one alone: h = -avgX × 60.
    device.SetAcceleration({0.5f, -0.5f, 0.0f});
    world->StepFrames(1);
    EXPECT_NEAR(Yaw(camera), -30.0f, 0.01f);
    device.SetAcceleration({0.0f, -0.5f, 0.0f});
    world->StepFrames(1);
    EXPECT_NEAR(Yaw(camera), -15.0f, 0.01f);  // two samples: avgX 0.25
    world->StepFrames(1);
    EXPECT_NEAR(Yaw(camera), 0.0f, 0.01f);  // the 0.5 sample has left the window of two
    device.SetAcceleration({-3.0f, -0.5f, 0.0f});
    // Two frames fill the window with the new sample. The raw swing would be 3 × 60 = 180 degrees.
    world->StepFrames(2);
    EXPECT_NEAR(Yaw(camera), 60.0f, 0.01f);  // clamped to the horizontal range
}

TEST(GravityCamera, DisablingPutsTheCameraBackToItsRestPose) {
    auto world = GravityWorld(5);
    world->System<DeviceSystem>().SetAcceleration({0.4f, 0.0f, 0.0f});
    world->StepFrames(2);
    SceneObject* camera = world->Find("Camera");
    ASSERT_GT((camera->transform().position() - Vector3{0, 1, -5}).magnitude(), 0.1f);
    // The pose is checked without another frame, so disabling has to restore it at once.
    camera->GetComponent<GravityCamera>()->SetEnabled(false);
    EXPECT_NEAR((camera->transform().position() - Vector3{0, 1, -5}).magnitude(), 0.0f, 1e-5f);
    EXPECT_NEAR(Quaternion::Angle(camera->transform().rotation(), Quaternion{}), 0.0f, 0.01f);
}

// ---------------------------------------------------------------- MyAccelerometerAR

TEST(MyAccelerometerAR, SteadyTiltKeepsTurningSmoothlyThroughZero) {
    auto world =
        LoadScene(R"({"objects": [{"name": "View", "components": [{"type": "MyAccelerometerAR"}]}]})");
    world->System<DeviceSystem>().SetAcceleration({0.2f, -0.98f, 0.0f});
    Transform& view = world->Find("View")->transform();
    float previousRoll = 0.0f;
    for (int frame = 0; frame < 120; ++frame) {
        world->StepFrames(1);
        const float roll = view.localEulerAngles().z;
        // Takes the shorter way round, so a step from 1 to 359 degrees counts as -2 and not as
        // 358. Without this, passing through zero would look like a jump.
        const float change = Mathf::DeltaAngle(previousRoll, roll);
        // Tilted right the roll keeps decreasing, a few degrees a frame, never jumping.
        EXPECT_LT(change, 0.0f) << "frame " << frame;
        EXPECT_GT(change, -5.0f) << "frame " << frame;
        previousRoll = roll;
    }
    // The acceleration has no z part, so the view must not pitch while it rolls.
    EXPECT_NEAR(view.localEulerAngles().x, 0.0f, 1e-3f);
}

TEST(MyAccelerometerAR, TiltTowardsTheScreenMovesTheViewForward) {
    auto world =
        LoadScene(R"({"objects": [{"name": "View", "components": [{"type": "MyAccelerometerAR"}]}]})");
    // Only the z part differs in kind from an upright device: -0.6 there has to push the view
    // along positive z.
    world->System<DeviceSystem>().SetAcceleration({0.0f, -0.8f, -0.6f});
    world->StepFrames(30);
    EXPECT_GT(world->Find("View")->transform().position().z, 1.0f);
}

// ---------------------------------------------------------------- AccelerometerCameraControl

std::unique_ptr<World> CameraControlWorld(int width, int height, const std::string& extra = "") {
    // The extra text is pasted in as raw JSON members after the last one, so it must begin with a
    // comma. The feed does not play by itself, which leaves it to the control to start the camera
    // when its yaw source needs one.
    return LoadScene(R"({"objects": [
        {"name": "Feed", "components": [{"type": "CameraBackground", "playOnStart": false,
            "requestedWidth": )" +
                     std::to_string(width) + R"(, "requestedHeight": )" + std::to_string(height) + R"(}]},
        {"name": "Camera", "components": [{"type": "AccelerometerCameraControl",
            "cameraTransform": {"ref": "Camera"}, "cameraAsBackground": {"ref": "Feed"})" +
                     extra + "}]}]}");
}

AccelerometerCameraControl& Control(World& world) {
    return *world.Find("Camera")->GetComponent<AccelerometerCameraControl>();
}

TEST(AccelerometerCameraControl, StepAndRowSpacingComeFromTheImageSize) {
    struct Case {
        int width, height, step, rows;
    };
    // The step is width / 64 with the fraction cut, so 160 gives 2.5 and then 2. The row spacing
    // is 0.3 × width rounded up, so 128 gives 38.4 and then 39.
    for (const Case c :
         {Case{640, 480, 10, 192}, Case{128, 96, 2, 39}, Case{256, 192, 4, 77}, Case{160, 120, 2, 48}}) {
        auto world = CameraControlWorld(c.width, c.height);
        world->StepFrames(1);
        AccelerometerCameraControl& control = Control(*world);
        EXPECT_EQ(control.cameraWidth, c.width);
        EXPECT_EQ(control.dimensionSensitivityFactorYaw, c.step) << c.width;
        EXPECT_EQ(control.pixelRowsForSkippingYaw, c.rows) << c.width;
        // One score for each pair of nine horizontal and nine vertical shifts.
        EXPECT_EQ(control.pixelDifferenceYaw.size(), 81u);
    }
}

TEST(AccelerometerCameraControl, WithoutACameraWarnsAndTurnsNoYaw) {
    auto world = CameraControlWorld(640, 480);
    // Has to be set before the first frame, when the control tries to open the camera.
    world->System<DeviceSystem>().cameraAvailable = false;
    world->StepFrames(1);
    bool warned = false;
    // Searches the whole log, since the warning need not be the last entry.
    for (const auto& e : world->log().Entries())
        warned |= e.message == "Camera \xF0\x9F\x8E\xA5 is not available: no camera device";
    EXPECT_TRUE(warned);
    EXPECT_EQ(Control(*world).cameraYaw, nullptr);
    // Turns the device for real, to show that the yaw stays at zero because it has no source and
    // not because nothing moved.
    world->System<DeviceSystem>().SetPose({0, 1, 0}, Quaternion::Euler(0, 20, 0));
    world->StepFrames(10);
    EXPECT_NEAR(Yaw(world->Find("Camera")->transform()), 0.0f, 1e-3f);
}

TEST(AccelerometerCameraControl, TheStoredYawSourceWinsOnlyWhenPresentAndAllowed) {
    struct Case {
        bool stored;
        bool fromSettings;
        int expected;
    };
    // With nothing stored, the scene's own value 1 stays. A stored 2 replaces it only if the
    // component allows stored settings.
    for (const Case c : {Case{false, true, 1}, Case{true, true, 2}, Case{true, false, 1}}) {
        auto world =
            CameraControlWorld(64, 48,
                               std::string(R"(, "trackingWay": 1, "IsTrackingWayFromStoredSettings": )") +
                                   (c.fromSettings ? "true" : "false"));
        // Stored ahead of the first frame, because the choice of source has been made by the time
        // that frame ends.
        if (c.stored) AccelerometerCameraControl::SetTrackingWayWithStoredSettings(world->settings(), 2);
        world->StepFrames(1);
        EXPECT_EQ(Control(*world).trackingWay, c.expected);
        EXPECT_EQ(Control(*world).cameraYaw, nullptr);  // no camera is started for the other sources
    }
}

TEST(AccelerometerCameraControl, CameraImageYawFollowsTheDeviceTurn) {
    // The simulated camera shows the room panorama, so the picture shifts by the device's true turn.
    struct Case {
        float degreesPerFrame;
        int sign;
    };
    for (const Case c : {Case{1.5f, 1}, Case{-1.5f, -1}, Case{0.0f, 0}}) {
        auto world = CameraControlWorld(320, 240);
        DeviceSystem& device = world->System<DeviceSystem>();
        device.SetPose({0, 1.2f, 0}, Quaternion::Euler(10, 0, 0));
        // Gives the control a picture of the starting pose before the turn begins, so that the
        // first shift has something to be measured against.
        world->StepFrames(1);
        for (int frame = 1; frame <= 40; ++frame) {
            device.SetPose({0, 1.2f, 0}, Quaternion::Euler(10, c.degreesPerFrame * frame, 0));
            world->StepFrames(1);
        }
        const float yaw = Yaw(world->Find("Camera")->transform());
        // A sign of 0 needs its own check, because the product below would be 0 and could never
        // exceed 5. The moving cases turn the device 60 degrees in all, and only the direction and
        // a minimum are required.
        if (c.sign == 0)
            EXPECT_NEAR(yaw, 0.0f, 1e-3f);
        else
            EXPECT_GT(yaw * static_cast<float>(c.sign), 5.0f) << c.degreesPerFrame;
    }
}

TEST(AccelerometerCameraControl, SidewaysTiltTurnsOutsideTheDeadZonePerFrame) {
    struct Case {
        float x;
        float perFrame;
    };
    // Outside the dead zone each frame turns sensitivity × x × 50 degrees, not scaled by the frame time
    // (the tilt-to-angle factor is 0 here so that no roll bends the turning axis).
    for (const Case c :
         {Case{0.2f, 0.11f * 0.2f * 50.0f}, Case{-0.3f, 0.11f * -0.3f * 50.0f}, Case{0.05f, 0.0f}}) {
        // Source 1 is the sideways tilt. Stored settings are switched off so that the scene's
        // value is certain to be used.
        auto world =
            CameraControlWorld(64, 48, R"(, "trackingWay": 1, "IsTrackingWayFromStoredSettings": false,
            "rotationalAngleFactorXZ": 0)");
        world->System<DeviceSystem>().SetAcceleration({c.x, -0.98f, 0.0f});
        world->StepFrames(10);
        // For 0.2 each frame turns 0.11 × 0.2 × 50 = 1.1 degrees, so ten frames give 11; for -0.3
        // they give -16.5. The tilt of 0.05 lies in the dead zone and gives 0.
        EXPECT_NEAR(Yaw(world->Find("Camera")->transform()), 10.0f * c.perFrame, 0.05f) << c.x;
    }
}

TEST(AccelerometerCameraControl, PitchAndRollFollowTheAccelerometer) {
    auto world = CameraControlWorld(64, 48, R"(, "trackingWay": 2)");
    world->System<DeviceSystem>().SetAcceleration({0.2f, -0.8f, 0.5f});
    // Many frames give the pose time to settle near its target, hence the tolerance of one degree.
    world->StepFrames(300);
    const Vector3 euler = world->Find("Camera")->transform().localEulerAngles();
    // The targets are 0.5 × -90 = -45 for pitch and 0.2 × -90 = -18 for roll. Euler angles may be
    // reported as 315 and 342, so both are brought back to signed values first.
    EXPECT_NEAR(Mathf::DeltaAngle(0.0f, euler.x), 0.5f * -90.0f, 1.0f);
    EXPECT_NEAR(Mathf::DeltaAngle(0.0f, euler.z), 0.2f * -90.0f, 1.0f);
}

TEST(AccelerometerTrackingMenuControl, StoresTheSourceAndMovesBetweenMenuAndDemo) {
    // The library is filled here because the menu can only switch to scenes that are registered;
    // LoadScene then adds the starting scene to the same library.
    auto content = std::make_shared<ContentLibrary>();
    content->AddScene(AccelerometerTrackingMenuControl::kDemoScene,
                      nlohmann::json::parse(R"({"objects": []})"));
    content->AddScene(AccelerometerTrackingMenuControl::kMenuScene,
                      nlohmann::json::parse(R"({"objects": []})"));
    auto world = LoadScene(
        R"({"objects": [{"name": "Menu", "components": [{"type": "AccelerometerTrackingMenuControl"}]}]})",
        content);
    auto* menu = world->Find("Menu")->GetComponent<AccelerometerTrackingMenuControl>();
    menu->SetAccelerometerTrackingWay(1);
    // The scene change is checked after this step. The first menu object belongs to the scene
    // being left, so its pointer is not used again.
    world->StepFrames(1);
    // The fallback of -1 tells a missing entry apart from a stored 1.
    EXPECT_EQ(world->settings().GetInt("AccelerometerTracking", -1), 1);
    EXPECT_EQ(world->System<UiSystem>().requestedOrientation(), ScreenOrientation::LandscapeLeft);
    EXPECT_EQ(world->activeSceneName(), "Demo_ARCameraACCELEROMETER");
    // Replaces the orientation left by the first change, so that the last check proves BackToMenu
    // asks for landscape itself.
    world->System<UiSystem>().RequestOrientation(ScreenOrientation::Portrait);
    // The demo scene is empty, so a new component is created in it to make the way back.
    auto& back = world->CreateObject("Back").AddComponent<AccelerometerTrackingMenuControl>();
    back.BackToMenu();
    world->StepFrames(1);
    EXPECT_EQ(world->activeSceneName(), "Menu_ARCameraACCELEROMETER");
    EXPECT_EQ(world->System<UiSystem>().requestedOrientation(), ScreenOrientation::LandscapeLeft);
}

}  // namespace
}  // namespace rs
