// The interface's 3D frame: the renderers below it are scaled evenly into its rectangle as the camera sees
// it, centred, in the rectangle's tighter direction; a moving camera takes the model along; renderers that
// go away are dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "platform/render/camera.h"
#include "platform/render/mesh_filter.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/render_system.h"
#include "platform/render/ui_mesh_frame.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect_transform.h"
#include "testing/test_world.h"

namespace rs {
namespace {

class UiMeshFrameTest : public ::testing::Test {
  protected:
    UiMeshFrameTest() : world(testing::MakeWorld()) {
        world->System<RenderSystem>().SetScreenSize({1280, 720});
        SceneObject& cam = world->CreateObject("Main Camera");
        cam.SetTag("MainCamera");
        camera = &cam.AddComponent<Camera>();
        cam.transform().SetPosition({0, 1, -2});
        SceneObject& canvasObject = world->CreateObject("Canvas");
        Canvas& canvas = canvasObject.AddComponent<Canvas>();
        canvas.scaleWithScreenSize = false;
        SceneObject& frameObject = world->CreateObject("Frame", &canvasObject.transform());
        RectTransform& rect = frameObject.AddComponent<RectTransform>();
        rect.anchorMin = rect.anchorMax = rect.pivot = {0, 0};
        rect.anchoredPosition = {800, 100};  // right of the centre, near the top
        rect.sizeDelta = {400, 200};
        frame = &frameObject.AddComponent<UiMeshFrame>();
        frame->padding = 0.0f;
        content = &world->CreateObject("Content", &frameObject.transform());
        // A long box (4 x 1 x 1), turned and off its parent's centre.
        SceneObject& model = world->CreateObject("Model", &content->transform());
        model.transform().SetLocalPosition({3, 2, 1});
        model.transform().SetLocalScale({4, 1, 1});
        model.AddComponent<MeshFilter>().mesh = "Cube";
        renderer = &model.AddComponent<MeshRenderer>();
    }

    /// The model's corners on the screen: min and max of x and y.
    UiRect OnScreen() const {
        constexpr float inf = std::numeric_limits<float>::infinity();
        float x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
        for (int c = 0; c < 8; ++c) {
            const Vector3 corner{c & 1 ? 0.5f : -0.5f, c & 2 ? 0.5f : -0.5f, c & 4 ? 0.5f : -0.5f};
            const Vector3 s = camera->WorldToScreenPoint(renderer->transform().TransformPoint(corner));
            x0 = std::min(x0, s.x), x1 = std::max(x1, s.x), y0 = std::min(y0, s.y), y1 = std::max(y1, s.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }

    std::unique_ptr<World> world;
    Camera* camera = nullptr;
    UiMeshFrame* frame = nullptr;
    SceneObject* content = nullptr;
    MeshRenderer* renderer = nullptr;
};

TEST_F(UiMeshFrameTest, TheModelFillsTheRectangleInItsTighterDirectionCentred) {
    frame->SetRenderers({renderer});
    const UiRect shown = OnScreen();
    // Seen from the front a 4 x 1 box is wider than the 2 : 1 rectangle: it spans the rectangle's width,
    // its near face included.
    EXPECT_NEAR(shown.width, 400, 3);
    EXPECT_LT(shown.height, 200);
    EXPECT_NEAR(shown.center().x, 1000, 3);
    EXPECT_NEAR(shown.center().y, 200, 3);
    EXPECT_NEAR(Vector3::Distance(content->transform().position(), camera->transform().position()),
                frame->distance, 0.1f);

    frame->padding = 0.5f;
    frame->Fit();
    EXPECT_NEAR(OnScreen().width, 200, 3) << "half the rectangle is left free";
}

TEST_F(UiMeshFrameTest, TheModelFollowsTheCameraAndGoneRenderersAreDropped) {
    frame->SetRenderers({renderer});
    camera->transform().SetPositionAndRotation({5, 2, 0}, Quaternion::Euler(10, 70, 0));
    world->Step(0.02f);  // refitted in the late update
    EXPECT_NEAR(OnScreen().center().x, 1000, 3);
    EXPECT_NEAR(OnScreen().center().y, 200, 3);

    world->Destroy(&renderer->gameObject());
    world->Step(0.02f);
    EXPECT_TRUE(frame->renderers().empty());
    world->Step(0.02f);  // nothing to fit: nothing moves, nothing fails
}

}  // namespace
}  // namespace rs
