// An explosion where a projectile meets something: whenever another collider enters the projectile's
// trigger volume, the effect template is placed at the projectile's position. The projectile itself
// decides when it is spent.
#pragma once

#include "platform/core/component.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class BulletExplosion : public Component {
  public:
    static void Reflect(TypeBuilder<BulletExplosion>& t);

    /// The effect placed on every entry, upright.
    TemplateRef explosionPrefab;

    void OnTriggerEnter(Collider& other) override;
};

}  // namespace rs
