/*
 * Keeps the interaction state of a widget: the pointers holding it down, and the tint that follows
 * from being disabled, pressed or neither.
 */
#include "platform/ui/selectable.h"

#include <algorithm>

#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"

namespace rs {

void Selectable::Reflect(TypeBuilder<Selectable>& t) {
    t.Field("interactable", &Selectable::interactable)
        .Field("targetGraphic", &Selectable::targetGraphic)
        .Field("normalColor", &Selectable::normalColor)
        .Field("pressedColor", &Selectable::pressedColor)
        .Field("disabledColor", &Selectable::disabledColor);
}
RS_COMPONENT(Selectable)

bool Selectable::IsInteractable() const {
    return interactable && IsActiveAndEnabled();
}

Color Selectable::CurrentTint() const {
    // Checked first, so the disabled colour wins even over a press.
    if (!IsInteractable()) return disabledColor;
    return IsPressed() ? pressedColor : normalColor;
}

void Selectable::Awake() {
    // A graphic that is already set is kept; otherwise the one on the same object is used, if
    // present.
    if (!targetGraphic) targetGraphic = gameObject().GetComponent<Graphic>();
}

void Selectable::OnDisable() {
    // Forgets held pointers, so no press survives into the next enable.
    heldPointers_.clear();
}

void Selectable::OnPointerDown(const PointerEventData& e) {
    // Each pointer is stored once, so a repeated down needs only one up.
    if (std::find(heldPointers_.begin(), heldPointers_.end(), e.pointerId) == heldPointers_.end())
        heldPointers_.push_back(e.pointerId);
}

void Selectable::OnPointerUp(const PointerEventData& e) {
    std::erase(heldPointers_, e.pointerId);
}

}  // namespace rs
