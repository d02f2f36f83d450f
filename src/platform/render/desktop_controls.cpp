/*
 * Feeds SDL events to the interface and lets mouse and keyboard stand in for moving a handheld
 * device. Handle passes pointers, text and keys to UiSystem, turns the device on a drag and moves
 * it on the wheel at once, and only records held keys in held_. Update, called with the time step,
 * turns those held keys into walking and tilt. Handle's result tells whether the event was used up
 * here; events given to the interface alone return false.
 */
#include "platform/render/desktop_controls.h"

#include <SDL.h>

#include "platform/core/world.h"
#include "platform/device/device_system.h"
#include "platform/physics/physics_world.h"
#include "platform/ui/ui_system.h"

namespace rs {

namespace {
// Order of held_: I J K L U O T F G H.
constexpr SDL_Keycode kKeys[10] = {SDLK_i, SDLK_j, SDLK_k, SDLK_l, SDLK_u,
                                   SDLK_o, SDLK_t, SDLK_f, SDLK_g, SDLK_h};
}  // namespace

KeyCode KeyFromSdl(int k) {
    // Letters, digits and function keys are mapped by their distance from the first of the range,
    // so C is KeyCode::A + 2. This needs both enums to number each range without gaps and in the
    // same order.
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - SDLK_F1));
    switch (k) {
        case SDLK_BACKSPACE:
            return KeyCode::Backspace;
        case SDLK_TAB:
            return KeyCode::Tab;
        case SDLK_RETURN:
            return KeyCode::Return;
        case SDLK_ESCAPE:
            return KeyCode::Escape;
        // The back button of an Android device acts as Escape.
        case SDLK_AC_BACK:
            return KeyCode::Escape;
        case SDLK_SPACE:
            return KeyCode::Space;
        case SDLK_DELETE:
            return KeyCode::Delete;
        case SDLK_KP_ENTER:
            return KeyCode::KeypadEnter;
        case SDLK_UP:
            return KeyCode::UpArrow;
        case SDLK_DOWN:
            return KeyCode::DownArrow;
        case SDLK_RIGHT:
            return KeyCode::RightArrow;
        case SDLK_LEFT:
            return KeyCode::LeftArrow;
        case SDLK_HOME:
            return KeyCode::Home;
        case SDLK_END:
            return KeyCode::End;
        case SDLK_LSHIFT:
            return KeyCode::LeftShift;
        case SDLK_RSHIFT:
            return KeyCode::RightShift;
        case SDLK_LCTRL:
            return KeyCode::LeftControl;
        case SDLK_RCTRL:
            return KeyCode::RightControl;
        case SDLK_LALT:
            return KeyCode::LeftAlt;
        case SDLK_RALT:
            return KeyCode::RightAlt;
        // Keys without a counterpart give None, which Handle does not pass on to the interface.
        default:
            return KeyCode::None;
    }
}

bool DesktopControls::Handle(const SDL_Event& e, float pixelsPerPoint) {
    DeviceSystem& device = world_.System<DeviceSystem>();
    UiSystem& ui = world_.System<UiSystem>();
    // Mouse positions come in window points and the interface is given pixels: at 2 pixels per
    // point, x = 100 becomes 200. A scale of zero or less counts as 1.
    const float s = pixelsPerPoint > 0.0f ? pixelsPerPoint : 1.0f;
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which == SDL_TOUCH_MOUSEID) return false;  // touches arrive as finger events
            if (e.button.button == SDL_BUTTON_RIGHT || e.button.button == SDL_BUTTON_MIDDLE) {
                // From here until the button is released or the window loses focus, mouse motion
                // turns the device and no longer reaches the interface.
                orbiting_ = true;
                return true;
            }
            if (e.button.button == SDL_BUTTON_LEFT)
                ui.PointerDown(UiSystem::kMousePointer,
                               {static_cast<float>(e.button.x) * s, static_cast<float>(e.button.y) * s});
            return false;
        case SDL_MOUSEBUTTONUP:
            // SDL can also report a touch as a mouse event. Without this check, here and in the
            // other mouse cases, one finger would act as two pointers.
            if (e.button.which == SDL_TOUCH_MOUSEID) return false;
            if (e.button.button == SDL_BUTTON_RIGHT || e.button.button == SDL_BUTTON_MIDDLE) {
                orbiting_ = false;
                return true;
            }
            if (e.button.button == SDL_BUTTON_LEFT)
                ui.PointerUp(UiSystem::kMousePointer,
                             {static_cast<float>(e.button.x) * s, static_cast<float>(e.button.y) * s});
            return false;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            Vector2 size = ui.screenSize();
            // Finger positions run from 0 to 1 across the window, so they are multiplied by the
            // interface's size and not by `s`: 0.5 on a width of 1080 is 540.
            Vector2 p{e.tfinger.x * size.x, e.tfinger.y * size.y};
            // Keeps the low 14 bits of SDL's 64-bit id, which gives a pointer id from 0 to 16383.
            // Down, move and up of one finger get the same id, as the interface needs to follow
            // it.
            int id = static_cast<int>(e.tfinger.fingerId & 0x3fff);
            if (e.type == SDL_FINGERDOWN) ui.PointerDown(id, p);
            if (e.type == SDL_FINGERMOTION) ui.PointerMove(id, p);
            if (e.type == SDL_FINGERUP) ui.PointerUp(id, p);
            return false;
        }
        case SDL_TEXTINPUT:
            ui.TextInput(e.text.text);
            return false;
        case SDL_MOUSEMOTION:
            if (!orbiting_) {
                if (e.motion.which != SDL_TOUCH_MOUSEID)
                    ui.PointerMove(UiSystem::kMousePointer,
                                   {static_cast<float>(e.motion.x) * s, static_cast<float>(e.motion.y) * s});
                return false;
            }
            // Any movement by hand, here, by wheel or by walking, first stops the device's path.
            // The motion is not multiplied by `s`, so the same drag in window points turns the
            // device equally at any pixel density.
            device.StopPath();
            device.Orbit(static_cast<float>(e.motion.xrel) * kDegreesPerPixel,
                         static_cast<float>(e.motion.yrel) * kDegreesPerPixel);
            return true;
        case SDL_MOUSEWHEEL:
            device.StopPath();
            // The distance follows the wheel's count: 2 steps in one event give 0.3, and a
            // negative count goes the other way.
            device.Dolly(static_cast<float>(e.wheel.y) * 0.15f);
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // The interface gets every key first: a game shortcut on a device key (L loads, G takes the gift)
            // still works, and while a text field is being typed into the device stays where it is.
            if (KeyCode key = KeyFromSdl(e.key.keysym.sym); key != KeyCode::None) {
                if (e.type == SDL_KEYDOWN) {
                    ui.KeyDown(key);
                } else {
                    ui.KeyUp(key);
                }
            }
            // Asked after the interface has had the key, so a key that moves the focus is judged
            // by the focus it leaves behind.
            const bool typing = ui.focusedInputField() != nullptr;
            for (int i = 0; i < 10; ++i) {
                if (e.key.keysym.sym == kKeys[i]) {
                    // A release clears the entry even during typing, so a key pressed before a
                    // text field took the focus does not stay held. A press during typing also
                    // leaves it cleared, and the event is then not used up.
                    held_[i] = e.type == SDL_KEYDOWN && !typing;
                    return !typing;
                }
            }
            if (e.key.keysym.sym == SDLK_F9 && !typing) {
                // Repeats are ignored, so holding F9 switches the debug drawing once instead of
                // flickering; repeats and the release are still used up.
                if (e.type == SDL_KEYDOWN && !e.key.repeat) {
                    PhysicsWorld& physics = world_.System<PhysicsWorld>();
                    physics.debugDrawEnabled = !physics.debugDrawEnabled;
                }
                return true;
            }
            return false;
        }
        case SDL_WINDOWEVENT:
            // The releases of keys and buttons may go to another window once the focus is gone.
            // Clearing everything keeps the device from walking or turning on by itself.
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

// Walking touches the device only while a key is held, so an idle call leaves a running path
// alone. The tilt is set on each call, so letting go of the keys returns it to zero.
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
