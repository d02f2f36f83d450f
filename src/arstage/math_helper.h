// Small numeric helpers for stage code.
#pragma once

#include <algorithm>

namespace rs {

struct MathHelper {
    /// Maps x linearly from [inMin, inMax] onto [outMin, outMax], without clamping; with inMin == inMax
    /// the result is not finite.
    static constexpr float Map(float x, float inMin, float inMax, float outMin, float outMax) {
        return (x - inMin) * (outMax - outMin) / (inMax - inMin) + outMin;
    }

    /// The sensor controllers' smoothing step: value × clamp01(dt × rate) + accumulator × clamp01(1 − dt ×
    /// rate). The accumulator becomes the result, which is returned.
    static float Smooth(float& accumulator, float rate, float value, float dt) {
        const float t = dt * rate;
        accumulator = value * std::clamp(t, 0.0f, 1.0f) + accumulator * std::clamp(1.0f - t, 0.0f, 1.0f);
        return accumulator;
    }
};

}  // namespace rs
