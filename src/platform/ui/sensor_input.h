// The device sensor values set by input scripts and tests (the accelerometer), per world. The device layer
// reads them: `world.System<SensorInput>()`.
#pragma once

#include <cstdint>

#include "platform/core/vector3.h"
#include "platform/core/world.h"

namespace rs {

class SensorInput final : public WorldSystem {
  public:
    explicit SensorInput(World&) {}

    /// Acceleration in g, in the device's axes (x across the screen, y along it, z through it); a device
    /// lying face up on a table reads (0, 0, -1).
    Vector3 acceleration() const { return acceleration_; }
    void SetAcceleration(Vector3 a) {
        acceleration_ = a;
        ++revision_;
    }
    /// Counts the SetAcceleration calls, so a reader can tell whether anything was set.
    std::uint64_t revision() const { return revision_; }

  private:
    Vector3 acceleration_{0.0f, 0.0f, -1.0f};
    std::uint64_t revision_ = 0;
};

}  // namespace rs
