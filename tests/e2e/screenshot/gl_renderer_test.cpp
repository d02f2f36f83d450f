// The renderer in this process, on the suite's own X server: render textures read back what their camera
// saw, depth writes follow "_ZWrite", and a video's frames show on its object.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/media/video_player.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/mesh_filter.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/render_texture.h"
#include "platform/render/window.h"
#include "screenshot_support.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Draws small scenes through the real GL renderer and checks single pixels or pixel counts of what
// comes out. Before each test the fixture opens a 320 x 240 window on the shared virtual display
// and builds a renderer in it. The tests then place boxes in front of a camera that draws into a
// 64 x 48 texture, step the world, render it and read the texture back, in that order. Step and
// render are separate calls, so a change in the world shows only after the next render.
class GlRendering : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!SharedXvfb().installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(SharedXvfb().IsRunning());
        // Set before the window opens, because the X connection is chosen from DISPLAY at that
        // moment.
        setenv("DISPLAY", (":" + std::to_string(SharedXvfb().display())).c_str(), 1);
        WindowOptions options;
        options.width = 320;
        options.height = 240;
        options.vsync = false;
        std::string error;
        ASSERT_TRUE(window.Open(options, error)) << error;
        renderer = std::make_unique<GlRenderer>();
        ASSERT_TRUE(renderer->Ok()) << renderer->error();
    }
    // GoogleTest runs this after a skipped or failed SetUp too, so the renderer may still be null
    // here. The renderer goes before the window, while the window it was built in still exists.
    void TearDown() override {
        renderer.reset();
        window.Close();
    }
    // The world owns the object; the reference is good only as long as that world. Unlit shading
    // keeps the colour independent of any light, so tests can compare exact channel values.
    SceneObject& Box(const char* name, Vector3 position, Color color) {
        SceneObject& o = world->CreateObject(name);
        o.transform().SetPosition(position);
        o.AddComponent<MeshFilter>().mesh = "Cube";
        auto& r = o.AddComponent<MeshRenderer>();
        r.material.shader = ShaderKind::Unlit;
        r.material.color = color;
        return o;
    }
    // The red background marks pixels nothing was drawn on: they read 255, 0, 0. The caller keeps
    // its own share of the target to read it after rendering.
    Camera& MakeCamera(std::shared_ptr<RenderTexture> target) {
        SceneObject& o = world->CreateObject("Camera");
        auto& cam = o.AddComponent<Camera>();
        cam.clearFlags = CameraClearFlags::SolidColor;
        cam.backgroundColor = Color::red();
        cam.targetTexture = std::move(target);
        return cam;
    }
    Window window;
    std::unique_ptr<GlRenderer> renderer;
    // Made with the fixture, before SetUp; a test that needs other content or a fresh scene
    // replaces it.
    std::unique_ptr<World> world = testing::MakeWorld(std::make_shared<ContentLibrary>(RS_CONTENT_DIR));
};

TEST_F(GlRendering, RenderTexturesReadBackWhatTheirCameraSaw) {
    auto target = std::make_shared<RenderTexture>(64, 48);
    MakeCamera(target);
    Box("Blue", {0, 0, 3}, Color::blue());
    Image pixels;
    // Before the first render there is nothing to read, and the call reports that by returning
    // false.
    EXPECT_FALSE(target->ReadPixels(pixels));
    world->Step(0.02f);
    renderer->Render(*world, 320, 240);
    ASSERT_TRUE(target->ReadPixels(pixels));
    ASSERT_EQ(pixels.width, 64);
    ASSERT_EQ(pixels.height, 48);
    const std::uint8_t* centre = pixels.Pixel(32, 24);
    EXPECT_EQ(centre[2], 255);
    EXPECT_EQ(centre[0], 0);
    const std::uint8_t* corner = pixels.Pixel(1, 1);
    EXPECT_EQ(corner[0], 255);
    EXPECT_EQ(corner[2], 0);
    EXPECT_EQ(target->renderedFrames(), 1u);
}

TEST_F(GlRendering, TransparentShadersBlendOverWhatIsBehind) {
    auto target = std::make_shared<RenderTexture>(64, 48);
    MakeCamera(target);
    // Created first although it is nearer, so creation order alone would draw it before the white
    // box.
    SceneObject& front = Box("Front", {0, 0, 2}, Color(0, 1, 0, 0.5f));
    front.GetComponent<MeshRenderer>()->material.shader = ShaderKind::Transparent;
    Box("Back", {0, 0, 4}, Color::white()).transform().SetLocalScale({3, 3, 1});
    world->Step(0.02f);
    renderer->Render(*world, 320, 240);
    Image pixels;
    ASSERT_TRUE(target->ReadPixels(pixels));
    const std::uint8_t* mixed = pixels.Pixel(32, 24);
    // Half green over white is about 128, 255, 128 with plain alpha blending. Were the white box
    // missing, half green over the red background would give about 128, 128, 0 and fail here.
    EXPECT_GT(mixed[1], mixed[0] + 20);  // green over it
    EXPECT_GT(mixed[0], 60);             // and the white box shows through
}

TEST_F(GlRendering, DepthWritesFollowZWrite) {
    // Opaque renderers draw in scene order: the near box first, then the far white one behind it.
    for (bool zWrite : {true, false}) {
        // A new world for each pass, so the boxes and camera of the pass before are not drawn
        // again.
        world = testing::MakeWorld(std::make_shared<ContentLibrary>(RS_CONTENT_DIR));
        auto target = std::make_shared<RenderTexture>(64, 48);
        MakeCamera(target);
        SceneObject& near = Box("Near", {0, 0, 2}, Color::green());
        near.GetComponent<MeshRenderer>()->material.SetFloat("_ZWrite", zWrite ? 1.0f : 0.0f);
        Box("Far", {0, 0, 4}, Color::white()).transform().SetLocalScale({3, 3, 1});
        world->Step(0.02f);
        renderer->Render(*world, 320, 240);
        Image pixels;
        ASSERT_TRUE(target->ReadPixels(pixels));
        // Red tells the boxes apart: the green one has 0, the white one 255.
        const std::uint8_t* centre = pixels.Pixel(32, 24);
        if (zWrite) {
            EXPECT_LT(centre[0], 30) << "the near box hides the far one";
        } else {
            EXPECT_GT(centre[0], 220) << "without its depth the far box draws over it";
        }
    }
}

TEST_F(GlRendering, PhysicsOutlinesOnlyWhenAsked) {
    auto target = std::make_shared<RenderTexture>(64, 48);
    MakeCamera(target);
    SceneObject& o = world->CreateObject("Crate");
    o.transform().SetPosition({0, 0, 3});
    o.AddComponent<BoxCollider>();
    // Counts the pixels that differ from the background in red or green; blue is not looked at. It
    // steps and renders each time, so it sees a switch flipped between two calls.
    auto drawnPixels = [&] {
        world->Step(0.02f);
        renderer->Render(*world, 320, 240);
        Image pixels;
        EXPECT_TRUE(target->ReadPixels(pixels));
        int n = 0;
        for (std::size_t i = 0; i < pixels.rgba.size(); i += 4)
            n += pixels.rgba[i] != 255 || pixels.rgba[i + 1] != 0;
        return n;
    };
    // The crate has a collider but no mesh, so nothing covers the background yet.
    EXPECT_EQ(drawnPixels(), 0);
    world->System<PhysicsWorld>().debugDrawEnabled = true;
    EXPECT_GT(drawnPixels(), 40);
}

TEST_F(GlRendering, VideoFramesShowOnTheirObject) {
    auto content = std::make_shared<ContentLibrary>(RS_CONTENT_DIR);
    // Added before the world is made from this content; the player below names the clip without
    // the "videos/" prefix.
    content->AddDocument("videos/Test", nlohmann::json::parse(
                                            R"({"duration": 1, "frameRate": 10, "width": 8, "height": 8,
                                                "colors": [[0, 0, 0], [0, 1, 1]]})"));
    world = testing::MakeWorld(content);
    auto target = std::make_shared<RenderTexture>(64, 48);
    MakeCamera(target);
    SceneObject& screen = Box("Screen", {0, 0, 3}, Color::white());
    screen.transform().SetLocalScale({3, 3, 0.1f});
    screen.AddComponent<VideoPlayer>().clip = "Test";
    // Two steps of 0.05 s reach 0.1 s, one frame at 10 frames a second, so the picture is still
    // close to the black start.
    world->StepFrames(2, 0.05f);
    renderer->Render(*world, 320, 240);
    Image early;
    ASSERT_TRUE(target->ReadPixels(early));
    // Taken after a render, so the textures already in use are part of the baseline and the loop
    // may add one at most.
    const int texturesBefore = renderer->stats().textures;
    for (int i = 0; i < 18; ++i) {  // 1 s: the last, cyan, frame; each frame a new image
        world->Step(0.05f);
        renderer->Render(*world, 320, 240);
    }
    EXPECT_LE(renderer->stats().textures, texturesBefore + 1) << "past video frames are released";
    Image late;
    ASSERT_TRUE(target->ReadPixels(late));
    EXPECT_LT(early.Pixel(32, 24)[1], 60);
    EXPECT_GT(late.Pixel(32, 24)[1], 200);
    EXPECT_GT(late.Pixel(32, 24)[2], 200);
    // Low red rules out both the bare white box and the red background.
    EXPECT_LT(late.Pixel(32, 24)[0], 40);
}

}  // namespace
}  // namespace rs
