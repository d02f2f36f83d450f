// Marks a fire spot of the fire missions (tagged "FireBox", with a collider, a child of the FireCounter's
// object); a burning spot holds its fire as its only child. No state and no behaviour of its own.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class FireBox : public Component {};

}  // namespace rs
