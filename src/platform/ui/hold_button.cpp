/*
 * Turns pointer downs and ups into one press and one release, with `held_` keeping the two events
 * paired.
 */
#include "platform/ui/hold_button.h"
#include "platform/core/type_builder.h"

namespace rs {

void HoldButton::Reflect(TypeBuilder<HoldButton>& t) {
    t.Inherit<Selectable>().Field("onPress", &HoldButton::onPress).Field("onRelease", &HoldButton::onRelease);
}
RS_COMPONENT(HoldButton)

void HoldButton::OnPointerDown(const PointerEventData& e) {
    // The base call comes first here and in OnPointerUp, where the test reads the inherited
    // `heldPointers_`.
    Selectable::OnPointerDown(e);
    if (held_ || !IsInteractable()) return;
    held_ = true;
    onPress.Invoke();
}

void HoldButton::OnPointerUp(const PointerEventData& e) {
    Selectable::OnPointerUp(e);
    // Interactability is not asked here, so a button locked while held still releases.
    if (heldPointers_.empty() && held_) Release();
}

void HoldButton::OnDisable() {
    Selectable::OnDisable();
    if (held_) Release();
}

void HoldButton::Release() {
    // Cleared before the event, so a handler that disables the button cannot cause a second
    // release.
    held_ = false;
    onRelease.Invoke();
}

}  // namespace rs
