/*
 * Loads clips by content name and mixes the active voices into one mono stream for SDL. GetClip
 * decodes a WAV or synthesises a tone and caches the result; sources then start voices, each with
 * its own read position in a shared clip. EndOfFrame tops up SDL's queue through Mix, so mixing
 * happens on the thread that calls it and not in an audio callback. Voices point to their sources
 * without owning them, and must be removed while the source still exists.
 */
#include "platform/media/media_system.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/core/content_library.h"
#include "platform/core/mathf.h"
#include "platform/media/audio_source.h"

namespace rs {

namespace {

// Joining an absolute name to the content root would replace the root, and ".." could climb out of
// it. The test is plain text, so a name like "a..b" is refused too.
bool SafeContentPath(const std::string& name) {
    return !name.empty() && name.front() != '/' && name.find("..") == std::string::npos;
}

/// A tone from a document: {"tone": hz, "duration": s, "waveform": ..., "volume": 0..1}.
bool MakeTone(const nlohmann::json& doc, AudioClip& out, std::string& error) {
    // Reads one optional number: a missing key takes the fallback, while a wrong type or an
    // out-of-range value fails with a message naming the key and its limits.
    auto number = [&](const char* key, double fallback, double lo, double hi, double& v) {
        auto it = doc.find(key);
        if (it == doc.end()) {
            v = fallback;
            return true;
        }
        if (!it->is_number() || !(it->get<double>() >= lo && it->get<double>() <= hi)) {
            error = std::string("'") + key + "' must be a number from " + std::to_string(lo) + " to " +
                    std::to_string(hi);
            return false;
        }
        v = it->get<double>();
        return true;
    };
    double tone = 0, duration = 0, volume = 0;
    // The object check must come first, and the chain stops at the first bad field. The error is
    // still empty only when the document is no object, which is how the next line picks its
    // message.
    if (!doc.is_object() || !number("tone", 440, 1, 20000, tone) ||
        !number("duration", 0.5, 0.001, 600, duration) || !number("volume", 0.5, 0, 1, volume))
        return error.empty() ? (error = "a tone is an object", false) : false;
    std::string wave = doc.value("waveform", std::string("sine"));
    if (wave != "sine" && wave != "square" && wave != "saw" && wave != "noise") {
        error = "unknown waveform '" + wave + "' (sine, square, saw, noise)";
        return false;
    }
    out.sampleRate = MediaSystem::kSampleRate;
    out.samples.resize(static_cast<std::size_t>(duration * out.sampleRate));
    // A fixed start makes a noise clip come out the same on every load.
    std::uint32_t noise = 22222;
    for (std::size_t i = 0; i < out.samples.size(); ++i) {
        double t = static_cast<double>(i) / out.sampleRate;
        // The position within the current cycle, from 0 up to 1. At 440 Hz and t = 0.001 s it is
        // 0.44, where square gives 1 and saw gives -0.12.
        double phase = std::fmod(t * tone, 1.0);
        double v = 0;
        if (wave == "sine") v = std::sin(phase * 2 * Mathf::PI);
        if (wave == "square") v = phase < 0.5 ? 1 : -1;
        if (wave == "saw") v = phase * 2 - 1;
        if (wave == "noise") {
            noise = noise * 1664525u + 1013904223u;
            // The upper 24 bits divided by 2^23 run from 0 to just under 2, so the value lies from
            // -1 to just under 1.
            v = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        }
        // 5 ms fades at both ends keep the edges from clicking.
        double edge = std::min({1.0, t / 0.005, (duration - t) / 0.005});
        out.samples[i] = static_cast<float>(v * volume * std::max(0.0, edge));
    }
    return true;
}

}  // namespace

MediaSystem::~MediaSystem() {
    CloseAudioOutput();
}

std::shared_ptr<const AudioClip> MediaSystem::GetClip(const std::string& name) {
    if (auto it = clips_.find(name); it != clips_.end()) return it->second;
    std::shared_ptr<const AudioClip> clip;
    std::string error;
    if (!SafeContentPath(name)) {
        error = "not a content path";
    } else if (name.ends_with(".wav")) {
        std::ifstream in(world_.content().root() / name, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        AudioClip c;
        // A file that opens but is empty passes this test, since the buffer iterators leave the
        // stream state alone, and DecodeWav then reports it.
        if (!in && bytes.empty()) {
            error = "cannot open " + (world_.content().root() / name).string();
        } else if (DecodeWav(bytes, kSampleRate, c, error)) {
            c.name = name;
            clip = std::make_shared<AudioClip>(std::move(c));
        }
    } else if (const nlohmann::json* doc = world_.content().Document(name, &error)) {
        AudioClip c;
        if (MakeTone(*doc, c, error)) {
            c.name = name;
            clip = std::make_shared<AudioClip>(std::move(c));
        }
    } else if (error.empty()) {
        error = world_.content().FileFor(name) + " does not exist";
    }
    if (!clip) world_.log().Error("audio clip '" + name + "': " + error);
    // Failures are cached as null too, so a bad name is logged once and not tried again on later
    // calls.
    clips_.emplace(name, clip);
    return clip;
}

bool MediaSystem::OpenAudioOutput() {
    if (device_) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        world_.log().Info(std::string("no sound output: ") + SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = nullptr;  // queued from the frame thread
    SDL_AudioSpec have{};
    // With no changes allowed, SDL converts to the device's own format itself, so the queue keeps
    // taking mono floats at kSampleRate.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
        world_.log().Info(std::string("no sound output: ") + SDL_GetError());
        // Undoes the successful initialisation above, as SDL counts these calls.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // A newly opened SDL device is paused and would play nothing from its queue.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void MediaSystem::CloseAudioOutput() {
    if (!device_) return;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
}

std::uint64_t MediaSystem::StartVoice(AudioSource& source, std::shared_ptr<const AudioClip> clip,
                                      float volumeScale, bool loop) {
    // 0 means no voice, which AudioSource tests for. Refusing empty clips also keeps Mix from
    // wrapping a loop by a length of 0.
    if (!clip || clip->samples.empty()) return 0;
    Voice v{nextVoice_++, &source, std::move(clip), 0.0, volumeScale, loop, false};
    voices_.push_back(std::move(v));
    return voices_.back().id;
}

void MediaSystem::StopVoice(std::uint64_t voice) {
    std::erase_if(voices_, [&](const Voice& v) { return v.id == voice; });
}

void MediaSystem::StopVoicesOf(const AudioSource& source) {
    std::erase_if(voices_, [&](const Voice& v) { return v.source == &source; });
}

void MediaSystem::PauseVoicesOf(const AudioSource& source, bool paused) {
    for (Voice& v : voices_) {
        if (v.source == &source) v.paused = paused;
    }
}

void MediaSystem::OnObjectDestroyed(SceneObject& object) {
    // Asks each voice's source for its object, so the sources must still be alive when this runs.
    std::erase_if(voices_, [&](const Voice& v) { return &v.source->gameObject() == &object; });
}

void MediaSystem::Mix(float* out, int frames) {
    std::fill(out, out + frames, 0.0f);
    for (Voice& v : voices_) {
        if (v.paused) continue;
        const float gain = v.source->effectiveVolume() * v.volumeScale * std::clamp(masterVolume, 0.0f, 1.0f);
        // Clip samples to advance per output frame. At pitch 1.5 and equal rates the cursor goes
        // 0, 1.5, 3, 4.5 and reads samples 0, 1, 3 and 4, without interpolation.
        const double step =
            std::max(0.0f, v.source->pitch) * static_cast<double>(v.clip->sampleRate) / kSampleRate;
        const std::size_t n = v.clip->samples.size();
        for (int i = 0; i < frames; ++i) {
            if (v.cursor >= static_cast<double>(n)) {
                if (!v.loop) break;
                // Keeps the fraction when a loop wraps: in a clip of 100 samples a cursor of 100.5
                // becomes 0.5.
                v.cursor = std::fmod(v.cursor, static_cast<double>(n));
            }
            out[i] += v.clip->samples[static_cast<std::size_t>(v.cursor)] * gain;
            v.cursor += step;
        }
    }
    // Removal waits until the mixing loop is over, because erasing inside it would invalidate the
    // iteration.
    std::erase_if(voices_, [](const Voice& v) {
        return !v.loop && v.cursor >= static_cast<double>(v.clip->samples.size());
    });
    // Clamps the finished sum, not each voice: two voices at 0.8 add up to 1.6 and come out as 1.
    for (int i = 0; i < frames; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void MediaSystem::EndOfFrame() {
    if (!device_) return;
    // Keeps about a tenth of a second queued. At 44100 Hz the target is 4410 frames, so with 3000
    // still queued 1410 are mixed. A larger target would survive longer frames, but changes to
    // volume or pitch would be heard later.
    const int target = kSampleRate / 10;
    int queued = static_cast<int>(SDL_GetQueuedAudioSize(device_) / sizeof(float));
    int frames = target - queued;
    if (frames <= 0) return;
    mixBuffer_.resize(static_cast<std::size_t>(frames));
    Mix(mixBuffer_.data(), frames);
    SDL_QueueAudio(device_, mixBuffer_.data(), static_cast<Uint32>(frames * sizeof(float)));
}

}  // namespace rs
