// The game's window under Xvfb: `rotorstage --scene DemoRoom --screenshot out.png --frames 30` draws the
// table, the stage and its primitives where the camera puts them, the interface on top, and the
// post-processing profile changes the picture as its settings say.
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

struct Rgb {
    float r, g, b;
    float luminance() const { return 0.3f * r + 0.59f * g + 0.11f * b; }
    float darkest() const { return std::min({r, g, b}); }
};

/// The mean colour of the 5 x 5 pixels around a screen point.
Rgb Sample(const Image& img, Vector3 screen) {
    int cx = static_cast<int>(screen.x), cy = static_cast<int>(screen.y);
    Rgb sum{0, 0, 0};
    for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x) {
            const std::uint8_t* p =
                img.Pixel(std::clamp(x, 0, img.width - 1), std::clamp(y, 0, img.height - 1));
            sum.r += p[0];
            sum.g += p[1];
            sum.b += p[2];
        }
    return {sum.r / 25, sum.g / 25, sum.b / 25};
}

class Screenshot : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        xvfb_ = &SharedXvfb();
        // Where the scene's things must appear: the same camera, computed headless.
        auto world = testing::MakeWorld(testing::ProjectContent());
        world->System<RenderSystem>().SetScreenSize({1280, 720});
        if (!world->LoadSceneNow("DemoRoom")) {
            for (const LogEntry& e : world->log().Entries())
                ADD_FAILURE() << e.message;
            return;
        }
        world->StepFrames(30);
        Camera* cam = Camera::Main(*world);
        ASSERT_NE(cam, nullptr);
        auto at = [&](const char* path, Vector3 local) {
            return cam->WorldToScreenPoint(world->Find(path)->transform().TransformPoint(local));
        };
        points_ =
            new Points{cam->WorldToScreenPoint({0.6f, 0.75f, -0.3f}), at("ARPlane", {0.12f, 0.011f, -0.18f}),
                       at("ARPlane/Ball", {0, 0, 0}), at("ARPlane/Crate", {0, -0.5f, -0.65f}),
                       cam->WorldToScreenPoint({-0.55f, 0.75f, -0.32f})};
    }
    static void TearDownTestSuite() { delete points_; }

    /// Runs the game with the default profile's settings replaced by `profile`; returns the screenshot.
    Image Run(const std::string& profile) {
        if (!xvfb_->IsRunning() || !points_) {
            ADD_FAILURE() << "no X server or no expected positions";
            return {};
        }
        fs::copy(RS_CONTENT_DIR, dir_.path() + "/content",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        if (!profile.empty()) std::ofstream(dir_.path() + "/content/postprocessing/Default.json") << profile;
        std::string shot = dir_.path() + "/shot-" + std::to_string(runs_++) + ".png";
        // Mesa and D-Bus keep allocations to the end of the process; leak checks belong to our own tests.
        std::string cmd = "DISPLAY=:" + std::to_string(xvfb_->display()) +
                          " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " + RS_ROTORSTAGE +
                          " --scene DemoRoom --frames 30 --width 1280 --height 720 --screenshot " + shot +
                          " --profile " + dir_.path() + "/profile --content " + dir_.path() + "/content > " +
                          dir_.path() + "/run.log 2>&1";
        int rc = std::system(cmd.c_str());
        std::ifstream log(dir_.path() + "/run.log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_EQ(rc, 0) << text;
        Image img;
        std::string error;
        EXPECT_TRUE(LoadImageFile(shot, img, error)) << error << "\n" << text;
        if (::testing::Test::HasFailure() || std::getenv("RS_KEEP_SHOTS")) {
            fs::copy_file(shot, fs::temp_directory_path() / fs::path(shot).filename(),
                          fs::copy_options::overwrite_existing);
        }
        return img;
    }

    struct Points {
        Vector3 table, stage, ball, crease, openTable;
    };
    static Xvfb* xvfb_;
    static Points* points_;
    testing::TempDir dir_;
    int runs_ = 0;
};
Xvfb* Screenshot::xvfb_ = nullptr;
Screenshot::Points* Screenshot::points_ = nullptr;

TEST_F(Screenshot, TableStageAndPrimitiveAreWhereTheCameraPutsThem) {
    if (!xvfb_->installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(xvfb_->IsRunning()) << "Xvfb did not start";
    Image img = Run("");
    ASSERT_EQ(img.width, 1280);
    ASSERT_EQ(img.height, 720);
    const Points& p = *points_;
    for (Vector3 s : {p.table, p.stage, p.ball}) {
        ASSERT_GT(s.z, 0.0f);
        ASSERT_TRUE(s.x > 10 && s.x < 1270 && s.y > 10 && s.y < 710) << s.x << ", " << s.y;
    }
    Rgb table = Sample(img, p.table), stage = Sample(img, p.stage), ball = Sample(img, p.ball);
    // Wood, blue stage, red ball.
    EXPECT_GT(table.r, table.g);
    EXPECT_GT(table.g, table.b);
    EXPECT_GT(table.r - table.b, 50);
    EXPECT_GT(stage.b, stage.r + 60);
    EXPECT_GT(stage.b, stage.g + 20);
    EXPECT_GT(ball.r, 120);
    EXPECT_GT(ball.r, ball.g + 70);
    EXPECT_GT(ball.r, ball.b + 70);
    // The interface banner sits at the top left, over the scene.
    Rgb banner = Sample(img, {40, 40, 0});
    EXPECT_LT(banner.r, 60);
    EXPECT_LT(banner.g, 60);
    EXPECT_LT(banner.b, 70);
}

TEST_F(Screenshot, ExposureBrightensAndContrastSpreads) {
    if (!xvfb_->installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(xvfb_->IsRunning()) << "Xvfb did not start";
    const Points& p = *points_;
    auto lum = [&](const Image& img) {
        return std::vector<float>{Sample(img, p.table).luminance(), Sample(img, p.stage).luminance(),
                                  Sample(img, p.ball).luminance()};
    };
    Image plain = Run(R"({"colorGrading": {"postExposure": 0, "contrast": 0}})");
    Image bright = Run(R"({"colorGrading": {"postExposure": 0.5, "contrast": 0}})");
    Image contrasty = Run(R"({"colorGrading": {"postExposure": 0, "contrast": 60}})");
    auto a = lum(plain), c = lum(contrasty);
    // Half a stop is a factor of 1.41 on every channel that does not saturate (the darkest one does not).
    for (Vector3 at : {p.table, p.stage, p.ball})
        EXPECT_GT(Sample(bright, at).darkest(), Sample(plain, at).darkest() * 1.3f) << at.x << ", " << at.y;
    auto spread = [](const std::vector<float>& v) {
        return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
    };
    EXPECT_GT(spread(c), spread(a) * 1.3f);
    // The interface is drawn after the grading and keeps its colours.
    EXPECT_NEAR(Sample(bright, {40, 40, 0}).luminance(), Sample(plain, {40, 40, 0}).luminance(), 2.0f);
}

TEST_F(Screenshot, AmbientOcclusionDarkensCreasesOnly) {
    if (!xvfb_->installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(xvfb_->IsRunning()) << "Xvfb did not start";
    const Points& p = *points_;
    Image off = Run(R"({"ambientOcclusion": {"enabled": false}})");
    Image on = Run(R"({"ambientOcclusion": {"enabled": true, "intensity": 2, "radius": 0.05}})");
    EXPECT_LT(Sample(on, p.crease).luminance(), Sample(off, p.crease).luminance() - 6.0f);
    EXPECT_NEAR(Sample(on, p.openTable).luminance(), Sample(off, p.openTable).luminance(), 3.0f);
}

}  // namespace
}  // namespace rs
