// Camera math in the engine's left-handed axes: projection, screen and viewport points, rays.
#include <gtest/gtest.h>

#include "platform/core/mathf.h"
#include "platform/core/type_builder.h"
#include "platform/device/camera_background.h"
#include "platform/device/tracked_camera.h"
#include "platform/render/camera.h"
#include "platform/render/render_system.h"
#include "platform/render/render_texture.h"
#include "testing/test_world.h"

namespace rs {

/// Counts the frames its camera drew; the first one it sees destroys its own object when asked.
class RenderCounter : public Component, public CameraRenderHook {
  public:
    void OnPostRender(Camera& camera) override {
        ++frames;
        seen = &camera;
        if (destroyOwner) world().Destroy(&gameObject());
        if (destroyOwner && stillThere) *stillThere = IsAlive();
    }
    int frames = 0;
    Camera* seen = nullptr;
    bool destroyOwner = false;
    bool* stillThere = nullptr;
};
RS_COMPONENT(RenderCounter)

namespace {

void ExpectNear(Vector3 a, Vector3 b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

class CameraMath : public ::testing::Test {
  protected:
    void SetUp() override {
        world->System<RenderSystem>().SetScreenSize({1280, 720});
        SceneObject& o = world->CreateObject("Main Camera");
        o.SetTag("MainCamera");
        o.transform().SetPositionAndRotation({1, 2, -5}, Quaternion::Euler(10, 30, 0));
        cam = &o.AddComponent<Camera>();
    }
    std::unique_ptr<World> world = testing::MakeWorld();
    Camera* cam = nullptr;
};

TEST_F(CameraMath, ScreenPointsFollowTheLeftHandedAxes) {
    Transform& t = cam->transform();
    Vector3 ahead = t.position() + t.forward() * 4;
    ExpectNear(cam->WorldToScreenPoint(ahead), {640, 360, 4});
    // Right of the view is right on screen, up is up (smaller y: screen y runs down).
    Vector3 right = cam->WorldToScreenPoint(ahead + t.right() * 0.5f);
    Vector3 up = cam->WorldToScreenPoint(ahead + t.up() * 0.5f);
    EXPECT_GT(right.x, 700);
    EXPECT_NEAR(right.y, 360, 1e-2f);
    EXPECT_LT(up.y, 300);
    EXPECT_NEAR(up.x, 640, 1e-2f);
    // The top edge of the view is half the vertical field of view up.
    float halfHeight = 4 * std::tan(30 * Mathf::Deg2Rad);
    EXPECT_NEAR(cam->WorldToScreenPoint(ahead + t.up() * halfHeight).y, 0, 0.05f);
    EXPECT_NEAR(cam->WorldToViewportPoint(ahead + t.up() * halfHeight).y, 1, 1e-4f);
    EXPECT_NEAR(cam->aspect(), 1280.0f / 720.0f, 1e-5f);
}

TEST_F(CameraMath, RaysAndScreenPointsRoundTrip) {
    for (bool ortho : {false, true}) {
        cam->orthographic = ortho;
        cam->orthographicSize = 2;
        for (Vector3 p : {Vector3{1.5f, 2.5f, 0}, Vector3{-2, 0.3f, 3}, Vector3{4, 5, 2}}) {
            Vector3 s = cam->WorldToScreenPoint(p);
            Ray ray = cam->ScreenPointToRay({s.x, s.y});
            Vector3 toPoint = p - ray.origin;
            float along = Vector3::Dot(toPoint, ray.direction);
            ExpectNear(ray.GetPoint(along), p, 2e-3f);
            ExpectNear(cam->ScreenToWorldPoint(s), p, 2e-3f);
        }
        Ray centre = cam->ViewportPointToRay({0.5f, 0.5f});
        ExpectNear(centre.direction, cam->transform().forward());
    }
    // Orthographic: the view is orthographicSize high on each side of the centre, whatever the distance.
    Transform& t = cam->transform();
    EXPECT_NEAR(cam->WorldToViewportPoint(t.position() + t.forward() * 9 + t.up() * 2).y, 1, 1e-4f);
}

TEST_F(CameraMath, ProjectionMapsNearAndFarToTheClipRange) {
    cam->nearClipPlane = 0.5f;
    cam->farClipPlane = 50;
    for (bool ortho : {false, true}) {
        cam->orthographic = ortho;
        Matrix4x4 p = cam->projectionMatrix();
        auto depth = [&](float z) {
            float clipZ = p.at(2, 2) * z + p.at(2, 3);
            float clipW = p.at(3, 2) * z + p.at(3, 3);
            return clipZ / clipW;
        };
        EXPECT_NEAR(depth(0.5f), -1, 1e-4f);
        EXPECT_NEAR(depth(50), 1, 1e-4f);
    }
}

TEST_F(CameraMath, TrackedCamerasShowingTheDeviceTakeItsFieldOfView) {
    cam->gameObject().AddComponent<TrackedCamera>();
    EXPECT_EQ(cam->effectiveFieldOfView(), 60.0f);  // no background: its own
    auto& bg = cam->gameObject().AddComponent<CameraBackground>();
    // 90 degrees across the 4:3 image; at 16:9 the image's width fills the view: tan(45) / (16 / 9) up.
    EXPECT_NEAR(cam->effectiveFieldOfView(), 2 * std::atan(9.0f / 16.0f) * Mathf::Rad2Deg, 1e-3f);
    Transform& t = cam->transform();
    Vector3 edge = t.position() + t.forward() * 2 + t.right() * 2;  // 45 degrees to the right
    EXPECT_NEAR(cam->WorldToScreenPoint(edge).x, 1280, 0.5f);
    // A portrait screen: the image's height fills it.
    world->System<RenderSystem>().SetScreenSize({720, 1280});
    EXPECT_NEAR(cam->effectiveFieldOfView(), 2 * std::atan(0.75f) * Mathf::Rad2Deg, 1e-3f);
    bg.showBackground = false;
    EXPECT_EQ(cam->effectiveFieldOfView(), 60.0f);
    bg.showBackground = true;
    cam->fovFromDevice = false;
    EXPECT_EQ(cam->effectiveFieldOfView(), 60.0f);
}

TEST_F(CameraMath, MainCameraAndTargetTextures) {
    EXPECT_EQ(Camera::Main(*world), cam);
    cam->SetEnabled(false);
    EXPECT_EQ(Camera::Main(*world), nullptr);
    cam->SetEnabled(true);
    SceneObject& other = world->CreateObject("Minimap");
    Camera& mini = other.AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(*world), cam);
    mini.targetTexture = std::make_shared<RenderTexture>(200, 100);
    EXPECT_EQ(mini.pixelWidth(), 200);
    EXPECT_NEAR(mini.aspect(), 2.0f, 1e-6f);
    Image pixels;
    EXPECT_FALSE(mini.targetTexture->ReadPixels(pixels));  // nothing drawn without a window
    Image drawn(200, 100);
    mini.targetTexture->StorePixels(drawn);
    EXPECT_TRUE(mini.targetTexture->ReadPixels(pixels));
    EXPECT_EQ(pixels.width, 200);
}

TEST(Camera, HooksOnItsObjectRunAfterItDrewWhileEnabled) {
    auto world = testing::MakeWorld();
    SceneObject& o = world->CreateObject("Offscreen");
    auto& cam = o.AddComponent<Camera>();
    auto& first = o.AddComponent<RenderCounter>();
    auto& second = o.AddComponent<RenderCounter>();
    auto& elsewhere = world->CreateObject("Other").AddComponent<RenderCounter>();
    cam.NotifyRendered();
    second.SetEnabled(false);
    cam.NotifyRendered();
    EXPECT_EQ(first.frames, 2);
    EXPECT_EQ(first.seen, &cam);
    EXPECT_EQ(second.frames, 1);
    EXPECT_EQ(elsewhere.frames, 0);

    // A hook that destroys its camera's object outside a frame: the object goes once the hooks have run.
    bool stillThere = false;
    first.destroyOwner = true;
    first.stillThere = &stillThere;
    Ref<SceneObject> ref = o;
    second.SetEnabled(true);
    cam.NotifyRendered();
    EXPECT_TRUE(stillThere);
    EXPECT_EQ(ref.get(), nullptr);
}

}  // namespace
}  // namespace rs
