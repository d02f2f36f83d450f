/*
 * Draws numbers, points and rotations from one seeded engine. Each draw advances that engine, so
 * adding or reordering calls changes the results that follow for the same seed.
 */
#include "platform/core/random_source.h"

#include <algorithm>
#include <cmath>

namespace rs {

int RandomSource::Range(int min, int max) {
    // An empty range returns without advancing the engine.
    if (max <= min) return min;
    std::uniform_int_distribution<int> d(min, max - 1);
    return d(engine_);
}

float RandomSource::Range(float min, float max) {
    if (max < min) std::swap(min, max);
    // 24 bits of randomness mapped onto the closed interval.
    std::uint64_t bits = engine_() >> 40;
    // Dividing by 16777215, the largest 24-bit value, lets t reach exactly 1 and so makes max
    // attainable.
    double t = static_cast<double>(bits) / static_cast<double>((1u << 24) - 1);
    // In double, so that a range as wide as the floats themselves does not overflow.
    double v = static_cast<double>(min) + (static_cast<double>(max) - min) * t;
    return std::clamp(static_cast<float>(v), min, max);
}

Vector2 RandomSource::insideUnitCircle() {
    for (;;) {
        Vector2 v{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
        // Points outside the circle are drawn again, not pulled in, which keeps the spread even;
        // the number of draws therefore varies.
        if (v.sqrMagnitude() <= 1.0f) return v;
    }
}

Vector3 RandomSource::insideUnitSphere() {
    for (;;) {
        Vector3 v{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
        if (v.sqrMagnitude() <= 1.0f) return v;
    }
}

Vector3 RandomSource::onUnitSphere() {
    for (;;) {
        Vector3 v = insideUnitSphere();
        // Points too near the centre are redrawn, as their direction would be imprecise.
        if (v.sqrMagnitude() > 1e-6f) return v.normalized();
    }
}

Quaternion RandomSource::rotation() {
    float u1 = value(), u2 = value() * 6.2831853f, u3 = value() * 6.2831853f;
    // The squares of a and b add up to 1, which gives the quaternion unit length.
    float a = std::sqrt(1.0f - u1), b = std::sqrt(u1);
    return Quaternion{a * std::sin(u2), a * std::cos(u2), b * std::sin(u3), b * std::cos(u3)}.normalized();
}

}  // namespace rs
