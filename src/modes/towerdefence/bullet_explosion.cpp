/*
 * Places the explosion effect at the projectile on each trigger entry, whatever the other collider
 * is.
 */
#include "modes/towerdefence/bullet_explosion.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void BulletExplosion::Reflect(TypeBuilder<BulletExplosion>& t) {
    t.Field("explosionPrefab", &BulletExplosion::explosionPrefab);
}
RS_COMPONENT(BulletExplosion)

void BulletExplosion::OnTriggerEnter(Collider&) {
    // The effect is optional; without a template the hit shows nothing.
    if (explosionPrefab.empty()) return;
    world().Instantiate(explosionPrefab.name, transform().position(), Quaternion::identity());
}

}  // namespace rs
