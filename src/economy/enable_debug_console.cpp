/*
 * Reads the stored debug option once, in Awake, and deactivates its own object when it is 0.
 */
#include "economy/enable_debug_console.h"

#include "economy/settings_keys.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void EnableDebugConsole::Reflect(TypeBuilder<EnableDebugConsole>&) {}
RS_COMPONENT(EnableDebugConsole)

void EnableDebugConsole::Awake() {
    if (world().settings().Get(keys::DebugOn) == 0) gameObject().SetActive(false);
}

}  // namespace rs
