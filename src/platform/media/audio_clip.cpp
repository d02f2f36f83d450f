/*
 * Turns a WAV image in memory into mono float samples at the wanted rate, with SDL doing both the
 * parsing and the conversion. The result reaches the clip only after every step has succeeded, so
 * a failure leaves it untouched.
 */
#include "platform/media/audio_clip.h"

#include <SDL.h>

#include <cstring>
#include <limits>

namespace rs {

bool DecodeWav(const std::vector<unsigned char>& bytes, int sampleRate, AudioClip& out,
               std::string& outError) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        outError = "no sound data";
        return false;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_AudioSpec spec;
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    // The 1 makes SDL close the stream, on failure too, so no path here frees it.
    if (!rw || !SDL_LoadWAV_RW(rw, 1, &spec, &buffer, &length)) {
        outError = std::string("not a readable WAV file (") + SDL_GetError() + ")";
        return false;
    }
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_F32SYS, 1, sampleRate) < 0) {
        outError = std::string("cannot convert the sound (") + SDL_GetError() + ")";
        SDL_FreeWAV(buffer);
        return false;
    }
    // SDL converts in place, and intermediate steps can need len_mult times the input size, so the
    // buffer is made that large up front.
    std::vector<Uint8> work(static_cast<std::size_t>(length) *
                            static_cast<std::size_t>(std::max(cvt.len_mult, 1)));
    std::memcpy(work.data(), buffer, length);
    SDL_FreeWAV(buffer);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(length);
    if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) {
        outError = std::string("cannot convert the sound (") + SDL_GetError() + ")";
        return false;
    }
    // Only the converted part counts: one second of 16-bit mono at 44100 Hz goes from 88200 to
    // 176400 bytes, which is 44100 floats.
    int bytesOut = cvt.needed ? cvt.len_cvt : static_cast<int>(length);
    out.sampleRate = sampleRate;
    out.samples.resize(static_cast<std::size_t>(bytesOut) / sizeof(float));
    std::memcpy(out.samples.data(), work.data(), out.samples.size() * sizeof(float));
    return true;
}

}  // namespace rs
