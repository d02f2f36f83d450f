/*
 * Forwards a beginning contact to the followed object; without a follower or a target the contact
 * is dropped.
 */
#include "arstage/pass_on_collisions.h"

#include "platform/core/type_builder.h"
namespace rs {

RS_COMPONENT(PassOnCollisions)

void PassOnCollisions::OnCollisionEnter(const Collision& collision) {
    if (!f) f = GetComponent<FixToTarget>();
    if (f && f->target) f->target->gameObject().SendCollisionEnter(collision);
}

}  // namespace rs
