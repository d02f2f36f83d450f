// Plays a video clip on its object: the current frame is shown by the object's MeshRenderer, the ready
// event fires once the first frame is there, the end event each time playback reaches the end. A clip is
// a content document "videos/NAME.json":
//   {"duration": 3, "frameRate": 12, "frames": ["textures/splash_0.png", ...]}   (frames spread over it)
//   {"duration": 3, "frameRate": 12, "width": 320, "height": 180, "colors": [[r, g, b], ...]}  (generated:
//    a fade through the colours with a moving light band)
// Playback runs in real time. A clip that cannot be read is logged and ends at once, so that nothing
// waiting for its end (a splash screen) waits forever.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/device/image.h"

namespace rs {

class VideoPlayer;

/// Listeners of a video player's event; each receives the player that raised it.
class VideoEvent {
  public:
    using Listener = std::function<void(VideoPlayer& source)>;
    int AddListener(Listener listener);
    void RemoveListener(int id);
    void Invoke(VideoPlayer& source);

  private:
    std::vector<std::pair<int, Listener>> listeners_;
    int nextId_ = 1;
};

class VideoPlayer : public Component {
  public:
    static void Reflect(TypeBuilder<VideoPlayer>& t);

    std::string clip;
    bool playOnAwake = true;
    bool isLooping = false;

    VideoEvent prepareCompleted;
    VideoEvent loopPointReached;

    void Play();
    void Stop();
    void Pause();
    bool IsPlaying() const { return playing_; }
    bool IsPrepared() const { return prepared_; }
    /// Seconds into the clip.
    double time() const { return time_; }
    double length() const { return duration_; }
    std::int64_t frame() const { return frameIndex_; }
    /// The frame shown now; null before the first.
    std::shared_ptr<const Image> currentFrame() const { return current_; }

    void Start() override;
    void Update() override;

  private:
    bool Load();
    void ShowFrame(std::int64_t index);

    bool loaded_ = false;
    bool failed_ = false;
    bool playing_ = false;
    bool prepared_ = false;
    bool readySent_ = false;
    double time_ = 0.0;
    double duration_ = 0.0;
    double frameRate_ = 12.0;
    std::int64_t frameIndex_ = -1;
    int width_ = 320, height_ = 180;
    std::vector<std::shared_ptr<const Image>> frames_;
    std::vector<std::array<float, 3>> colors_;
    std::shared_ptr<const Image> current_;
    std::uint64_t revision_ = 0;
};

}  // namespace rs
