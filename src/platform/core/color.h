// RGBA colour with float channels in [0, 1] (materials, UI tints, fades).
#pragma once

#include <cstdint>

namespace rs {

// Holds a colour and does its arithmetic on all four channels, alpha included. The operators don't
// clamp, so sums and differences may leave [0, 1]; ToByte brings a channel back into range when it
// is converted.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    static constexpr Color yellow() { return {1, 0.92156863f, 0.015686275f, 1}; }

    constexpr Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    constexpr Color operator-(Color o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    constexpr bool operator==(const Color&) const = default;

    static Color Lerp(Color x, Color y, float t) {
        // Limits t to [0, 1], so the result never goes past either end colour.
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        return x + (y - x) * t;
    }
    /// Channel as a byte, rounded and clamped.
    static std::uint8_t ToByte(float channel) {
        float c = channel < 0.0f ? 0.0f : (channel > 1.0f ? 1.0f : channel);
        // Adding 0.5 makes the truncating cast round to nearest: 0.5 gives 127.5 + 0.5 = 128.
        return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
    }
};

}  // namespace rs
