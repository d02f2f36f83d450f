// Sound for audio sources: mono float samples at a sample rate. Clips come from content: a WAV file
// ("audio/rotor.wav") or a generated tone described by a document ("audio/Beep" -> audio/Beep.json:
// {"tone": 880, "duration": 0.2, "waveform": "sine" | "square" | "saw" | "noise", "volume": 0.5}).
#pragma once

#include <string>
#include <vector>

namespace rs {

struct AudioClip {
    std::string name;
    int sampleRate = 44100;
    std::vector<float> samples;
    float length() const {
        return sampleRate > 0 ? static_cast<float>(samples.size()) / static_cast<float>(sampleRate) : 0.0f;
    }
};

/// Decodes a WAV file held in memory to mono floats at `sampleRate`; false with `outError` set.
bool DecodeWav(const std::vector<unsigned char>& bytes, int sampleRate, AudioClip& out,
               std::string& outError);

}  // namespace rs
