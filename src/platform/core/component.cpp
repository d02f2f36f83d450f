/*
 * Connects a component to its object and world. Routines, delayed calls and logging are passed on
 * to the world, which is reached through owner_, so owner_ must be set before they are used. Named
 * calls look the method up in the registered type.
 */
#include "platform/core/component.h"

#include "platform/core/world.h"

namespace rs {

Transform& Component::transform() const {
    return owner_->transform();
}
World& Component::world() const {
    return owner_->world();
}

std::string Component::TypeName() const {
    return type_ ? type_->name : std::string("Component");
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // On an unregistered object or one inactive in the hierarchy, only the flag changes and the
    // world isn't told.
    if (!owner_->registered_ || !owner_->activeInHierarchy_) return;
    if (enabled) {
        world().ActivateComponent(*this);
    } else {
        world().DeactivateComponent(*this);
    }
}

bool Component::IsActiveAndEnabled() const {
    return enabled_ && owner_->activeInHierarchy_;
}

RoutineHandle Component::StartRoutine(TimedRoutine routine) {
    // The routine is dropped here and the caller gets an empty handle. Only the object's state is
    // checked, so a disabled component on an active object can still start routines.
    if (!owner_->activeInHierarchy_) {
        LogError("a routine couldn't be started because the object '" + owner_->Path() + "' is inactive");
        return {};
    }
    return world().routines().Start(this, std::move(routine));
}

void Component::StopRoutine(RoutineHandle handle) {
    world().routines().Stop(this, handle);
}
void Component::StopAllRoutines() {
    world().routines().StopAll(this);
}

void Component::Invoke(std::string_view method, float delay) {
    // An interval of 0 marks a call that doesn't repeat.
    world().repeatingCalls().Add(*this, method, delay, 0);
}
void Component::InvokeRepeating(std::string_view method, float delay, float interval) {
    world().repeatingCalls().Add(*this, method, delay, interval);
}
void Component::CancelInvoke() {
    world().repeatingCalls().Cancel(*this);
}
void Component::CancelInvoke(std::string_view method) {
    world().repeatingCalls().Cancel(*this, method);
}
bool Component::IsInvoking(std::string_view method) const {
    return world().repeatingCalls().IsScheduled(*this, method);
}
bool Component::IsInvoking() const {
    return world().repeatingCalls().IsScheduled(*this);
}

bool Component::CallMethod(std::string_view method, const MethodArg& arg) {
    World::CallbackScope scope(world());
    // A class that was never registered has no type, so every name fails as an unknown method.
    const MethodInfo* m = type_ ? type_->FindMethod(method) : nullptr;
    if (!m) {
        LogError(owner_->Path() + ": " + TypeName() + " has no method '" + std::string(method) + "'");
        return false;
    }
    std::string error;
    // The method exists but the call can still fail; invoke then gives the reason in `error`, and
    // the caller sees the same false as for an unknown name.
    if (!m->invoke(*this, arg, error)) {
        LogError(owner_->Path() + ": " + TypeName() + "." + std::string(method) + ": " + error);
        return false;
    }
    return true;
}

void Component::LogInfo(std::string_view message) const {
    world().log().Info(message);
}
void Component::LogWarning(std::string_view message) const {
    world().log().Warning(message);
}
void Component::LogError(std::string_view message) const {
    world().log().Error(message);
}

}  // namespace rs
