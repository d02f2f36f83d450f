/*
 * Flips a stored state on a click and shows or hides the graphic to match. Clicks go through
 * SetIsOn, which notifies; SetIsOnWithoutNotify and Awake only bring the graphic in line.
 */
#include "platform/ui/toggle.h"
#include "platform/core/type_builder.h"

namespace rs {

void Toggle::Reflect(TypeBuilder<Toggle>& t) {
    t.Inherit<Selectable>()
        .Field("isOn", &Toggle::isOn_)
        .Field("graphic", &Toggle::graphic)
        .Field("onValueChanged", &Toggle::onValueChanged);
}
RS_COMPONENT(Toggle)

void Toggle::Awake() {
    Selectable::Awake();
    UpdateGraphic();
}

void Toggle::SetIsOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    // The graphic is updated before the listeners run, so they see it in the new state.
    UpdateGraphic();
    onValueChanged.Invoke(isOn_);
}

void Toggle::SetIsOnWithoutNotify(bool on) {
    isOn_ = on;
    UpdateGraphic();
}

void Toggle::OnPointerClick(const PointerEventData&) {
    if (IsInteractable()) SetIsOn(!isOn_);
}

void Toggle::UpdateGraphic() {
    if (graphic) graphic->SetEnabled(isOn_);
}

}  // namespace rs
