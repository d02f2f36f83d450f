/*
 * Keeps the sprite registered with the world's UiSystem for as long as the component is enabled.
 */
#include "platform/ui/sprite_renderer.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace rs {

void SpriteRenderer::Reflect(TypeBuilder<SpriteRenderer>& t) {
    t.Field("sprite", &SpriteRenderer::sprite)
        .Field("color", &SpriteRenderer::color)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY)
        .Field("sortingOrder", &SpriteRenderer::sortingOrder);
}
RS_COMPONENT(SpriteRenderer)

void SpriteRenderer::OnEnable() {
    world().System<UiSystem>().AddWorldSprite(*this);
}

void SpriteRenderer::OnDisable() {
    // FindSystem with a null test, unlike System in OnEnable, lets a sprite be disabled when the
    // world has no UiSystem.
    if (UiSystem* ui = world().FindSystem<UiSystem>()) ui->RemoveWorldSprite(*this);
}

}  // namespace rs
