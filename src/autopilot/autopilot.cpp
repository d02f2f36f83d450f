/*
 * Turns a missing button into a failed run, which logs the reason, releases the flight buttons and
 * only then finishes.
 */
#include "autopilot/autopilot.h"

namespace rs {

bool Autopilot::FindControls(bool needFire) {
    std::string error;
    if (buttons_.Find(world(), needFire, error)) return true;
    Fail(error);
    return false;
}

void Autopilot::Finish() {
    done_ = true;
    if (quitWhenDone) world().Quit();
}

void Autopilot::Fail(const std::string& why) {
    LogError("Autopilot: " + why);
    ReleaseAll();
    Finish();
}

}  // namespace rs
