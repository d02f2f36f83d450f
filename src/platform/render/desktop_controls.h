// Drives the simulated device from the desktop: the right (or middle) mouse button drags the device around
// its orbit centre, the wheel moves it nearer or farther, I J K L walk it, U and O lower and raise it, and
// T F G H tilt the accelerometer. See docs/device.md.
#pragma once

#include "platform/core/vector2.h"

union SDL_Event;

namespace rs {

class World;

class DesktopControls {
  public:
    explicit DesktopControls(World& world) : world_(world) {}

    /// Takes one window event; returns true when it was a device control (not for the game).
    bool Handle(const SDL_Event& e);
    /// Applies the held keys for a frame of `dt` seconds.
    void Update(float dt);

    static constexpr float kDegreesPerPixel = 0.25f;
    static constexpr float kWalkSpeed = 1.0f;
    static constexpr float kTilt = 0.5f;

  private:
    World& world_;
    bool orbiting_ = false;
    bool held_[10] = {};
};

}  // namespace rs
