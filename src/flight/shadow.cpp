/*
 * Start and Update share CastDown, which remembers the last ground hit; Start only fills basePos,
 * while Update also moves the shadow there.
 */
#include "flight/shadow.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void Shadow::Reflect(TypeBuilder<Shadow>& t) {
    t.Field("basePos", &Shadow::basePos)
        .Field("target", &Shadow::target)
        .Field("groundLayers", &Shadow::groundLayers);
}
RS_COMPONENT(Shadow)

bool Shadow::CastDown(Vector3 origin, Vector3 direction) {
    if (Physics::Raycast(world(), origin, direction, hit, Physics::Infinity, groundLayers,
                         QueryTriggerInteraction::Ignore))
        grounded_ = true;
    // After the first hit, a miss reuses the old `hit`, so basePos stays put and the result is
    // still true.
    if (grounded_) basePos = hit.point + Vector3{0, kLift, 0};
    return grounded_;
}

void Shadow::Start() {
    CastDown(transform().position(), Vector3::down());
}

void Shadow::Update() {
    if (!target) return;
    // Until some ray has met the ground the shadow stays where it was put.
    if (CastDown(target->position(), -target->up())) transform().SetPosition(basePos);
}

}  // namespace rs
