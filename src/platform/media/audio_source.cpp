/*
 * Plays a main clip and any number of overlapping one-shots by starting voices in the MediaSystem,
 * which does the mixing. The source keeps its own clock beside them: Update advances the main
 * clip's time and counts down the one-shots, so the playing state never depends on the mixer's
 * position. The volume and pitch are read from the source while mixing, which is why its voices
 * must be gone before it is destroyed.
 */
#include "platform/media/audio_source.h"

#include <algorithm>

#include "platform/core/mathf.h"
#include "platform/core/type_builder.h"
#include "platform/media/media_system.h"

namespace rs {

void AudioSource::Reflect(TypeBuilder<AudioSource>& t) {
    t.Field("clip", &AudioSource::clip)
        .Field("volume", &AudioSource::volume)
        .Field("pitch", &AudioSource::pitch)
        .Field("mute", &AudioSource::mute)
        .Field("loop", &AudioSource::loop)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Method("Play", &AudioSource::Play)
        .Method("Stop", &AudioSource::Stop)
        .Method("Pause", &AudioSource::Pause)
        .Method("UnPause", &AudioSource::UnPause);
}
RS_COMPONENT(AudioSource)

float AudioSource::effectiveVolume() const {
    return mute ? 0.0f : Mathf::Clamp01(volume);
}

void AudioSource::Start() {
    if (playOnAwake && !clip.empty()) Play();
}

void AudioSource::Play() {
    MediaSystem& media = world().System<MediaSystem>();
    // Playing again restarts from the beginning: the old voice goes first, or both would sound
    // together.
    if (voice_) media.StopVoice(voice_);
    voice_ = 0;
    playing_ = false;
    paused_ = false;
    time_ = 0.0;
    current_ = clip.empty() ? nullptr : media.GetClip(clip);
    // An empty or unloadable clip leaves the source stopped, with the state already reset above.
    if (!current_) return;
    voice_ = media.StartVoice(*this, current_, 1.0f, loop);
    playing_ = true;
}

void AudioSource::Stop() {
    if (voice_) world().System<MediaSystem>().StopVoice(voice_);
    voice_ = 0;
    playing_ = false;
    paused_ = false;
    time_ = 0.0;
}

void AudioSource::Pause() {
    // Without a main clip playing this does nothing, even if one-shots sound.
    if (!playing_) return;
    paused_ = true;
    world().System<MediaSystem>().PauseVoicesOf(*this, true);
}

void AudioSource::UnPause() {
    if (!paused_) return;
    paused_ = false;
    world().System<MediaSystem>().PauseVoicesOf(*this, false);
}

void AudioSource::PlayOneShot(const std::string& clipName, float volumeScale) {
    MediaSystem& media = world().System<MediaSystem>();
    auto c = media.GetClip(clipName);
    if (!c) return;
    std::uint64_t v = media.StartVoice(*this, c, std::max(0.0f, volumeScale), false);
    if (v) oneShots_.push_back({v, c->length()});
}

void AudioSource::Update() {
    // Clip seconds, not real ones: at pitch 2 a 1 s clip ends after 0.5 s. A negative pitch counts
    // as 0 and holds the time still.
    const double dt = world().time().unscaledDeltaTime() * std::max(0.0f, pitch);
    if (playing_ && !paused_ && current_) {
        time_ += dt;
        double length = current_->length();
        if (time_ >= length) {
            if (loop && length > 0.0) {
                // Keeps the overshoot so the loop does not drift: 2.05 s into a 2 s clip becomes
                // 0.05 s.
                time_ = std::fmod(time_, length);
            } else {
                playing_ = false;
                voice_ = 0;
                time_ = 0.0;
            }
        }
    }
    // Pause halts the one-shots' voices along with the main one, so their countdown waits too.
    if (!paused_) {
        for (OneShot& s : oneShots_)
            s.remaining -= dt;
        std::erase_if(oneShots_, [](const OneShot& s) { return s.remaining <= 0.0; });
    }
}

void AudioSource::OnDisable() {
    Stop();
    // Stop ends only the main voice; this removes the one-shots' voices as well.
    world().System<MediaSystem>().StopVoicesOf(*this);
    oneShots_.clear();
}

void AudioSource::OnDestroy() {
    world().System<MediaSystem>().StopVoicesOf(*this);
}

}  // namespace rs
