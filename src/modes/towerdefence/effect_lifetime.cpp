/*
 * Schedules the removal of its own object on waking.
 */
#include "modes/towerdefence/effect_lifetime.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void EffectLifetime::Reflect(TypeBuilder<EffectLifetime>& t) {
    t.Field("lifetime", &EffectLifetime::lifetime);
}
RS_COMPONENT(EffectLifetime)

void EffectLifetime::Awake() {
    // The lifetime is read once, here; zero or a negative value means no delay.
    world().Destroy(&gameObject(), lifetime > 0.0f ? lifetime : 0.0f);
}

}  // namespace rs
