// Internal to the tween library: what each family of tween kinds does when its tween starts (generate the
// start and end values) and every frame (apply the eased progress). The runner picks the unit by kind.
#pragma once

#include "platform/tween/tween_system.h"

namespace rs::tweenkinds {

struct Unit {
    /// Generates the start and end values as the tween starts; false drops the tween.
    bool (*begin)(TweenSystem& runner, TweenState& t);
    /// Applies the progress `p` (0 to 1 along the current way) to the target.
    void (*apply)(TweenSystem& runner, TweenState& t, float p);
};

const Unit& UnitOf(TweenKind kind);

/// Sets the local or the world position.
void SetPosition(Transform& t, bool local, Vector3 p);

}  // namespace rs::tweenkinds
