// Sound and video of one world: the clip cache, and the SDL audio output that the window runner opens.
// Headless the output is never opened: sources play silently with the same timing and events. Mixing runs
// on the frame thread (SDL's queue, no audio callback), at the end of each frame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "platform/media/audio_clip.h"

namespace rs {

class AudioSource;

class MediaSystem : public WorldSystem {
  public:
    static constexpr int kSampleRate = 44100;

    explicit MediaSystem(World& world) : world_(world) {}
    ~MediaSystem() override;

    /// A clip by content path: "audio/x.wav", or a tone document "audio/Beep"; null (logged once) when
    /// it cannot be had.
    std::shared_ptr<const AudioClip> GetClip(const std::string& name);

    /// Opens the default sound output; false (logged, the game stays silent) when there is none.
    bool OpenAudioOutput();
    void CloseAudioOutput();
    bool AudioOutputOpen() const { return device_ != 0; }
    /// Mixes and queues up to 0.1 s ahead.
    void EndOfFrame() override;

    /// Used by audio sources: a sound starts or stops in the mix.
    std::uint64_t StartVoice(AudioSource& source, std::shared_ptr<const AudioClip> clip, float volumeScale,
                             bool loop);
    void StopVoice(std::uint64_t voice);
    void StopVoicesOf(const AudioSource& source);
    void PauseVoicesOf(const AudioSource& source, bool paused);
    void OnObjectDestroyed(SceneObject& object) override;

    /// The game's volume over every source, 0 ... 1 (the settings panel's slider).
    float masterVolume = 1.0f;

    /// Mixes `frames` samples of every playing voice (the output, or tests).
    void Mix(float* out, int frames);

  private:
    struct Voice {
        std::uint64_t id;
        AudioSource* source;
        std::shared_ptr<const AudioClip> clip;
        double cursor = 0.0;
        float volumeScale = 1.0f;
        bool loop = false;
        bool paused = false;
    };
    World& world_;
    std::map<std::string, std::shared_ptr<const AudioClip>, std::less<>> clips_;
    std::vector<Voice> voices_;
    std::uint64_t nextVoice_ = 1;
    std::uint32_t device_ = 0;
    std::vector<float> mixBuffer_;
};

}  // namespace rs
