// Audio tweens on an audio source's volume and pitch, and stab playing a clip once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/media/audio_source.h"
#include "platform/tween/tween.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Starts tweens on scene objects, steps the world by a fixed time and checks the audio source
// between steps. The fixture supplies a half-second clip and a speaker with a source; mistakes
// such as a missing source or clip are looked for in the world's log. The step of 0.125 is exact
// in binary, as are the delays and durations, so the times add up without rounding.
constexpr float kDt = 0.125f;

class AudioTweens : public ::testing::Test {
  protected:
    AudioTweens() {
        auto content = std::make_shared<ContentLibrary>();
        content->AddDocument("audio/Beep", nlohmann::json{{"tone", 880}, {"duration", 0.5}});
        world = testing::MakeWorld(content);
        speaker = &world->CreateObject("Speaker");
        source = &speaker->AddComponent<AudioSource>();
        // Keeps the source quiet by itself, so whatever plays was started by a tween.
        source->playOnAwake = false;
    }
    std::unique_ptr<World> world;
    SceneObject* speaker = nullptr;
    AudioSource* source = nullptr;
};

TEST_F(AudioTweens, AudioToAndFromChangeVolumeAndPitch) {
    Tween::AudioTo(*speaker, {{"volume", 0.0f}, {"pitch", 2.0f}, {"time", 0.5f}, {"easetype", "linear"}});
    world->StepSeconds(0.25f, kDt);
    // Halfway through 0.5 seconds on a linear curve, volume has gone from 1 to 0.5 and pitch from
    // 1 to 1.5.
    EXPECT_NEAR(source->volume, 0.5f, 1e-5f);
    EXPECT_NEAR(source->pitch, 1.5f, 1e-5f);
    // Runs 0.25 seconds past the end, so the values must stop at their targets and not go on.
    world->StepSeconds(0.5f, kDt);
    EXPECT_FLOAT_EQ(source->volume, 0.0f);
    EXPECT_FLOAT_EQ(source->pitch, 2.0f);

    // From: jumps to the given volume and returns to the source's own; the source can be named.
    SceneObject& other = world->CreateObject("Mixer");
    Tween::AudioFrom(other, {{"audiosource", Ref<Component>(source)}, {"volume", 1.0f}, {"time", 0.25f}});
    // Checked before any step: the jump happens in the call itself. The volume then returns to the
    // 0 left by the tween above.
    EXPECT_FLOAT_EQ(source->volume, 1.0f);
    world->StepSeconds(0.5f, kDt);
    EXPECT_FLOAT_EQ(source->volume, 0.0f);

    SceneObject& silent = world->CreateObject("Silent");
    Tween::AudioTo(silent, {{"volume", 0.5f}});
    world->StepSeconds(0.25f, kDt);
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "tween audio on 'Silent': no audio source"));
}

TEST_F(AudioTweens, StabPlaysTheClipOnceAfterItsDelayAndLastsTheClip) {
    Tween::Stab(*speaker, {{"audioclip", "audio/Beep"}, {"delay", 0.25f}});
    world->StepSeconds(0.125f, kDt);
    EXPECT_EQ(source->oneShotsPlaying(), 0);
    // 0.375 seconds have passed, more than the delay of 0.25, so the clip is playing and the tween
    // still counts.
    world->StepSeconds(0.25f, kDt);
    EXPECT_EQ(source->oneShotsPlaying(), 1);
    EXPECT_EQ(Tween::Count(*speaker), 1);
    // At 0.875 seconds the tween is over, since it ends at 0.25 + 0.5 = 0.75.
    world->StepSeconds(0.5f, kDt);
    EXPECT_EQ(Tween::Count(*speaker), 0);

    // An object without a source gets one to play on.
    SceneObject& bare = world->CreateObject("Bare");
    Tween::Stab(bare, {{"audioclip", "audio/Beep"}, {"pitch", 2.0f}});
    world->StepSeconds(0.125f, kDt);
    ASSERT_NE(bare.GetComponent<AudioSource>(), nullptr);
    EXPECT_FLOAT_EQ(bare.GetComponent<AudioSource>()->pitch, 2.0f);
    EXPECT_EQ(bare.GetComponent<AudioSource>()->oneShotsPlaying(), 1);

    Tween::Stab(*speaker, {{"audioclip", "audio/Missing"}});
    world->StepSeconds(0.125f, kDt);
    EXPECT_TRUE(
        world->log().Contains(LogLevel::Error, "tween stab on 'Speaker': no audio clip 'audio/Missing'"));
    // Without a clip name the error is there right after the call, with no step in between.
    Tween::Stab(*speaker, {});
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "needs an 'audioclip' to play"));
}

}  // namespace
}  // namespace rs
