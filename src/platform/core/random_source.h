// Seeded random numbers with the engine's range rules: an integer maximum is exclusive, a float one
// inclusive.
#pragma once

#include <cstdint>
#include <random>

#include "platform/core/quaternion.h"
#include "platform/core/vector2.h"
#include "platform/core/vector3.h"

namespace rs {

class RandomSource {
  public:
    explicit RandomSource(std::uint64_t seed = 0) { Seed(seed); }
    void Seed(std::uint64_t seed) {
        seed_ = seed;
        engine_.seed(seed);
    }
    std::uint64_t seed() const { return seed_; }

    /// Integer in [min, max); min when max <= min.
    int Range(int min, int max);
    /// Float in [min, max].
    float Range(float min, float max);
    /// Float in [0, 1].
    float value() { return Range(0.0f, 1.0f); }
    Vector2 insideUnitCircle();
    Vector3 insideUnitSphere();
    Vector3 onUnitSphere();
    Quaternion rotation();

  private:
    std::uint64_t seed_ = 0;
    std::mt19937_64 engine_;
};

}  // namespace rs
