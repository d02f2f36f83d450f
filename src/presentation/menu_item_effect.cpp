#include "presentation/menu_item_effect.h"

#include <algorithm>

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/ui_image.h"

namespace rs {

void MenuItemEffect::Reflect(TypeBuilder<MenuItemEffect>& t) {
    t.Field("color", &MenuItemEffect::color)
        .Field("pos", &MenuItemEffect::pos)
        .Field("delay", &MenuItemEffect::delay);
}
RS_COMPONENT(MenuItemEffect)

void MenuItemEffect::Start() {
    mTransform = GetComponent<RectTransform>();
    mBgImage = GetComponent<UiImage>();
    const auto& children = transform().children();
    mItemImage = children.empty() ? nullptr : children.front()->gameObject().GetComponent<UiImage>();
    if (!mTransform)
        LogWarning("MenuItemEffect on '" + gameObject().name + "': the element has no RectTransform");
    Apply();
    StartRoutine(EffectCoroutine(kDuration));
}

void MenuItemEffect::Apply() {
    if (mTransform) mTransform->anchoredPosition = pos;
    if (mBgImage) mBgImage->color = color;
    if (mItemImage) mItemImage->color = color;
}

TimedRoutine MenuItemEffect::EffectCoroutine(float duration) {
    if (delay > 0.0f) co_await WaitSeconds{delay};
    // Taken at the end of the frame the effect begins in (a component starts before the frame's physics
    // steps, when the clock still reads the last step's time), so that this frame shows its first step.
    double start = -1.0;
    for (;;) {
        co_await EndOfFrame{};
        const double now = world().time().timeAsDouble();
        if (start < 0.0) start = now;
        const double elapsed = now - start;
        const float t =
            duration > 0.0f ? std::clamp(static_cast<float>(elapsed / duration), 0.0f, 1.0f) : 1.0f;
        color.a = t;
        pos.x = (1.0f - t) * kStartX;
        Apply();
        if (t >= 1.0f) break;
    }
}

}  // namespace rs
