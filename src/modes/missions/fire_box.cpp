/*
 * Registers the fire spot marker as a component; nothing is reflected here.
 */
#include "modes/missions/fire_box.h"
#include "platform/core/type_builder.h"

namespace rs {

RS_COMPONENT(FireBox)

}  // namespace rs
