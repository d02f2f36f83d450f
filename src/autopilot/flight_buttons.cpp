/*
 * Matches on-screen buttons to flight controls by the method and argument of their press calls,
 * then presses and releases them by widget path. `Find` has to come first, as `Press` ignores a
 * control without a path. `held_` keeps repeated requests from pressing twice.
 */
#include "autopilot/flight_buttons.h"

#include <variant>

#include "platform/core/world.h"
#include "platform/ui/hold_button.h"
#include "platform/ui/ui_system.h"

namespace rs {

namespace {
// In the order of `Control`, whose index picks the name.
constexpr const char* kControlNames[] = {"forward", "back", "up", "down", "turn left", "turn right", "fire"};
constexpr int Index(FlightButtons::Control c) {
    return static_cast<int>(c);
}
}  // namespace

bool FlightButtons::Find(World& world, bool needFire, std::string& outError) {
    using C = Control;
    for (HoldButton* button : world.FindObjectsOfType<HoldButton>()) {
        for (const UiCall& call : button->onPress.calls) {
            const int* arg = std::get_if<int>(&call.argument);
            const int dir = arg ? *arg : 0;
            int control = -1;
            // The sign of the argument picks the direction: 1 is forward, while -1, 0 or an
            // argument that is no int counts as back.
            if (call.method == "MoveForwardBackward") control = Index(dir > 0 ? C::Forward : C::Back);
            if (call.method == "MoveUpDown") control = Index(dir > 0 ? C::Up : C::Down);
            // On this axis a positive argument means left.
            if (call.method == "TurnLeftRight") control = Index(dir > 0 ? C::TurnLeft : C::TurnRight);
            if (call.method == "ShootStart") control = Index(C::Fire);
            if (control >= 0 && paths_[control].empty()) paths_[control] = button->gameObject().Path();
        }
    }
    // Fire is the last control before `Count`, so stopping at its index checks the other six and
    // leaves it optional.
    const int needed = needFire ? kCount : Index(C::Fire);
    for (int c = 0; c < needed; ++c) {
        if (paths_[c].empty()) {
            outError = std::string("the scene has no on-screen '") + kControlNames[c] + "' button";
            return false;
        }
    }
    return true;
}

void FlightButtons::Press(World& world, Control control, bool down) {
    const int i = Index(control);
    if (held_[i] == down || paths_[i].empty()) return;
    held_[i] = down;
    UiSystem& ui = world.System<UiSystem>();
    if (down) {
        ui.PressWidget(paths_[i]);
    } else {
        ui.ReleaseWidget(paths_[i]);
    }
}

void FlightButtons::Apply(World& world, const Set& want) {
    for (int c = 0; c < kCount; ++c) {
        if (!want[c]) Press(world, static_cast<Control>(c), false);
    }
    for (int c = 0; c < kCount; ++c) {
        if (want[c]) Press(world, static_cast<Control>(c), true);
    }
}

}  // namespace rs
