/*
 * Overwrites this object's pose and scale each frame, so changes made to them elsewhere do not
 * last.
 */
#include "arstage/fix_to_target.h"

#include "platform/core/type_builder.h"
namespace rs {

void FixToTarget::Reflect(TypeBuilder<FixToTarget>& t) {
    t.Field("target", &FixToTarget::target).Field("positionOffset", &FixToTarget::positionOffset);
}
RS_COMPONENT(FixToTarget)

void FixToTarget::Update() {
    if (!target) return;
    // The offset stays in world axes, whatever the target's rotation.
    transform().SetPositionAndRotation(target->position() + positionOffset, target->rotation());
    transform().SetLocalScale(target->localScale());
}

}  // namespace rs
