/*
 * Forwards its own disabling to the target object as a message sent by name; with no target set it
 * does nothing.
 */
#include "economy/event_on_auto_save_destroy.h"

#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"

namespace rs {

void EventOnAutoSaveDestroy::Reflect(TypeBuilder<EventOnAutoSaveDestroy>& t) {
    t.Field("target", &EventOnAutoSaveDestroy::target);
}
RS_COMPONENT(EventOnAutoSaveDestroy)

void EventOnAutoSaveDestroy::OnDisable() {
    if (target) target->SendMessage("OnAutoSaveDestroy");
}

}  // namespace rs
