// Small numeric helpers for stage code.
#pragma once

namespace rs {

struct MathHelper {
    /// Maps x linearly from [inMin, inMax] onto [outMin, outMax], without clamping; with inMin == inMax
    /// the result is not finite.
    static constexpr float Map(float x, float inMin, float inMax, float outMin, float outMax) {
        return (x - inMin) * (outMax - outMin) / (inMax - inMin) + outMin;
    }
};

}  // namespace rs
