// The simulated device: pose and tracked cameras, orbit, scripted paths, Recenter, surfaces and stage
// placement, the accelerometer and the markerless kit.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/mathf.h"
#include "platform/device/detected_surface.h"
#include "platform/device/device_path.h"
#include "platform/device/device_system.h"
#include "platform/device/markerless_tracking.h"
#include "platform/device/surface_controller.h"
#include "platform/device/tracked_camera.h"
#include "platform/device/world_tracking_controller.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Runs a simulated device inside a test world and checks its pose, surface hits, acceleration and
// light estimate within small tolerances. The fixture lays out a floor and a table as detected
// surfaces, so rays, stage placement and the orbit centre all have known heights to land on. Tests
// change the pose directly, by orbiting or through a scripted path, and read the scene camera only
// after a world step has carried the pose over to it. Every test gets its own world, so no pose,
// tilt or log line passes from one test to the next.
void ExpectNear(Vector3 a, Vector3 b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

class Device : public ::testing::Test {
  protected:
    void SetUp() override {
        // The demo room's table top (upper face at 0.75) over a floor (upper face at 0).
        SceneObject& floor = world->CreateObject("Floor");
        // The centre is half the thickness below zero: -0.05 + 0.1 / 2 = 0 for the upper face. In
        // x and z the floor reaches from -3 to 3, which is why rays at 10 and points at 9 miss it.
        floor.transform().SetPosition({0, -0.05f, 0});
        floor.transform().SetLocalScale({6, 0.1f, 6});
        floor.AddComponent<DetectedSurface>().kind = "Floor";
        SceneObject& table = world->CreateObject("Table Top");
        // The upper face is at 0.725 + 0.05 / 2 = 0.75. The table covers x from -0.8 to 0.8 and z
        // from -0.45 to 0.45; test points must stay inside that range to hit it.
        table.transform().SetPosition({0, 0.725f, 0});
        table.transform().SetLocalScale({1.6f, 0.05f, 0.9f});
        table.AddComponent<DetectedSurface>().kind = "TableTop";
    }
    SceneObject& MakeCamera(Vector3 position, Vector3 euler) {
        SceneObject& cam = world->CreateObject("AR Camera");
        // The pose is set before TrackedCamera is added, because tests expect the device to have
        // taken it over without a world step in between.
        cam.transform().SetPositionAndRotation(position, Quaternion::Euler(euler));
        cam.AddComponent<TrackedCamera>();
        return cam;
    }
    std::unique_ptr<World> world = testing::MakeWorld();
    // Initialised from world, so it must stay declared after it: members are initialised in
    // declaration order.
    DeviceSystem& device = world->System<DeviceSystem>();
};

TEST_F(Device, SurfacesAnswerRaysFromAbove) {
    struct Case {
        Vector3 origin, direction;
        bool hit;
        const char* kind;
        Vector3 point;
    };
    // The slanted ray falls 0.7 for each unit of z. From height 1.45 it reaches 0.75 after one
    // unit, at z = -1.3 + 1 = -0.3, still on the table. The ray at x = 1.5 passes beside the
    // table's edge at 0.8 and lands on the floor.
    const Case cases[] = {
        {{0.2f, 2, 0.1f}, {0, -1, 0}, true, "TableTop", {0.2f, 0.75f, 0.1f}},
        {{1.5f, 2, 0.1f}, {0, -1, 0}, true, "Floor", {1.5f, 0, 0.1f}},
        {{0.2f, 0.5f, 0.1f}, {0, -1, 0}, true, "Floor", {0.2f, 0, 0.1f}},  // under the table
        {{0.2f, -1, 0.1f}, {0, 1, 0}, false, "", {}},                      // from below
        {{0, 1.45f, -1.3f}, Vector3{0, -0.7f, 1}.normalized(), true, "TableTop", {0, 0.75f, -0.3f}},
        {{10, 2, 0}, {0, -1, 0}, false, "", {}},  // outside the room
    };
    for (const Case& c : cases) {
        SurfaceHit hit;
        // An assertion, not an expectation: the checks below read hit.surface, which means nothing
        // after a miss.
        ASSERT_EQ(device.RaycastSurfaces(c.origin, c.direction, 20.0f, hit), c.hit) << c.kind;
        if (!c.hit) continue;
        EXPECT_EQ(hit.surface->kind, c.kind);
        ExpectNear(hit.point, c.point);
        ExpectNear(hit.normal, Vector3::up());
        // The directions are unit vectors, so the distance along the ray equals the straight
        // distance between the two points.
        EXPECT_NEAR(hit.distance, Vector3::Distance(c.origin, c.point), 1e-3f);
    }
    SurfaceHit hit;
    EXPECT_FALSE(device.RaycastSurfaces({0, 2, 0}, {0, -1, 0}, 1.0f, hit));  // the table is 1.25 away
}

// Placement keeps x and z and takes only the height from the surface: 0.77 settles to 0.75. When
// there is no surface below, the object still moves to the requested point, the call returns false
// and surface() is null, so a caller has to look at the result.
TEST_F(Device, StageRootIsPlacedOnTheSurfaceUnderAPoint) {
    SceneObject& stage = world->CreateObject("ARPlane");
    auto& sc = stage.AddComponent<SurfaceController>();
    EXPECT_TRUE(sc.PlaceAt({0.3f, 0.77f, 0.2f}));
    ExpectNear(stage.transform().position(), {0.3f, 0.75f, 0.2f});
    EXPECT_EQ(sc.surface()->kind, "TableTop");
    EXPECT_FALSE(sc.PlaceAt({9, 3, 9}));
    ExpectNear(stage.transform().position(), {9, 3, 9});
    EXPECT_EQ(sc.surface(), nullptr);
}

TEST_F(Device, CameraFollowsTheDeviceFromItsScenePose) {
    SceneObject& cam = MakeCamera({0, 1.45f, -1.3f}, {35, 0, 0});
    // The device starts where the camera was placed, aimed at the table.
    ExpectNear(device.pose().position, {0, 1.45f, -1.3f});
    EXPECT_NEAR(device.pitch(), 35.0f, 1e-3f);
    // Looking down at 35 degrees from 0.7 above the table top, the view meets it 0.7 / tan(35) =
    // 1.0 further along z, near z = -0.3. That point on the table becomes the orbit centre.
    EXPECT_NEAR(device.orbitCenter().y, 0.75f, 1e-3f);
    device.SetPose({1, 1, 1}, Quaternion::Euler(0, 90, 0));
    world->Step(1.0f / 60.0f);
    ExpectNear(cam.transform().position(), {1, 1, 1});
    ExpectNear(cam.transform().forward(), Vector3::right());
    EXPECT_NEAR(device.yaw(), 90.0f, 1e-3f);
}

TEST(DeviceScenes, EachSceneStartsTheDeviceAtItsCamera) {
    auto content = std::make_shared<ContentLibrary>();
    for (auto [name, z] : {std::pair{"A", -1.0f}, std::pair{"B", -3.0f}}) {
        // In nlohmann brace lists, a list made up only of pairs that start with a string becomes
        // an object. The extra braces around the object and around the component make each an
        // array with one element.
        content->AddScene(name, nlohmann::json{{"objects",
                                                {{{"name", "Cam"},
                                                  {"position", {0, 1, z}},
                                                  {"components", {{{"type", "TrackedCamera"}}}}}}}});
    }
    auto world = testing::MakeWorld(content);
    DeviceSystem& device = world->System<DeviceSystem>();
    ASSERT_TRUE(world->LoadSceneNow("A"));
    device.Orbit(30, 0);
    world->Step(0.02f);
    // Shows that the orbit really moved the device off x = 0; otherwise the check for x = 0 in
    // scene B would prove nothing.
    EXPECT_GT(std::fabs(device.pose().position.x), 0.1f);
    // Unlike LoadSceneNow, this load is given world steps to take effect before the device and the
    // new camera are checked.
    world->LoadScene("B");
    world->Step(0.02f);
    world->Step(0.02f);
    EXPECT_NEAR(device.pose().position.z, -3.0f, 1e-4f);
    EXPECT_NEAR(device.pose().position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(world->Find("Cam")->transform().position().z, -3.0f, 1e-4f);
}

TEST_F(Device, OrbitKeepsTheDistanceAndAimsAtTheCentre) {
    MakeCamera({0, 1.45f, -1.3f}, {35, 0, 0});
    // A copy taken before any movement, so that the last check can measure how far Move shifted
    // the centre.
    Vector3 c = device.orbitCenter();
    float d = Vector3::Distance(device.pose().position, c);
    // Both angles add to the current ones: yaw 0 + 90, pitch 35 + 10 = 45.
    device.Orbit(90, 10);
    EXPECT_NEAR(Vector3::Distance(device.pose().position, c), d, 1e-3f);
    EXPECT_NEAR(device.yaw(), 90.0f, 1e-3f);
    EXPECT_NEAR(device.pitch(), 45.0f, 1e-3f);
    ExpectNear((c - device.pose().position).normalized(), device.pose().rotation * Vector3::forward());
    EXPECT_LT(device.pose().position.x, c.x);  // turned right: it now stands to the left of the table
    // 45 + 80 would be 125 degrees, past straight down; pitch stops at 85.
    device.Orbit(0, 80);
    EXPECT_NEAR(device.pitch(), 85.0f, 1e-3f);  // clamped
    // A positive amount moves closer. The huge value shows that the device halts 0.2 from the
    // centre and does not pass through it.
    device.Dolly(100);
    EXPECT_NEAR(Vector3::Distance(device.pose().position, c), 0.2f, 1e-3f);
    device.Move({0, 0, 1});  // forward along the heading (+x at yaw 90)
    EXPECT_NEAR(device.orbitCenter().x, c.x + 1, 1e-3f);
}

TEST_F(Device, ScriptedPathMovesTheDeviceInRealTime) {
    SceneObject& cam = MakeCamera({0, 1, 0}, {0, 0, 0});
    auto& path = cam.AddComponent<DevicePath>();
    // Each key holds a time in seconds, a position and Euler angles.
    path.keys = {{0.0f, {0, 1, 0}, {0, 0, 0}}, {1.0f, {2, 1, 0}, {0, 90, 0}}, {2.0f, {2, 1, 2}, {0, 180, 0}}};
    world->time().SetTimeScale(0.0f);  // the device moves in real time, also while the game is paused
    world->StepFrames(30, 1.0f / 60.0f);
    // 30 frames are 0.5 s, so x is near 2 * 0.5 = 1. The expected value is 2 * 29.5 / 60, and the
    // tolerance of 0.02 accepts both 29 and 30 frames of progress (0.967 and 1.0).
    ExpectNear(cam.transform().position(), {0.9833f, 1, 0}, 2e-2f);
    world->StepFrames(60, 1.0f / 60.0f);
    ExpectNear(device.pose().position, {2, 1, 0.9833f}, 2e-2f);
    world->StepFrames(120, 1.0f / 60.0f);
    // 210 frames are 3.5 s, past the last key at 2 s: the device rests on that key.
    ExpectNear(device.pose().position, {2, 1, 2});
    // 180 and -180 are the same heading, hence the absolute value.
    EXPECT_NEAR(std::fabs(device.yaw()), 180.0f, 1e-2f);

    // With a person at the window, scene paths wait unless they ask to play there.
    auto w2 = testing::MakeWorld();
    w2->System<DeviceSystem>().windowControls = true;
    SceneObject& o = w2->CreateObject("Path");
    o.AddComponent<DevicePath>().keys = path.keys;
    w2->Step(0.1f);
    EXPECT_FALSE(w2->System<DeviceSystem>().PathPlaying());
}

TEST_F(Device, RecenterMovesTheOriginNotTheView) {
    SceneObject& cam = MakeCamera({0, 1.45f, -1.3f}, {35, 0, 0});
    SceneObject& ctl = world->CreateObject("XR Controller");
    auto& controller = ctl.AddComponent<WorldTrackingController>();
    device.Orbit(40, 0);
    world->Step(1.0f / 60.0f);
    Pose before = device.pose();
    // The orbit radius is about 1.0 on the ground plane, so 40 degrees moves the device 2 *
    // sin(20) = 0.68 from its start. The tracked pose is therefore clearly nonzero before Recenter
    // clears it.
    EXPECT_GT(device.TrackedPose().position.magnitude(), 0.5f);
    controller.Recenter();
    world->Step(1.0f / 60.0f);
    ExpectNear(cam.transform().position(), before.position);
    ExpectNear(device.TrackedPose().position, Vector3::zero());
    EXPECT_NEAR(device.TrackedPose().rotation.eulerAngles().y, 0.0f, 1e-2f);
    // Recenter clears position and heading but keeps the downward pitch of 35. DeltaAngle folds
    // the Euler angle into a signed one before the comparison.
    EXPECT_NEAR(Mathf::DeltaAngle(0, device.TrackedPose().rotation.eulerAngles().x), 35.0f, 1e-2f);
    EXPECT_EQ(device.recenterCount(), 1);
    EXPECT_TRUE(world->log().Contains(LogLevel::Info, "World tracking recentred"));
    // The orbit centre is now the surface point in view.
    SurfaceHit hit;
    ASSERT_TRUE(device.RaycastSurfaces(before.position, before.rotation * Vector3::forward(), 50, hit));
    ExpectNear(device.orbitCenter(), hit.point);
}

// Gravity is expressed in the device's own axes. At pitch 30 it is -cos(30) = -0.866 on y and
// -sin(30) = -0.5 on z; the yaw of 45 in that case changes nothing. A tilt adjusts x and z and
// outlasts SetPose, while SetAcceleration replaces the whole reading until ClearAcceleration
// brings pose and tilt back.
TEST_F(Device, AccelerometerFollowsThePoseUnlessScripted) {
    struct Case {
        Vector3 euler;
        Vector3 g;
    };
    // Upright in portrait, flat face up, rolled until its right edge points down, pitched 30 degrees down.
    const Case cases[] = {{{0, 0, 0}, {0, -1, 0}},
                          {{90, 0, 0}, {0, 0, -1}},
                          {{0, 0, -90}, {1, 0, 0}},
                          {{30, 45, 0}, {0, -0.8660f, -0.5f}}};
    for (const Case& c : cases) {
        device.SetPose({}, Quaternion::Euler(c.euler));
        ExpectNear(device.acceleration(), c.g);
    }
    device.SetTilt({0.2f, -0.1f});
    device.SetPose({}, Quaternion::identity());
    ExpectNear(device.acceleration(), {0.2f, -1, -0.1f});
    device.SetAcceleration({0.5f, 0, -0.5f});
    ExpectNear(device.acceleration(), {0.5f, 0, -0.5f});
    device.ClearAcceleration();
    ExpectNear(device.acceleration(), {0.2f, -1, -0.1f});
    EXPECT_TRUE(device.gyroscopeSupported);
}

TEST_F(Device, AccelerometerRecordingsReplayAndBadOnesAreRefused) {
    testing::TempDir dir;
    std::string good = dir.path() + "/tilt.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load. Comment lines, trailing comments and blank lines add no sample, which leaves three.
    std::ofstream(good) << "# time x y z\n0 0 -1 0\n1.0 1 -1 0   # tipped\n\n2 1 0 0\n";
    std::vector<AccelerationSample> samples;
    ASSERT_TRUE(device.LoadAccelerationRecording(good, samples));
    ASSERT_EQ(samples.size(), 3u);
    device.PlayAccelerationRecording(samples, false);
    world->StepSeconds(0.5f, 0.05f);
    // Halfway between the samples at 0 s and 1 s, x is interpolated to 0.5.
    ExpectNear(device.acceleration(), {0.5f, -1, 0}, 1e-2f);
    world->StepSeconds(3.0f, 0.05f);
    // After 3.5 s the recording, which ends at 2 s, has run out; its last sample stays in force.
    ExpectNear(device.acceleration(), {1, 0, 0});

    struct Bad {
        const char* text;
        const char* message;
    };
    // In order: a number too few, text for numbers on the second line, a number too many, no
    // samples at all, a negative time, and a NaN. The messages count lines from 1.
    for (Bad b : {Bad{"0 0 -1\n", ":1: expected \"time x y z\""}, Bad{"0 0 -1 0\n1 a b c\n", ":2: expected"},
                  Bad{"0 0 -1 0 7\n", ":1: expected"}, Bad{"# nothing\n", "has no readings"},
                  Bad{"-1 0 0 0\n", ":1: expected"}, Bad{"0 nan 0 0\n", ":1: expected"}}) {
        std::string path = dir.path() + "/bad.txt";
        std::ofstream(path) << b.text;
        // Several cases expect the same text, so an entry left by an earlier one could satisfy the
        // check.
        world->log().Clear();
        // Filled beforehand to show that a refused file leaves the caller's three samples in
        // place.
        std::vector<AccelerationSample> out = samples;
        EXPECT_FALSE(device.LoadAccelerationRecording(path, out)) << b.text;
        EXPECT_TRUE(world->log().Contains(LogLevel::Error, b.message)) << b.text;
        EXPECT_EQ(out.size(), 3u);
    }
    EXPECT_FALSE(device.LoadAccelerationRecording(dir.path() + "/missing.txt", samples));
}

TEST_F(Device, MarkerlessKitEstimatesTheLightWhileTracking) {
    SceneObject& o = world->CreateObject("Markerless");
    auto& kit = o.AddComponent<MarkerlessTracking>();
    EXPECT_FALSE(kit.IsTracking());
    kit.StartMarkerlessTracking();
    device.SetPose({0, 1.45f, -1.3f}, Quaternion::Euler(-60, 0, 0));  // the bright ceiling
    // The estimate is read after a step at the new pose. Negative pitch looks up, positive looks
    // down.
    world->Step(1.0f / 60.0f);
    float ceiling = kit.lightEstimate().ambientIntensity;
    device.SetPose({0, 1.45f, -1.3f}, Quaternion::Euler(80, 0, 0));  // the floor boards
    world->Step(1.0f / 60.0f);
    float floor = kit.lightEstimate().ambientIntensity;
    EXPECT_GT(ceiling, 0.8f);
    EXPECT_LT(floor, ceiling - 0.3f);
    kit.ResetMarkerlessTracking();
    EXPECT_FALSE(kit.IsTracking());
    // Reset puts the intensity back to 1, so the last estimate from the floor does not linger.
    EXPECT_EQ(kit.lightEstimate().ambientIntensity, 1.0f);
    EXPECT_TRUE(world->log().Contains(LogLevel::Info, "Markerless tracking reset"));
}

}  // namespace
}  // namespace rs
