/*
 * Passes a click on to `onClick` only if the button is interactable at that moment; otherwise the
 * click is dropped.
 */
#include "platform/ui/button.h"
#include "platform/core/type_builder.h"

namespace rs {

void Button::Reflect(TypeBuilder<Button>& t) {
    t.Inherit<Selectable>().Field("onClick", &Button::onClick);
}
RS_COMPONENT(Button)

void Button::OnPointerClick(const PointerEventData&) {
    if (IsInteractable()) onClick.Invoke();
}

}  // namespace rs
