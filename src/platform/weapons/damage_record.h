// The damage record a projectile hands to what it hits: `ApplyDamage` receives it as its one argument
// (`void ApplyDamage(DamageRecord damage)`, registered with `.Method("ApplyDamage", ...)`).
#pragma once

#include "platform/core/object.h"
#include "platform/core/scene_object.h"

namespace rs {

struct DamageRecord {
    /// Health to take off.
    int Damage = 0;
    /// The object that fired the projectile; reads as null once it is destroyed.
    Ref<SceneObject> Owner;
};

}  // namespace rs
