/*
 * Computes how many screen pixels one canvas unit covers and derives the canvas size from it,
 * reading the screen size from the UiSystem, or taking 1280 by 720 when the world has none.
 * Nothing is cached, so both follow a change of screen or fields at once. Enabling and disabling
 * add the canvas to that system and remove it.
 */
#include "platform/ui/canvas.h"

#include <cmath>

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace rs {

void Canvas::Reflect(TypeBuilder<Canvas>& t) {
    t.Field("referenceResolution", &Canvas::referenceResolution)
        .Field("matchWidthOrHeight", &Canvas::matchWidthOrHeight)
        .Field("scaleWithScreenSize", &Canvas::scaleWithScreenSize)
        .Field("sortingOrder", &Canvas::sortingOrder);
}
RS_COMPONENT(Canvas)

float Canvas::scaleFactor() const {
    if (!scaleWithScreenSize) return 1.0f;
    const UiSystem* ui = world().FindSystem<UiSystem>();
    Vector2 screen = ui ? ui->screenSize() : Vector2{1280.0f, 720.0f};
    // The negated comparisons also catch NaN, keeping the divisions and logarithms below defined.
    if (!(referenceResolution.x > 0.0f) || !(referenceResolution.y > 0.0f) || !(screen.x > 0.0f) ||
        !(screen.y > 0.0f))
        return 1.0f;
    float match = matchWidthOrHeight < 0.0f ? 0.0f : (matchWidthOrHeight > 1.0f ? 1.0f : matchWidthOrHeight);
    float logW = std::log2(screen.x / referenceResolution.x);
    float logH = std::log2(screen.y / referenceResolution.y);
    // With reference 1920x1080, screen 3840x1080 and match 0.5, the logs are 1 and 0, giving
    // 2^0.5, about 1.41.
    return std::exp2(logW + (logH - logW) * match);
}

Vector2 Canvas::size() const {
    const UiSystem* ui = world().FindSystem<UiSystem>();
    Vector2 screen = ui ? ui->screenSize() : Vector2{1280.0f, 720.0f};
    return screen / scaleFactor();
}

void Canvas::OnEnable() {
    world().System<UiSystem>().AddCanvas(*this);
}

void Canvas::OnDisable() {
    if (UiSystem* ui = world().FindSystem<UiSystem>()) ui->RemoveCanvas(*this);
}

}  // namespace rs
