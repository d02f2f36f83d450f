// A sound player on an object: its clip, volume, pitch, mute and loop; Play, Stop, Pause, PlayOneShot.
// Playback time runs in real time scaled by the pitch, so `isPlaying` and `time` behave the same with
// or without a sound output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/media/audio_clip.h"

namespace rs {

class AudioSource : public Component {
  public:
    static void Reflect(TypeBuilder<AudioSource>& t);

    /// Content path of the clip (see audio_clip.h).
    std::string clip;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool mute = false;
    bool loop = false;
    bool playOnAwake = true;

    void Play();
    void Stop();
    void Pause();
    void UnPause();
    /// Plays `clipName` once over whatever plays, at `volumeScale` times the source's volume.
    void PlayOneShot(const std::string& clipName, float volumeScale = 1.0f);
    /// The main clip plays (one-shots do not count).
    bool IsPlaying() const { return playing_ && !paused_; }
    /// Seconds into the main clip.
    float time() const { return static_cast<float>(time_); }
    /// One-shots still sounding.
    int oneShotsPlaying() const { return static_cast<int>(oneShots_.size()); }
    /// The gain the mix applies now: 0 when muted, else the volume (clamped to 0..1).
    float effectiveVolume() const;

    void Start() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    struct OneShot {
        std::uint64_t voice;
        double remaining;
    };
    std::shared_ptr<const AudioClip> current_;
    std::uint64_t voice_ = 0;
    bool playing_ = false;
    bool paused_ = false;
    double time_ = 0.0;
    std::vector<OneShot> oneShots_;
};

}  // namespace rs
