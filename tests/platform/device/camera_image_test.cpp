// The simulated camera image: cut from the panorama by yaw and pitch, still when the device is still,
// shifted by the turn when it turns; recorded frames; the camera textures built on it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/device/camera_background.h"
#include "platform/device/device_system.h"
#include "testing/test_world.h"

namespace rs {
namespace {

/// Largest channel difference between a's columns [ax, ax + w) and b's columns [bx, bx + w), rows shifted
/// the same way.
int MaxDifference(const Image& a, int ax, int ay, const Image& b, int bx, int by, int w, int h) {
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(a.Pixel(ax + x, ay + y)[k] - b.Pixel(bx + x, by + y)[k]));
    return worst;
}

double Variance(const Image& img) {
    double sum = 0, sq = 0;
    int n = 0;
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
        double v = 3 * img.rgba[i] + 6 * img.rgba[i + 1] + img.rgba[i + 2];
        sum += v;
        sq += v * v;
        ++n;
    }
    return sq / n - (sum / n) * (sum / n);
}

class CameraImage : public ::testing::Test {
  protected:
    std::unique_ptr<World> world = testing::MakeWorld();
    DeviceSystem& device = world->System<DeviceSystem>();
};

TEST_F(CameraImage, StillDeviceGivesIdenticalFramesWithStructure) {
    device.SetPose({0, 1.45f, -1.3f}, Quaternion::Euler(25, 10, 0));
    Image first, second;
    ASSERT_TRUE(device.CameraImage(640, 480, first));
    world->StepFrames(3);
    ASSERT_TRUE(device.CameraImage(640, 480, second));
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    EXPECT_EQ(first, second);
    // The room has texture: brightness varies a lot over the frame, and the view differs per heading.
    EXPECT_GT(Variance(first), 2000.0);
    device.SetPose({0, 1.45f, -1.3f}, Quaternion::Euler(25, 100, 0));
    Image other;
    device.CameraImage(640, 480, other);
    EXPECT_GT(MaxDifference(first, 0, 0, other, 0, 0, 640, 480), 60);
}

TEST_F(CameraImage, TurningShiftsByTheExpectedPixels) {
    // 90 degrees over 640 pixels: 0.140625 degrees per pixel.
    struct Case {
        float yawPixels, pitchPixels;
    };
    for (Case c : {Case{10, 0}, Case{-25, 0}, Case{0, 12}, Case{7, -9}}) {
        SCOPED_TRACE(::testing::Message() << "shift " << c.yawPixels << ", " << c.pitchPixels);
        const float dpp = device.cameraFieldOfView / 640.0f;
        ASSERT_EQ(dpp, 0.140625f);
        device.SetPose({0, 1.45f, -1.3f}, Quaternion::Euler(20, 30, 0));
        Image before, after;
        device.CameraImage(640, 480, before);
        device.SetPose({0, 1.45f, -1.3f},
                       Quaternion::Euler(20 + c.pitchPixels * dpp, 30 + c.yawPixels * dpp, 0));
        device.CameraImage(640, 480, after);
        int kx = static_cast<int>(c.yawPixels), ky = static_cast<int>(c.pitchPixels);
        int w = 640 - std::abs(kx), h = 480 - std::abs(ky);
        // Turning right by k pixels: what was at column x + k is now at column x.
        int ax = std::max(0, -kx), ay = std::max(0, -ky);
        EXPECT_LE(MaxDifference(after, ax, ay, before, ax + kx, ay + ky, w, h), 1);
        // And not by one pixel more.
        EXPECT_GT(MaxDifference(after, ax, ay, before, ax + kx + (kx >= 0 ? -1 : 1), ay + ky, w - 1, h), 20);
    }
}

TEST_F(CameraImage, CameraCanBeMissingOrRecorded) {
    testing::TempDir dir;
    for (int i = 0; i < 3; ++i) {
        Image frame(8, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                frame.SetPixel(x, y, static_cast<std::uint8_t>(i * 100), 0, 0);
        std::string error;
        ASSERT_TRUE(SavePng(dir.path() + "/frame_" + std::to_string(i) + ".png", frame, error));
    }
    ASSERT_TRUE(device.UseRecordedImages(dir.path(), 10.0f));
    Image img;
    ASSERT_TRUE(device.CameraImage(16, 8, img));
    EXPECT_EQ(img.width, 16);
    EXPECT_EQ(img.Pixel(5, 5)[0], 0);
    world->StepFrames(7, 1.0f / 60.0f);  // 0.117 s: the second frame
    device.CameraImage(16, 8, img);
    EXPECT_EQ(img.Pixel(5, 5)[0], 100);
    world->StepFrames(12, 1.0f / 60.0f);  // 0.317 s: back to the first
    device.CameraImage(16, 8, img);
    EXPECT_EQ(img.Pixel(5, 5)[0], 0);

    EXPECT_FALSE(device.UseRecordedImages(dir.path() + "/none", 10.0f));
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "no recorded camera frames"));

    device.cameraAvailable = false;
    EXPECT_FALSE(device.CameraImage(16, 8, img));
    EXPECT_TRUE(img.empty());
}

TEST_F(CameraImage, BackgroundTextureFollowsTheDevice) {
    SceneObject& cam = world->CreateObject("Camera");
    auto& bg = cam.AddComponent<CameraBackground>();
    EXPECT_TRUE(bg.ChangeResolutionAndPlay(0.5f));
    CameraImageTexture& tex = bg.texture();
    EXPECT_EQ(tex.width(), 320);
    EXPECT_EQ(tex.height(), 240);
    Image first = tex.GetPixels();
    EXPECT_EQ(first.width, 320);
    world->Step(1.0f / 60.0f);
    EXPECT_TRUE(tex.DidUpdateThisFrame());
    device.SetPose(device.pose().position, Quaternion::Euler(0, 90, 0));
    std::shared_ptr<const Image> shared = tex.sharedPixels();
    std::uint64_t revision = tex.revision();
    EXPECT_NE(tex.GetPixels(), first);
    EXPECT_FALSE(tex.DidUpdateThisFrame());
    // The shared image (for a material) is the same object, refreshed, with a new revision.
    EXPECT_EQ(tex.sharedPixels(), shared);
    EXPECT_EQ(*shared, tex.GetPixels());
    EXPECT_EQ(tex.revision(), revision + 1);
    tex.GetPixels();
    EXPECT_EQ(tex.revision(), revision + 1);  // same camera frame: not fetched again

    device.cameraAvailable = false;
    SceneObject& other = world->CreateObject("Other");
    auto& bg2 = other.AddComponent<CameraBackground>();
    EXPECT_FALSE(bg2.ChangeResolutionAndPlay(1.0f));
    EXPECT_TRUE(world->log().Contains(LogLevel::Warning, "camera background: no camera device"));
    EXPECT_TRUE(bg2.texture().GetPixels().empty());
}

}  // namespace
}  // namespace rs
