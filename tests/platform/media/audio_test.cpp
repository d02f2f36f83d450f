// Audio sources: timing and state without a sound output, the mix they make, clips from content.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/media/audio_source.h"
#include "platform/media/media_system.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Runs an AudioSource in a world without a sound output and checks it from two sides. StepSeconds
// moves the world's clock, which the timing tests read through IsPlaying, while Peak pulls samples
// straight out of the mixer and so shows what would be heard. The tests share content documents
// made in SetUp; a clip is looked up by name when it is played or asked for. A separate test
// builds a WAV file byte by byte and decodes it.
class Audio : public ::testing::Test {
  protected:
    void SetUp() override {
        content->AddDocument("audio/Beep",
                             nlohmann::json::parse(R"({"tone": 441, "duration": 0.5, "volume": 1})"));
        // Adding a faulty document raises nothing here; its waveform is only rejected when the
        // clip is asked for.
        content->AddDocument("audio/Bad", nlohmann::json::parse(R"({"tone": 441, "waveform": "whistle"})"));
        world = testing::MakeWorld(content);
        SceneObject& o = world->CreateObject("Speaker");
        source = &o.AddComponent<AudioSource>();
        // With this off, nothing sounds until a test calls Play, so each test knows when the clip
        // began.
        source->playOnAwake = false;
        source->clip = "audio/Beep";
    }
    // Calls in a row move the playing sound forward by that many frames, so their order and sizes
    // matter. The buffer starts zeroed, and a silent mix must give exactly 0.
    float Peak(int frames) {
        std::vector<float> out(static_cast<std::size_t>(frames));
        world->System<MediaSystem>().Mix(out.data(), frames);
        float peak = 0;
        for (float v : out)
            peak = std::max(peak, std::fabs(v));
        return peak;
    }
    std::shared_ptr<ContentLibrary> content = std::make_shared<ContentLibrary>();
    std::unique_ptr<World> world;
    AudioSource* source = nullptr;
};

TEST_F(Audio, PlaysForTheClipLengthScaledByPitch) {
    struct Case {
        float pitch;
        bool loop;
        // A stoppedAt of -1 marks the looping case, which is not expected to stop.
        float playingAt, stoppedAt;  // seconds
    };
    // The 0.5 s clip lasts 0.5 / pitch: 0.25 s at pitch 2 and 1 s at pitch 0.5. Each pair of times
    // lies 0.05 s either side of that end.
    for (Case c : {Case{1, false, 0.45f, 0.55f}, Case{2, false, 0.2f, 0.3f}, Case{0.5f, false, 0.95f, 1.05f},
                   Case{1, true, 0.45f, -1}}) {
        SCOPED_TRACE(::testing::Message() << "pitch " << c.pitch << (c.loop ? " looping" : ""));
        source->pitch = c.pitch;
        source->loop = c.loop;
        source->Play();
        EXPECT_TRUE(source->IsPlaying());
        world->StepSeconds(c.playingAt, 0.01f);
        EXPECT_TRUE(source->IsPlaying());
        if (c.stoppedAt > 0) {
            // The clock has already run to playingAt, so only the difference is stepped.
            world->StepSeconds(c.stoppedAt - c.playingAt, 0.01f);
            EXPECT_FALSE(source->IsPlaying());
        } else {
            // This makes 2.45 s in all, nearly five clip lengths, yet the reported time must wrap
            // to stay below one length.
            world->StepSeconds(2.0f, 0.01f);
            EXPECT_TRUE(source->IsPlaying());
            EXPECT_LT(source->time(), 0.5f);
        }
        source->Stop();
    }
    // Game time scale does not slow sound.
    world->time().SetTimeScale(0.0f);
    source->pitch = 1;
    // The last case left looping on, which would keep the sound from ending.
    source->loop = false;
    source->Play();
    world->StepSeconds(0.6f, 0.01f);
    EXPECT_FALSE(source->IsPlaying());
}

TEST_F(Audio, MixFollowsVolumeMuteAndPause) {
    source->volume = 0.5f;
    source->Play();
    // The tone runs through many full waves in 2000 frames, so the peak comes close to the volume.
    EXPECT_NEAR(Peak(2000), 0.5f, 0.02f);
    source->mute = true;
    EXPECT_EQ(Peak(2000), 0.0f);
    EXPECT_TRUE(source->IsPlaying());  // muted sound still plays
    EXPECT_EQ(source->effectiveVolume(), 0.0f);
    source->mute = false;
    source->volume = 3.0f;  // clamped
    EXPECT_NEAR(Peak(2000), 1.0f, 0.02f);
    source->Pause();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(Peak(2000), 0.0f);
    source->UnPause();
    // The five mixes since Play take 10000 frames at most, less than half a second of sound, so
    // the clip cannot have run out.
    EXPECT_GT(Peak(2000), 0.9f);
    source->Stop();
    EXPECT_EQ(Peak(2000), 0.0f);

    // A one-shot adds itself over the main clip and ends on its own; pitch 2 plays it in half the samples.
    source->volume = 1.0f;
    source->pitch = 2.0f;
    source->PlayOneShot("audio/Beep", 0.25f);
    EXPECT_EQ(source->oneShotsPlaying(), 1);
    // Half of 0.5 s must end between frames 11000 and 11100, so the next 100 frames still hold its
    // tail and the 200 after them are silent.
    EXPECT_NEAR(Peak(11000), 0.25f, 0.02f);
    EXPECT_GT(Peak(100), 0.0f);
    EXPECT_EQ(Peak(200), 0.0f);
    world->StepSeconds(0.3f, 0.01f);
    EXPECT_EQ(source->oneShotsPlaying(), 0);
    EXPECT_FALSE(source->IsPlaying());
}

TEST_F(Audio, ClipsFromContentAndTheirFaults) {
    MediaSystem& media = world->System<MediaSystem>();
    auto beep = media.GetClip("audio/Beep");
    ASSERT_NE(beep, nullptr);
    EXPECT_NEAR(beep->length(), 0.5f, 1e-3f);
    // The same pointer comes back, so a clip is loaded once and shared.
    EXPECT_EQ(media.GetClip("audio/Beep"), beep);
    struct Bad {
        const char* name;
        const char* message;
    };
    // Four ways to fail: a bad field in the document, no such document, a path that leaves the
    // content folder, and a sound file that cannot be opened.
    for (Bad b : {Bad{"audio/Bad", "unknown waveform 'whistle'"}, Bad{"audio/None", "does not exist"},
                  Bad{"../secret.wav", "not a content path"}, Bad{"audio/none.wav", "cannot open"}}) {
        EXPECT_EQ(media.GetClip(b.name), nullptr) << b.name;
        EXPECT_TRUE(world->log().Contains(LogLevel::Error, b.message)) << b.name;
    }
    source->clip = "audio/None";
    source->Play();
    EXPECT_FALSE(source->IsPlaying());
    // GetClip above and Play both failed on this name, but the error must appear once.
    EXPECT_EQ(world->log().Count(LogLevel::Error, "audio clip 'audio/None'"), 1u);  // logged once
    EXPECT_FALSE(media.AudioOutputOpen());                                          // headless: never opened
}

TEST(WavFiles, DecodeToMonoAtTheMixRate) {
    // 0.1 s of 16-bit stereo at 22050 Hz: left +0.5, right -0.25.
    const int rate = 22050, frames = 2205;
    std::vector<unsigned char> wav(44 + frames * 4);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&wav[at], &v, 4); };
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&wav[at], &v, 2); };
    std::memcpy(&wav[0], "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes, the tag and the size itself.
    put32(4, static_cast<std::uint32_t>(wav.size() - 8));
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    // Two channels of 16 bits make 4 bytes a frame, hence the byte rate of rate * 4 and the block
    // size of 4.
    put16(22, 2);
    put32(24, rate);
    put32(28, rate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(&wav[36], "data", 4);
    put32(40, frames * 4);
    for (int i = 0; i < frames; ++i) {
        // Full scale is 32768, so 16384 is 0.5 and -8192 is -0.25.
        put16(44 + static_cast<std::size_t>(i) * 4, static_cast<std::uint16_t>(16384));
        put16(46 + static_cast<std::size_t>(i) * 4, static_cast<std::uint16_t>(-8192));
    }
    AudioClip clip;
    std::string error;
    ASSERT_TRUE(DecodeWav(wav, MediaSystem::kSampleRate, clip, error)) << error;
    EXPECT_NEAR(clip.length(), 0.1f, 0.002f);
    // Mono is the mean of both channels, (0.5 - 0.25) / 2 = 0.125, read from the middle, away from
    // any resampling effect at the ends.
    EXPECT_NEAR(clip.samples[clip.samples.size() / 2], 0.125f, 0.01f);
    std::vector<unsigned char> junk = {'n', 'o', 'p', 'e'};
    EXPECT_FALSE(DecodeWav(junk, MediaSystem::kSampleRate, clip, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace rs
