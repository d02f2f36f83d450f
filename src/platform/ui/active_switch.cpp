/*
 * Registers `target` and the three actions by name, so that an event can call them; each action
 * passes the wanted state to the target and does nothing when none is set.
 */
#include "platform/ui/active_switch.h"

#include "platform/core/type_builder.h"

namespace rs {

void ActiveSwitch::Reflect(TypeBuilder<ActiveSwitch>& t) {
    t.Field("target", &ActiveSwitch::target)
        .Method("Show", &ActiveSwitch::Show)
        .Method("Hide", &ActiveSwitch::Hide)
        .Method("Flip", &ActiveSwitch::Flip);
}
RS_COMPONENT(ActiveSwitch)

void ActiveSwitch::Show() {
    if (target) target->SetActive(true);
}

void ActiveSwitch::Hide() {
    if (target) target->SetActive(false);
}

void ActiveSwitch::Flip() {
    if (target) target->SetActive(!target->ActiveSelf());
}

}  // namespace rs
