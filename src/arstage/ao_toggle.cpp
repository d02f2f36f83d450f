/*
 * Start and ToggleAO both go through Show, so the effect and the label change together.
 */
#include "arstage/ao_toggle.h"

#include "platform/core/type_builder.h"
#include "platform/ui/text.h"

namespace rs {

void AO_Toggle::Reflect(TypeBuilder<AO_Toggle>& t) {
    t.Field("aoEffect", &AO_Toggle::aoEffect).Method("ToggleAO", &AO_Toggle::ToggleAO);
}
RS_COMPONENT(AO_Toggle)

void AO_Toggle::Show(bool on) {
    if (AmbientOcclusionSettings* ao = aoEffect ? aoEffect->ambientOcclusion() : nullptr) ao->enabled = on;
    if (auto* label = gameObject().GetComponentInChildren<Text>()) label->text = on ? "AO ON" : "AO OFF";
}

void AO_Toggle::Start() {
    Show(true);
}

void AO_Toggle::ToggleAO() {
    // The state is read from the effect, not from the label; a missing effect counts as off, so a
    // press then asks for on.
    AmbientOcclusionSettings* ao = aoEffect ? aoEffect->ambientOcclusion() : nullptr;
    Show(!(ao && ao->enabled));
}

}  // namespace rs
