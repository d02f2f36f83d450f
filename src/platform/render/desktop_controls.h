// The window's input: the left mouse button and touches are the interface's pointers, every key and typed
// text go to the interface first; the right (or middle) mouse button drags the simulated device around its
// orbit centre, the wheel moves it nearer or farther, I J K L walk it, U and O lower and raise it, and
// T F G H tilt the accelerometer; F9 switches the physics outlines on and off. While a text field has the
// focus the keys only type. See docs/device.md.
#pragma once

#include "platform/core/vector2.h"

union SDL_Event;

#include "platform/ui/key_code.h"

namespace rs {

class World;

/// The interface's key for an SDL key code; KeyCode::None for keys it does not know.
KeyCode KeyFromSdl(int sdlKeycode);

class DesktopControls {
  public:
    explicit DesktopControls(World& world) : world_(world) {}

    /// Takes one window event; returns true when it was a device control only (not for the interface).
    /// `pixelsPerPoint` turns window coordinates into drawable pixels.
    bool Handle(const SDL_Event& e, float pixelsPerPoint = 1.0f);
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
