// The video player: ready and end events at the right frames, frames shown on the object's renderer,
// and a clip that cannot be read.
#include <gtest/gtest.h>

#include "platform/media/video_player.h"
#include "platform/render/mesh_renderer.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Plays clips made from content documents and notes the world frame at which each ready or end
// event arrives. Make puts a player and a renderer on one object and hooks the listeners up before
// the first step, because playback starts by itself in that step. The tests then step in 0.05 s
// frames and compare the noted frames, the current picture and the renderer's material.
class Video : public ::testing::Test {
  protected:
    void SetUp() override {
        content->AddDocument(
            "videos/Splash",
            nlohmann::json::parse(
                R"({"duration": 1.0, "frameRate": 10, "width": 16, "height": 9, "colors": [[0, 0, 0], [1, 1, 1]]})"));
        content->AddDocument(
            "videos/Slides",
            nlohmann::json::parse(
                R"({"duration": 1.0, "frameRate": 10, "frames": ["builtin/checker", "builtin/grid"]})"));
        // The negative duration is what makes this clip unreadable.
        content->AddDocument("videos/Broken",
                             nlohmann::json::parse(R"({"duration": -1, "colors": [[0, 0, 0]]})"));
        world = testing::MakeWorld(content);
    }
    // The clip is named without its "videos/" folder. All players made in one test write to the
    // same two event lists.
    VideoPlayer& Make(const char* clip, bool loop = false) {
        SceneObject& o = world->CreateObject("Screen");
        o.AddComponent<MeshRenderer>();
        auto& v = o.AddComponent<VideoPlayer>();
        v.clip = clip;
        v.isLooping = loop;
        v.prepareCompleted.AddListener(
            [this](VideoPlayer&) { readyAt.push_back(world->time().frameCount()); });
        v.loopPointReached.AddListener([this](VideoPlayer&) { endAt.push_back(world->time().frameCount()); });
        return v;
    }
    std::shared_ptr<ContentLibrary> content = std::make_shared<ContentLibrary>();
    std::unique_ptr<World> world;
    std::vector<std::uint64_t> readyAt, endAt;
};

TEST_F(Video, ReadyThenEndAfterTheDuration) {
    VideoPlayer& v = Make("Splash");
    world->StepFrames(1, 0.05f);  // Start plays; ready comes in that first update
    // Playback begins in frame 1, so an end after 1.0 s, 20 steps later, falls in frame 21.
    EXPECT_EQ(readyAt, (std::vector<std::uint64_t>{1}));
    EXPECT_TRUE(v.IsPlaying());
    auto first = v.currentFrame();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 16);
    Material& m = v.GetComponent<MeshRenderer>()->material;
    // The material holds the very frame object the player reports, not a copy.
    EXPECT_EQ(m.liveTexture, first);
    world->StepFrames(10, 0.05f);  // 0.5 s: the fade is half way
    EXPECT_NE(v.currentFrame(), first);
    // Half way from black to white is about 127 of 255, so 90 leaves room for rounding to a video
    // frame.
    EXPECT_GT(v.currentFrame()->Pixel(1, 1)[0], 90);
    EXPECT_EQ(m.liveTexture, v.currentFrame());
    EXPECT_TRUE(endAt.empty());
    world->StepFrames(10, 0.05f);  // 1.0 s
    EXPECT_EQ(endAt, (std::vector<std::uint64_t>{21}));
    EXPECT_FALSE(v.IsPlaying());
    // Another whole duration passes to show that neither event repeats.
    world->StepFrames(20, 0.05f);
    EXPECT_EQ(endAt.size(), 1u);
    EXPECT_EQ(readyAt.size(), 1u);
}

TEST_F(Video, LoopingEndsEveryTimeAndKeepsPlaying) {
    VideoPlayer& v = Make("Slides", true);
    world->StepFrames(1, 0.05f);
    auto firstSlide = v.currentFrame();
    // Two slides share 1.0 s, so the second one starts at 0.5 s.
    world->StepFrames(12, 0.05f);  // 0.6 s: the second slide
    EXPECT_NE(v.currentFrame(), firstSlide);
    // After 62 steps, 3.1 s, the loop point has been passed at 1, 2 and 3 s.
    world->StepFrames(50, 0.05f);  // 3.1 s
    EXPECT_EQ(endAt.size(), 3u);
    EXPECT_TRUE(v.IsPlaying());
    v.Stop();
    // Two more ends would fall in these 2 s if Stop had not taken effect.
    world->StepFrames(40, 0.05f);
    EXPECT_EQ(endAt.size(), 3u);
}

TEST_F(Video, UnreadableClipsEndAtOnce) {
    // A bad duration, a missing document and a path out of the content folder must all end the
    // same way, so code waiting for the end event is not left hanging.
    for (const char* clip : {"Broken", "Nowhere", "../etc"}) {
        endAt.clear();
        readyAt.clear();
        world->log().Clear();
        VideoPlayer& v = Make(clip);
        world->StepFrames(3, 0.05f);
        // Players from earlier rounds are still in the world; a count of 1 also shows that they do
        // not fire again.
        EXPECT_EQ(endAt.size(), 1u) << clip;
        EXPECT_TRUE(readyAt.empty()) << clip;
        EXPECT_FALSE(v.IsPlaying());
        EXPECT_TRUE(world->log().Contains(LogLevel::Error, std::string("video clip '") + clip + "'")) << clip;
    }
}

}  // namespace
}  // namespace rs
