#include "platform/render/desktop_controls.h"

#include <SDL.h>

#include "platform/core/world.h"
#include "platform/device/device_system.h"

namespace rs {

namespace {
// Order of held_: I J K L U O T F G H.
constexpr SDL_Keycode kKeys[10] = {SDLK_i, SDLK_j, SDLK_k, SDLK_l, SDLK_u,
                                   SDLK_o, SDLK_t, SDLK_f, SDLK_g, SDLK_h};
}  // namespace

bool DesktopControls::Handle(const SDL_Event& e) {
    DeviceSystem& device = world_.System<DeviceSystem>();
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_RIGHT || e.button.button == SDL_BUTTON_MIDDLE) {
                orbiting_ = true;
                return true;
            }
            return false;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_RIGHT || e.button.button == SDL_BUTTON_MIDDLE) {
                orbiting_ = false;
                return true;
            }
            return false;
        case SDL_MOUSEMOTION:
            if (!orbiting_) return false;
            device.StopPath();
            device.Orbit(static_cast<float>(e.motion.xrel) * kDegreesPerPixel,
                         static_cast<float>(e.motion.yrel) * kDegreesPerPixel);
            return true;
        case SDL_MOUSEWHEEL:
            device.StopPath();
            device.Dolly(static_cast<float>(e.wheel.y) * 0.15f);
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            for (int i = 0; i < 10; ++i) {
                if (e.key.keysym.sym == kKeys[i]) {
                    held_[i] = e.type == SDL_KEYDOWN;
                    return true;
                }
            }
            return false;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                orbiting_ = false;
                for (bool& h : held_)
                    h = false;
            }
            return false;
        default:
            return false;
    }
}

void DesktopControls::Update(float dt) {
    DeviceSystem& device = world_.System<DeviceSystem>();
    auto axis = [&](int plus, int minus) {
        return (held_[plus] ? 1.0f : 0.0f) - (held_[minus] ? 1.0f : 0.0f);
    };
    Vector3 walk{axis(3, 1), axis(5, 4), axis(0, 2)};
    if (walk != Vector3::zero()) {
        device.StopPath();
        device.Move(walk * (kWalkSpeed * dt));
    }
    // Tilting the phone away (T) makes gravity point out of the back: z towards -1 grows.
    device.SetTilt({axis(9, 7) * kTilt, axis(8, 6) * kTilt});
}

}  // namespace rs
