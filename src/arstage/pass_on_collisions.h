// On an extra collider that follows another object (DuplicateCollider): contacts that begin on it are
// handed to the object it follows, as if they had begun there.
#pragma once

#include "arstage/fix_to_target.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class PassOnCollisions : public Component {
  public:
    /// The follower on this object; found on first use.
    Ref<FixToTarget> f;

    void OnCollisionEnter(const Collision& collision) override;
};

}  // namespace rs
