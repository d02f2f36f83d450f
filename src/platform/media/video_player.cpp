/*
 * Reads a clip document on the first Play and turns elapsed real time into a frame index, which
 * picks one of the listed images or paints a generated one. Play, Stop and Pause mostly set flags;
 * Update acts on them, first raising the ready event, then advancing the clock, showing the frame
 * and raising the end event. Load has to succeed before ShowFrame runs, because ShowFrame relies
 * on the loaded length and rate and on at least one image or colour being there.
 */
#include "platform/media/video_player.h"

#include <algorithm>
#include <cmath>

#include "platform/core/content_library.h"
#include "platform/core/mathf.h"
#include "platform/core/type_builder.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/render_system.h"

namespace rs {

int VideoEvent::AddListener(Listener listener) {
    // Ids count up from 1 and are not handed out again after a removal, so a stale id cannot
    // remove somebody else's listener.
    listeners_.emplace_back(nextId_, std::move(listener));
    return nextId_++;
}

void VideoEvent::RemoveListener(int id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void VideoEvent::Invoke(VideoPlayer& source) {
    // Because the copy is what runs, a listener removed during the round is still called in it,
    // and one added during the round waits for the next event.
    auto copy = listeners_;  // a listener may add or remove listeners, or load a scene
    for (auto& [id, fn] : copy)
        fn(source);
}

void VideoPlayer::Reflect(TypeBuilder<VideoPlayer>& t) {
    t.Field("clip", &VideoPlayer::clip)
        .Field("playOnAwake", &VideoPlayer::playOnAwake)
        .Field("isLooping", &VideoPlayer::isLooping)
        .Method("Play", &VideoPlayer::Play)
        .Method("Stop", &VideoPlayer::Stop)
        .Method("Pause", &VideoPlayer::Pause);
}
RS_COMPONENT(VideoPlayer)

bool VideoPlayer::Load() {
    // The first call settles the result; later calls return it without reading the document or
    // logging again.
    if (loaded_) return !failed_;
    loaded_ = true;
    std::string error;
    const std::string path = "videos/" + clip;
    // An empty name or one containing ".." is not looked up at all. The error text then stays
    // empty, so the failure is reported as a missing file.
    const nlohmann::json* doc = clip.empty() || clip.find("..") != std::string::npos
                                    ? nullptr
                                    : world().content().Document(path, &error);
    auto fail = [&](const std::string& why) {
        LogError("video clip '" + clip + "': " + why);
        failed_ = true;
        return false;
    };
    if (!doc) return fail(error.empty() ? world().content().FileFor(path) + " does not exist" : error);
    if (!doc->is_object()) return fail("a clip is an object");
    // A missing key takes the fallback and counts as valid; a value of the wrong type or out of
    // range fails the whole clip. Both limits are inclusive.
    auto num = [&](const char* key, double fallback, double lo, double hi, double& out) {
        auto it = doc->find(key);
        out = fallback;
        if (it == doc->end()) return true;
        if (!it->is_number() || !(it->get<double>() >= lo && it->get<double>() <= hi)) return false;
        out = it->get<double>();
        return true;
    };
    double w = 320, h = 180;
    if (!num("duration", 2.0, 0.01, 3600, duration_) || !num("frameRate", 12, 1, 120, frameRate_) ||
        !num("width", 320, 1, 4096, w) || !num("height", 180, 1, 4096, h))
        return fail(
            "duration (0.01 ... 3600 s), frameRate (1 ... 120), width and height (1 ... 4096) must be "
            "numbers in range");
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    // When a document has both lists, 'frames' wins and 'colors' is not looked at. One unreadable
    // image fails the clip rather than leaving a gap in it.
    if (auto it = doc->find("frames"); it != doc->end()) {
        if (!it->is_array() || it->empty()) return fail("'frames' must be a list of image paths");
        RenderSystem& rs = world().System<RenderSystem>();
        for (const auto& f : *it) {
            if (!f.is_string()) return fail("'frames' must be a list of image paths");
            auto image = rs.GetImage(f.get<std::string>());
            if (!image) return fail("frame '" + f.get<std::string>() + "' cannot be read");
            frames_.push_back(image);
        }
    } else {
        auto colors = doc->find("colors");
        if (colors == doc->end() || !colors->is_array() || colors->empty())
            return fail("a clip needs 'frames' or 'colors'");
        for (const auto& c : *colors) {
            if (!c.is_array() || c.size() != 3 || !c[0].is_number() || !c[1].is_number() || !c[2].is_number())
                return fail("'colors' must be a list of [r, g, b]");
            colors_.push_back({Mathf::Clamp01(c[0].get<float>()), Mathf::Clamp01(c[1].get<float>()),
                               Mathf::Clamp01(c[2].get<float>())});
        }
    }
    return true;
}

void VideoPlayer::ShowFrame(std::int64_t index) {
    // Updates that fall into the same clip frame stop here: at 60 updates a second and a frameRate
    // of 12, about one call in five paints an image.
    if (index == frameIndex_) return;
    frameIndex_ = index;
    if (!frames_.empty()) {
        // The listed frames spread evenly over the clip.
        std::int64_t total =
            std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(duration_ * frameRate_)));
        // With 3 s at 12 frames a second the total is 36; four images then give index 10 -> 40 /
        // 36 = image 1 and index 35 -> 140 / 36 = image 3.
        std::size_t i = static_cast<std::size_t>(index * static_cast<std::int64_t>(frames_.size()) / total);
        current_ = frames_[std::min(i, frames_.size() - 1)];
    } else {
        double t =
            duration_ > 0 ? std::clamp(static_cast<double>(index) / frameRate_ / duration_, 0.0, 1.0) : 0.0;
        // The position runs along the list of colours, its whole part naming the pair and its
        // fraction the blend. With three colours, t = 0.25 gives 0.5, halfway between the first
        // and the second. A single colour makes a and b equal.
        double pos = t * static_cast<double>(colors_.size() - 1);
        std::size_t a = std::min(static_cast<std::size_t>(pos), colors_.size() - 1);
        std::size_t b = std::min(a + 1, colors_.size() - 1);
        float f = static_cast<float>(pos - static_cast<double>(a));
        auto img = std::make_shared<Image>(width_, height_);
        // The band's centre travels from -0.2 to 1.2 of the width. It fades out 1/8 of the width
        // from its centre, so it starts and ends outside the picture.
        float band = static_cast<float>(t) * 1.4f - 0.2f;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                float u = static_cast<float>(x) / static_cast<float>(width_);
                float light = 1.0f + 0.35f * std::max(0.0f, 1.0f - std::fabs(u - band) * 8.0f);
                std::uint8_t rgb[3];
                for (int k = 0; k < 3; ++k) {
                    float v = (colors_[a][static_cast<std::size_t>(k)] * (1 - f) +
                               colors_[b][static_cast<std::size_t>(k)] * f) *
                              light;
                    // The band can lift a channel up to 1.35 times, so it is clamped before the
                    // conversion to a byte; adding 0.5 rounds to the nearest value.
                    rgb[k] = static_cast<std::uint8_t>(Mathf::Clamp01(v) * 255.0f + 0.5f);
                }
                img->SetPixel(x, y, rgb[0], rgb[1], rgb[2]);
            }
        }
        current_ = img;
    }
    if (MeshRenderer* r = GetComponent<MeshRenderer>()) {
        r->material.liveTexture = current_;
        r->material.liveRevision = ++revision_;
    }
}

void VideoPlayer::Start() {
    if (playOnAwake) Play();
}

void VideoPlayer::Play() {
    if (playing_) return;
    // Set before loading and taken back on failure before the event is raised, so listeners of the
    // end event see a player that is not playing.
    playing_ = true;
    if (!Load()) {
        // Nothing to show: report the end at once instead of leaving a listener waiting.
        playing_ = false;
        if (!isLooping) loopPointReached.Invoke(*this);
        return;
    }
    prepared_ = true;
    if (frameIndex_ < 0) ShowFrame(0);
}

void VideoPlayer::Stop() {
    playing_ = false;
    time_ = 0.0;
    // The next Play raises the ready event again and starts from zero. Pause leaves this flag and
    // the time alone, so playing on after it resumes without a second ready event. The last
    // picture stays shown in both cases.
    readySent_ = false;
    prepared_ = false;
}

void VideoPlayer::Pause() {
    playing_ = false;
}

void VideoPlayer::Update() {
    if (!playing_) return;
    // Ready comes in the first frame after Play, so that listeners added when the scene starts hear it.
    if (!readySent_) {
        readySent_ = true;
        prepareCompleted.Invoke(*this);
        return;
    }
    time_ += world().time().unscaledDeltaTime();
    if (time_ >= duration_) {
        if (isLooping) {
            // Keeps the overshoot, so the loop does not drift: 3.1 s into a 3 s clip becomes 0.1
            // s. A step longer than several loops still raises one end event.
            time_ = std::fmod(time_, duration_);
        } else {
            time_ = duration_;
            playing_ = false;
        }
        // At the very end the time gives one index too many (3 s * 12 = 36), so it is held at the
        // last frame, 35. The state is complete before the event, as a listener may call Play or
        // Stop.
        ShowFrame(std::min<std::int64_t>(static_cast<std::int64_t>(time_ * frameRate_),
                                         static_cast<std::int64_t>(std::ceil(duration_ * frameRate_)) - 1));
        loopPointReached.Invoke(*this);
        return;
    }
    ShowFrame(static_cast<std::int64_t>(time_ * frameRate_));
}

}  // namespace rs
