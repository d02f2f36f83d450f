// Runs a loaded world in a window: events to the interface and the simulated device, a frame step, the
// renderer, the interface on top, and the screenshot of the last frame with --screenshot.
#pragma once

#include <functional>

#include "app_options.h"
#include "platform/core/world.h"

namespace rs::app {

/// Returns the process exit code; `stopRequested` is polled once per frame (signals).
int RunWindow(World& world, const AppOptions& options, const std::function<bool()>& stopRequested);

}  // namespace rs::app
