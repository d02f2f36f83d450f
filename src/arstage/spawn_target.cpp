/*
 * Casts a ray along the object's own forward axis each frame, and moves the sprite only when the
 * cast succeeds and a sprite is set.
 */
#include "arstage/spawn_target.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void SpawnTarget::Reflect(TypeBuilder<SpawnTarget>& t) {
    t.Field("spawnSprite", &SpawnTarget::spawnSprite).Field("groundPlane", &SpawnTarget::groundPlane);
}
RS_COMPONENT(SpawnTarget)

void SpawnTarget::Update() {
    if (!Physics::Raycast(world(), transform().position(), transform().forward(), hit)) return;
    if (spawnSprite) spawnSprite->SetPosition(hit.point + Vector3::up() * kSpriteLift);
}

}  // namespace rs
